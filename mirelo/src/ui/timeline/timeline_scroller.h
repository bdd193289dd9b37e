// The horizontal (and the rows' vertical) scroll position as a small model: a position within
// an extent, moved by jumps, eased animations and flings. The timeline is far wider than any
// widget may be, so no scroll bar or widget holds it; the layers read the position and paint
// the visible window.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

#include <functional>

namespace mirelo {

// The time of the eased moves and flings, in milliseconds. Qt's animation only gives the frames;
// the clock says how far a motion has come, so that tests run it in virtual time.
using AnimationClock = std::function<qint64()>;

// The monotonic clock of the application.
AnimationClock steadyAnimationClock();

class TimelineScroller : public QObject {
    Q_OBJECT

public:
    explicit TimelineScroller(AnimationClock clock = steadyAnimationClock(),
                              QObject* parent = nullptr);

    // Whether it has been laid out: until then it has no position to move.
    bool hasPosition() const { return laidOut_; }
    double position() const { return position_; }
    double maxExtent() const { return maxExtent_; }
    double viewportSize() const { return viewport_; }

    // The content and the viewport; a position past the new end is brought back to it.
    void setExtent(double content, double viewport);
    // Moves at once (a running animation or fling stops); clamped to 0..maxExtent.
    void jumpTo(double position);
    // Eases out to the position over `durationMs`.
    void animateTo(double position, int durationMs);
    // Glides on from `velocity` pixels per second and slows down; it stops at either end.
    void fling(double velocity);
    bool isMoving() const { return motion_.state() == QAbstractAnimation::Running; }

    // The ease-out of the animated moves.
    static QEasingCurve easeOut();

Q_SIGNALS:
    void positionChanged(double position);

private:
    void setPosition(double position);
    void startMotion(int durationMs);
    void onFrame();

    double position_ = 0;
    double maxExtent_ = 0;
    double viewport_ = 0;
    bool laidOut_ = false;
    AnimationClock clock_;
    // Runs while a motion does, as a source of frames; each frame maps the clock's time since
    // the start to a position along the path.
    QVariantAnimation motion_;
    std::function<double(double)> path_;
    qint64 startedAt_ = 0;
    int durationMs_ = 0;
};

} // namespace mirelo
