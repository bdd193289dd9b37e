/*
 * Builds the page's rows from one snapshot of the import settings and turns each user action into
 * a complete new ImportSettings. A control's handler names its single field, `change` lays that
 * over the snapshot with copyWith(), and onChanged carries the result to the dialog. The page
 * keeps no fields of its own: the snapshot lives in the handlers, so a page serves for one change
 * and has to be replaced afterwards.
 */
#include "ui/settings/import_page.h"

#include "ui/settings/settings_rows.h"

#include <QVBoxLayout>

#include <utility>

namespace mirelo {

ImportPage::ImportPage(const ImportSettings& draft, OnChanged onChanged, bool isFromAAF,
                       QWidget* parent)
    : QWidget(parent) {
    // Each control changes one field of the draft as it was when the page was built; the
    // dialog builds the page again for every new draft.
    const auto change = [draft, onChanged](ImportSettingsChanges changes) {
        // The base is the captured draft, not the last result. If the page stayed after the backup
        // was switched on, switching on the videos would send a copy with the backup off again.
        onChanged(draft.copyWith(changes));
    };
    std::vector<QWidget*> rows;
    rows.push_back(new CheckboxRow(
        QStringLiteral("Tarvo creates a copy of the original AAF during import. The backup is "
                       "saved at the end of the Pro Tools sessioninside a folder called 'Backup'"),
        QStringLiteral("Create a backup copy of the original AAF"),
        [change](bool on) { change({.createBackup = on}); }, draft.createBackup, isFromAAF));
    rows.push_back(new CheckboxRow(
        QStringLiteral("Show video tracks in the visualizer timeline. Import will come in next "
                       "releases."),
        QStringLiteral("Show videos in visualizer"),
        [change](bool on) { change({.showVideoTracks = on}); }, draft.showVideoTracks));
    rows.push_back(new CheckboxRow(
        QStringLiteral("Dim dialogue clips that are missing scene/take metadata in the "
                       "visualizer timeline. Turn off to render every clip uniformly (detection "
                       "still runs)."),
        QStringLiteral("Highlight clips missing metadata"),
        [change](bool on) { change({.highlightIncompleteMetadata = on}); },
        draft.highlightIncompleteMetadata, isFromAAF));
    rows.push_back(new CheckboxRow(
        QStringLiteral("When AAFs auto-chain on the arrange screen, each one from the second "
                       "onward starts at the next whole minute — an AAF ending at 00:00:56:13 "
                       "chains at 00:01:00:00. Turn off to butt them end-to-end."),
        QStringLiteral("Start each AAF at the next minute"),
        [change](bool on) { change({.chainToNextMinute = on}); }, draft.chainToNextMinute));
    // The dropdown works with plain ints: the enum value goes in as the item's id and comes back
    // in a QVariant, and the handler casts it to TrackRenameOption. Ids made in any other way
    // would turn into wrong options.
    const DropdownItems renameItems = {
        {int(TrackRenameOption::keepOriginalname), QStringLiteral("Keep original file name")},
        {int(TrackRenameOption::renameAll), QStringLiteral("Rename all")}};
    rows.push_back(new DropdownRow(
        QStringLiteral("Tracks rename"), renameItems,
        [change](const QVariant& value) {
            change({.trackRenameOption = TrackRenameOption(value.toInt())});
        },
        int(draft.trackRenameOption), true,
        QStringLiteral("During categorization Tarvo auto-names the tracks it creates. 'Rename "
                       "all' also renames the original AAF tracks the same way (subcategory name "
                       "when uniform). Pro Tools tracks are renamed at the end of the import.")));

    auto* column = buildPageColumn(*this, QLatin1String(title));
    column->addWidget(new SettingsBlock(QString(), std::move(rows), this));
    column->addStretch(1);
}

} // namespace mirelo
