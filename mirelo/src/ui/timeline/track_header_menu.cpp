/*
 * Builds the header's context menu and carries out its category change. buildTrackHeaderMenu()
 * works out the target tracks once, while building, and its entries keep copies of them for when
 * they are triggered. The entries then call renameHeaderRow(), the project's deleteTracks() or
 * changeTracksCategory(). HeaderMenuPartners holds references, so a copy of it in an entry still
 * needs the notifiers and the window to be alive.
 */
#include "ui/timeline/track_header_menu.h"

#include "core/operations/sort_project.h"
#include "core/operations/track_headers.h"
#include "ui/timeline/timeline_menu.h"
#include "ui/timeline/track_dialogs.h"

#include <array>

namespace mirelo {
namespace {

constexpr std::array<Category, 3> menuCategories{Category::speech, Category::music, Category::sfx};

// With no project the list is empty, so callers need no null check of their own.
QList<Track> tracksOf(const ProjectNotifier& project) {
    const Project* shown = project.project();
    return shown ? shown->tracks() : QList<Track>{};
}

} // namespace

void renameHeaderRow(const HeaderMenuPartners& partners, const Track& row) {
    openRenameDialogForTrack(partners.window, row.name(), row.id(),
                             {.project = partners.project,
                              .view = partners.view,
                              .settings = partners.settings,
                              .print = partners.print});
}

TimelineMenu* buildTrackHeaderMenu(const HeaderMenuPartners& partners, const Track& row) {
    const QList<Track> tracks = tracksOf(partners.project);
    const QList<TrackId> selected = partners.view.value().selectedTrackIds().elements();
    const CategorySet stereo = partners.settings.value().stereoCategories();
    const int count = headerMenuCount(row.id(), selected, stereo, tracks);
    const QList<TrackId> targets = headerMenuTargets(row.id(), selected, stereo, tracks);

    auto* menu = new TimelineMenu(&partners.window);
    // The entry passes just the row; openRenameDialogForTrack() decides for itself between one row
    // and the selection.
    menu->addEntry(renameEntryText(count), menuGlyphIcon(Glyph::pencil),
                   [partners, row] { renameHeaderRow(partners, row); });
    // The capture binds to the notifier itself, not to the partners parameter, so it stays valid
    // after this function returns.
    menu->addDangerEntry(deleteEntryText(count), Glyph::trash,
                         [&project = partners.project, targets] { project.deleteTracks(targets); });
    if (row.mediaType() == MediaType::video)
        return menu;
    TimelineMenu* categories =
        menu->addSubmenu(QStringLiteral("Change category"), menuGlyphIcon(Glyph::tag));
    const CategorySettings& settings = partners.settings.value().categorySettings;
    // The check mark follows the clicked row's category, even when other targets have a different
    // one.
    for (const Category category : menuCategories)
        categories->addEntry(
            settings.getDisplayName(category), colourSquareIcon(settings.colorOf(category), 10, 2),
            [partners, targets, category] { changeTracksCategory(partners, targets, category); },
            category == row.category() ? QStringLiteral("✓") : QString());
    return menu;
}

void changeTracksCategory(const HeaderMenuPartners& partners, const QList<TrackId>& targets,
                          Category category) {
    const QList<TrackId> ids = categoryChangeIds(targets, tracksOf(partners.project));
    if (!partners.project.updateTracksCategory(ids, category))
        return; // nothing changed: the user's order stays
    // Read after the update, because sorting has to start from the project that already holds the
    // new categories.
    const Project* changed = partners.project.project();
    if (!changed)
        return;
    // Stays empty unless a manifest with preserved import mode exists. The lambda owns a copy of
    // the manifest, so it does not depend on the notifier's current value.
    TrackBlockFn blockOf;
    const auto& manifest = partners.manifest.value();
    if (manifest && manifest->importMode == MultiAafImportMode::preserved)
        blockOf = [entries = *manifest](const Track& track) { return entries.entryOfTrack(track); };
    const CategorySettings& settings = partners.settings.value().categorySettings;
    // The category change is the undo step; the new order goes with it.
    partners.project.update(
        {sortProject(*changed, settings.order, settings, blockOf), std::nullopt},
        MovementLog::keep);
}

} // namespace mirelo
