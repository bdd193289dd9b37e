#pragma once

#include "core/operations/aaf_display_items.h"
#include "core/operations/project_utils.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirelo {

// The rows the timeline shows and how a dragged row becomes a move of the project's tracks.

// The categories whose left and right tracks fold into one row: every category in the original
// view (when any folds at all), so that unclassified pairs read as pairs too.
CategorySet timelineStereoCategories(const CategorySet& stereoCategories, bool showingOriginal);

// The tracks as rows: folded stereo pairs, and without video tracks unless they are shown.
QList<Track> timelineDisplayTracks(const QList<Track>& tracks, const CategorySet& folded,
                                   bool showVideoTracks);

// A move of the project's tracks, in indexes of the full track list: `from` (one track, or a
// folded pair) lands before `to`, as ProjectNotifier::reorderTracksByFullIndex takes it.
struct TrackReorder {
    QList<qsizetype> from;
    qsizetype to = 0;
    friend bool operator==(const TrackReorder&, const TrackReorder&) = default;
};

struct RowReorderInputs {
    const QList<AafDisplayItem>& items; // built from displayTracks
    const QList<Track>& displayTracks;
    const QList<Track>& projectTracks;
    const CategorySet& folded;
};

// The move a row drag asks for, dropping the row at `oldPosition` of the items at `newPosition`
// (counted before the row is taken out), or none when the drop is refused or moves nothing.
// Video rows stay put and nothing lands above them; in a project of several AAFs a row stays in
// its own block (a drop just above the next block's separator ends its own block). A folded
// pair moves whole: its hidden partner goes with it.
std::optional<TrackReorder> planRowReorder(const RowReorderInputs& inputs, qsizetype oldPosition,
                                           qsizetype newPosition);

// The start of the shown time in seconds: the project's start timecode "h:m:s:f" (exactly four
// fields; one that is not a number reads as 0) at `fps`; 0 for any other form.
double timecodeStartSeconds(const QString& timecodeStart, double fps);

} // namespace mirelo
