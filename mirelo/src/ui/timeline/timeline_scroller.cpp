/*
 * Moves a clamped scroll position by jumps, eased moves and flings. The last two store a function
 * from elapsed milliseconds to a position in path_, then startMotion notes the clock and runs
 * motion_ purely for its frames. Each frame evaluates the path and passes through setPosition,
 * which clamps, stops a motion that overshoots and signals real changes. setExtent has to come
 * first, since the range is 0 to 0 until then.
 */
#include "ui/timeline/timeline_scroller.h"

#include <QElapsedTimer>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <memory>

namespace mirelo {

namespace {
// A fling slows down exponentially with this time constant and ends below 10 px/s.
constexpr double flingTimeConstant = 0.35;
constexpr double flingStopVelocity = 10;
} // namespace

AnimationClock steadyAnimationClock() {
    // Copies of the returned function share one timer, which starts at the first call, so they
    // agree on the time.
    return [timer = std::make_shared<QElapsedTimer>()] {
        if (!timer->isValid())
            timer->start();
        return timer->elapsed();
    };
}

TimelineScroller::TimelineScroller(AnimationClock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {
    motion_.setStartValue(0.0);
    motion_.setEndValue(1.0);
    motion_.setDuration(1000);
    // Loops without end, because durationMs_ and the clock decide when a motion is over, not this
    // animation's length.
    motion_.setLoopCount(-1);
    connect(&motion_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant&) { onFrame(); });
}

void TimelineScroller::onFrame() {
    if (!path_ || !isMoving())
        return;
    const qint64 elapsed = clock_() - startedAt_;
    if (elapsed >= durationMs_) {
        // The path is taken out and the motion stopped before the last position is signalled, so a
        // listener may start a new motion from positionChanged without it being cleared here.
        const auto path = std::move(path_);
        path_ = nullptr;
        motion_.stop();
        setPosition(path(durationMs_));
        return;
    }
    setPosition(path_(double(elapsed)));
}

QEasingCurve TimelineScroller::easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

void TimelineScroller::setExtent(double content, double viewport) {
    // Content of 5000 in a viewport of 1200 gives a maximum of 3800; content narrower than the
    // viewport gives 0.
    viewport_ = std::max(0.0, viewport);
    maxExtent_ = std::max(0.0, content - viewport_);
    laidOut_ = true;
    if (position_ > maxExtent_) {
        motion_.stop();
        setPosition(maxExtent_);
    }
}

void TimelineScroller::jumpTo(double position) {
    motion_.stop();
    setPosition(position);
}

void TimelineScroller::animateTo(double position, int durationMs) {
    const double from = position_;
    const double to = std::clamp(position, 0.0, maxExtent_);
    const QEasingCurve curve = easeOut();
    path_ = [from, to, curve, durationMs](double ms) {
        const double progress = durationMs > 0 ? std::clamp(ms / durationMs, 0.0, 1.0) : 1.0;
        return from + (to - from) * curve.valueForProgress(progress);
    };
    startMotion(durationMs);
}

void TimelineScroller::fling(double velocity) {
    if (velocity == 0)
        return;
    const double from = position_;
    // The speed decays as exp(-t / 0.35), so this is the time until it falls to the stop velocity.
    // At 1000 px/s that is 0.35 * ln(100), about 1.61 s, and the glide covers about 346 px. The
    // sign of the velocity matters only for the path.
    const double seconds =
        flingTimeConstant * std::log(std::max(1.0, std::abs(velocity) / flingStopVelocity));
    path_ = [from, velocity](double ms) {
        return from + velocity * flingTimeConstant * (1 - std::exp(-ms / 1000 / flingTimeConstant));
    };
    startMotion(int(std::ceil(seconds * 1000)));
}

void TimelineScroller::startMotion(int durationMs) {
    motion_.stop();
    startedAt_ = clock_();
    // At least 1 ms, so a zero duration still ends through onFrame.
    durationMs_ = std::max(1, durationMs);
    motion_.start();
}

void TimelineScroller::setPosition(double position) {
    const double clamped = std::clamp(position, 0.0, maxExtent_);
    // A fling that reached an end stops there.
    if (clamped != position && isMoving())
        motion_.stop();
    if (clamped == position_)
        return;
    position_ = clamped;
    Q_EMIT positionChanged(position_);
}

} // namespace mirelo
