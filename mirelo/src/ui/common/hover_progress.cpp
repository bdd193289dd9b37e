/*
 * Wraps one animation that setTarget redirects and value reads, while its ticks repaint the owner.
 */
#include "ui/common/hover_progress.h"

#include <QWidget>

#include <utility>

namespace mirelo {

HoverProgress::HoverProgress(QWidget& owner, int durationMs, std::function<void()> onStep) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(durationMs);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    // With the owner as context, Qt drops the connection when the owner is destroyed.
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, &owner,
                     [&owner, onStep = std::move(onStep)] {
                         if (onStep)
                             onStep();
                         owner.update();
                     });
}

void HoverProgress::setTarget(bool on) {
    // Read before the range changes, so a reversal at 0.4 starts from 0.4 without a jump.
    const qreal now = value();
    animation_.stop();
    animation_.setStartValue(now);
    animation_.setEndValue(on ? 1.0 : 0.0);
    animation_.start();
}

qreal HoverProgress::value() const {
    const QVariant current = animation_.currentValue();
    return current.isValid() ? current.toReal() : 0;
}

} // namespace mirelo
