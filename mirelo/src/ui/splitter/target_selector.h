// The destination of an output: its options side by side, the given one drawn selected in the
// accent. A tap hands the option's target to the callback, also for the selected one.
#pragma once

#include "core/splitter/output_session.h"
#include "ui/splitter/hover_control.h"

#include <functional>

namespace mirelo {

// "New session", "Current session", "Existing session", "Template".
QString targetLabel(SessionTarget target);

class TargetSelector : public SegmentRow {
    Q_OBJECT
public:
    // "Current session" is offered only with `offerCurrentSession`.
    TargetSelector(SessionTarget target, std::function<void(SessionTarget)> onChanged,
                   bool offerCurrentSession, QWidget* parent = nullptr);

    // The option of that target, or null when it is not offered.
    Segment* option(SessionTarget target) const;

private:
    QList<SessionTarget> offered_;
};

} // namespace mirelo
