/*
 * Builds one segment for each offered destination and finds a segment again by its target. The
 * segments are added in the order of offered_, so an index into one list is valid in the other;
 * anything that adds a segment has to keep them in step.
 */
#include "ui/splitter/target_selector.h"

namespace mirelo {

QString targetLabel(SessionTarget target) {
    switch (target) {
    case SessionTarget::newPtx:
        return QStringLiteral("New session");
    case SessionTarget::currentSession:
        return QStringLiteral("Current session");
    case SessionTarget::openExisting:
        return QStringLiteral("Existing session");
    case SessionTarget::fromTemplate:
        return QStringLiteral("Template");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

TargetSelector::TargetSelector(SessionTarget target, std::function<void(SessionTarget)> onChanged,
                               bool offerCurrentSession, QWidget* parent)
    : SegmentRow(parent) {
    if (offerCurrentSession)
        offered_.append(SessionTarget::currentSession);
    offered_.append({SessionTarget::newPtx, SessionTarget::openExisting});
    for (SessionTarget each : offered_) {
        addSegment(new Segment(targetLabel(each), each == target, true, 12, [onChanged, each] {
            if (onChanged)
                onChanged(each);
        }));
    }
}

SegmentRow::Segment* TargetSelector::option(SessionTarget target) const {
    // The template target has a label but is not among the offered ones, so it gives null.
    const qsizetype at = offered_.indexOf(target);
    return at < 0 ? nullptr : segments()[at];
}

} // namespace mirelo
