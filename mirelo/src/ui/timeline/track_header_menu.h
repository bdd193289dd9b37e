// The track header's context menu: rename, delete and, for audio tracks, change category, over
// the selection (when the header's track is part of it) widened to whole stereo groups.
#pragma once

#include "core/model/import_settings.h"
#include "core/state/multi_aaf_import_manifest_notifier.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "core/support/print.h"

#include <QPoint>

namespace mirelo {

class TimelineMenu;

struct HeaderMenuPartners {
    ProjectNotifier& project;
    VisualizerNotifier& view;
    const Notifier<ImportSettings>& settings;
    const MultiAafManifestNotifier& manifest;
    // The menu's and the rename dialogs' window.
    QWidget& window;
    PrintFn print = printToStdout;
};

// Builds the menu of the header of `row` (a shown row: a folded stereo pair is its left track,
// named without its side); the caller shows it.
TimelineMenu* buildTrackHeaderMenu(const HeaderMenuPartners& partners, const Track& row);

// The rename of a header row, the same as the menu's first entry.
void renameHeaderRow(const HeaderMenuPartners& partners, const Track& row);

// Gives the targets' audio tracks the category as one undo step and sorts the project again, so
// that they move to their category's place (inside their AAF's block in a merged project). A
// category every target already has changes nothing, the order included.
void changeTracksCategory(const HeaderMenuPartners& partners, const QList<TrackId>& targets,
                          Category category);

} // namespace mirelo
