#pragma once

#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/state/notifier.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirelo {

// One AAF to add: its metadata as read from the AAF service and its path.
struct AafAddition {
    AafMetadata metadata;
    QString path;
};

// Holds the multi-AAF arrangement for the application run, so that the arrangement screen
// can be closed and reopened on the same arrangement. Every operation replaces the state
// whole. Positions carried between entries of different sample rates go through time:
// chained starts round up to a whole sample, stacked starts to the nearest.
class MultiAafArrangeNotifier : public Notifier<MultiAafArrangeState> {
public:
    MultiAafArrangeNotifier() : Notifier(MultiAafArrangeState{}) {}

    // Appends the AAFs in order. The first AAF of an empty list starts at its own start
    // timecode, not before the session start; the others chain. The minute snap given here
    // counts only when the list was empty and then stays with the arrangement.
    void addAafs(const QList<AafAddition>& additions, bool snapToMinute);
    // Moves an entry; the new index counts positions before the entry is taken out. The
    // whole list is then placed again from the AAFs' own starts.
    void reorder(qsizetype oldIndex, qsizetype newIndex);
    // Removes the entry and places the rest again from their own starts.
    void deleteEntry(const QString& entryId);
    void setLinkMode(const QString& entryId, AafLinkMode mode);
    // False, and no change, when the text is not a timecode or the id is unknown.
    bool setStartTimecode(const QString& entryId, const QString& timecode);
    // The first entry moves up to the session start when it starts earlier.
    void setSessionStartTimecode(std::optional<QString> timecode);
    void setNormalizationTargetFps(double fps);
    void setImportMode(MultiAafImportMode mode);
    void clear();
};

} // namespace mirelo
