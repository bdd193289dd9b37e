// How far a control is into its hovered look: 0 at rest, 1 hovered, eased in between. Each step
// repaints the owner (and runs `onStep`, for controls that move their content).
#pragma once

#include <QVariantAnimation>

#include <functional>

class QWidget;

namespace mirelo {

class HoverProgress {
public:
    HoverProgress(QWidget& owner, int durationMs, std::function<void()> onStep = {});

    // Runs towards 1 (`on`) or 0 from wherever it is.
    void setTarget(bool on);
    qreal value() const;

private:
    QVariantAnimation animation_;
};

} // namespace mirelo
