/*
 * Shows a menu for the clips a row hands over and carries out the chosen entry. open() stores the
 * content, builds the entries from it and pops the menu up; the entries read the stored content
 * when they are tapped, not when they are built. Changes go through the project notifier,
 * selections through the view notifier.
 */
#include "ui/timeline/clip_context_menu.h"

#include "services/host/file_reveal.h"
#include "ui/timeline/timeline_menu.h"
#include "ui/timeline/track_dialogs.h"

namespace mirelo {

ClipContextMenu::ClipContextMenu(ClipMenuPartners partners, QObject* parent)
    : QObject(parent), partners_(std::move(partners)) {}

// The menu is a child of the window, not of this object, and its entries capture `this`, so it
// must not outlive it.
ClipContextMenu::~ClipContextMenu() {
    delete menu_;
}

void ClipContextMenu::open(track_row::ClipMenuContent content, QPoint globalPosition) {
    close();
    // Stored before build(), which reads the targets and the clip count from it.
    content_ = std::move(content);
    menu_ = new TimelineMenu(&partners_.window);
    // The menu deletes itself once closed, and the QPointer then turns null.
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    build(*menu_);
    menu_->popup(globalPosition);
}

bool ClipContextMenu::isOpen() const {
    // A closed menu exists until its deferred deletion runs, so the pointer alone does not tell.
    return menu_ && menu_->isVisible();
}

void ClipContextMenu::close() {
    if (menu_)
        menu_->close();
}

void ClipContextMenu::build(TimelineMenu& menu) {
    menu.addEntry(QStringLiteral("Clip info"), menuGlyphIcon(Glyph::infoCircle),
                  [this] { showClipInfo(); });
    menu.addSeparator();
    menu.addEntry(QStringLiteral("Open in Finder"), menuGlyphIcon(Glyph::folder),
                  [this] { reveal(); });
    // Whether undo and redo are possible is settled as the menu is built; an impossible one gets
    // an empty function. The lambdas refer to the notifier itself, not to this local name, so they
    // stay valid after build() returns.
    ProjectNotifier& project = partners_.project;
    menu.addEntry(QStringLiteral("Undo"), QIcon(),
                  project.canUndo() ? std::function<void()>([&project] { project.undo(); })
                                    : std::function<void()>(),
                  QStringLiteral("⌘Z"));
    menu.addEntry(QStringLiteral("Redo"), QIcon(),
                  project.canRedo() ? std::function<void()>([&project] { project.redo(); })
                                    : std::function<void()>(),
                  QStringLiteral("⇧⌘Z"));
    // Without targets there is no submenu, and so no "Create new" either.
    if (content_.targets.isEmpty())
        return;
    menu.addSeparator();
    TimelineMenu* move = menu.addSubmenu(track_row::moveSubmenuTitle(content_.clips.size()),
                                         menuGlyphIcon(Glyph::swapArrows));
    const CategorySettings& categories = partners_.settings.value().categorySettings;
    // Each entry keeps its own copy of the track id, as content_ may be replaced later.
    for (const Track& target : content_.targets)
        move->addEntry(target.name(),
                       colourSquareIcon(categories.colorOf(target.category()), 10, 2),
                       [this, id = target.id()] { moveTo(id); });
    move->addSeparator();
    move->addEntry(QStringLiteral("Create new"), menuGlyphIcon(Glyph::plus),
                   [this] { createTrack(); });
}

// Acts on the first clip only, named by track, clip and start sample together.
void ClipContextMenu::showClipInfo() {
    const track_row::MenuClip& clip = content_.first;
    partners_.view.setSelectedTrackId(clip.fromTrackId);
    partners_.view.selectClipRef(
        {clip.fromTrackId, clip.placed.clipId, clip.placed.timelineStartSamples});
}

void ClipContextMenu::reveal() {
    const Project* project = partners_.project.project();
    const auto clip = project ? project->getClip(content_.first.placed.clipId) : nullptr;
    if (clip)
        partners_.reveal.reveal(clip->path());
}

void ClipContextMenu::createTrack() {
    const Project* project = partners_.project.project();
    const auto clip = project ? project->getClip(content_.first.placed.clipId) : nullptr;
    // The channel count comes from the first clip and stays empty when that clip is not in the
    // project.
    const std::optional<int> channels = clip ? std::optional(clip->channelCount()) : std::nullopt;
    // The clips of this opening, whatever the menu is opened for by the time the track exists.
    showAddTrackDialog(
        partners_.window,
        {.project = partners_.project,
         .view = partners_.view,
         .settings = partners_.settings,
         .print = partners_.print},
        channels,
        [menu = QPointer<ClipContextMenu>(this), clips = content_.clips](const Track& track) {
            // The dialog's answer can come after this object is gone.
            if (!menu)
                return;
            menu->content_.clips = clips;
            menu->moveTo(track.id());
        });
}

void ClipContextMenu::moveTo(const TrackId& targetId) {
    const auto move = track_row::planClipMenuMove(content_.clips, targetId);
    if (!move)
        return;
    // The clips are moved first, because the new selection names them on the target track.
    partners_.project.moveClipsToTrack(move->requests, targetId);
    partners_.view.replaceClipSelection(move->selection);
}

} // namespace mirelo
