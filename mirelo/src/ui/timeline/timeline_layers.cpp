#include "ui/timeline/timeline_layers.h"

#include "ui/common/look.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace mirelo {

namespace {
constexpr QRgb boundaryColour = 0xFFFFB020;
constexpr QRgb markerColour = 0xFF0F89E0;

// The tick step in seconds that leaves at least 80 pixels between labels.
double tickSeconds(const TimelineFrame& frame) {
    static constexpr double steps[] = {0.1, 0.5, 1,   2,   5,   10,   15,
                                       30,  60,  120, 300, 600, 1800, 3600};
    const double pixelsPerSecond = frame.pixelsPerSample * frame.sampleRate;
    for (const double step : steps) {
        if (step * pixelsPerSecond >= 80)
            return step;
    }
    return steps[std::size(steps) - 1];
}

// Calls `at` with the x and the seconds of each tick inside a layer `width` wide.
template <class At> void forEachTick(const TimelineFrame& frame, double width, At at) {
    if (frame.pixelsPerSample <= 0 || frame.sampleRate <= 0)
        return;
    const double step = tickSeconds(frame);
    const double pixelsPerSecond = frame.pixelsPerSample * frame.sampleRate;
    const double firstSecond = std::floor(frame.scrollOffset / pixelsPerSecond / step) * step;
    const double lastSecond = frame.totalSamples / frame.sampleRate;
    for (double second = firstSecond; second <= lastSecond; second += step) {
        const double x = second * pixelsPerSecond - frame.scrollOffset;
        if (x > width)
            break;
        at(x, second);
    }
}

QString secondsText(double seconds) {
    const auto whole = qint64(std::floor(seconds));
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(whole / 3600)
                            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    const double fraction = seconds - double(whole);
    return fraction > 1e-9 ? hms + QStringLiteral(".%1").arg(int(std::lround(fraction * 10))) : hms;
}
} // namespace

Samples TimelineFrame::sampleAt(double x) const {
    if (pixelsPerSample <= 0)
        return 0;
    return Samples(std::llround((x + scrollOffset) / pixelsPerSample));
}

TimelineLayer::TimelineLayer(QWidget* parent, bool takesPointer) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesPointer);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TimelineLayer::setFrame(const TimelineFrame& frame) {
    if (frame == frame_)
        return;
    frame_ = frame;
    update();
}

void TimelineGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(look::white(0.05));
    forEachTick(frame(), width(),
                [&](double x, double) { painter.drawLine(QPointF(x, 0), QPointF(x, height())); });
}

TimelineRuler::TimelineRuler(QWidget* parent, std::function<void(Samples)> onSeek)
    : TimelineLayer(parent, true), onSeek_(std::move(onSeek)) {
    setCursor(Qt::PointingHandCursor);
}

void TimelineRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), look::white(0.02));
    painter.setPen(look::white(0.18));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    painter.setFont(look::font(11));
    forEachTick(frame(), width(), [&](double x, double second) {
        painter.setPen(look::white(0.3));
        painter.drawLine(QPointF(x, height() - 10), QPointF(x, height()));
        // A label that would start left of the view is left out rather than cut.
        if (x + 4 < 0)
            return;
        painter.setPen(look::secondaryText());
        painter.drawText(QPointF(x + 4, height() - 14), secondsText(second));
    });
}

void TimelineRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !onSeek_ || frame().pixelsPerSample <= 0)
        return;
    onSeek_(std::max<Samples>(0, frame().sampleAt(event->position().x())));
}

void MarkerLinesLayer::setMarkers(QList<Marker> markers) {
    markers_ = std::move(markers);
    update();
}

void MarkerLinesLayer::paintEvent(QPaintEvent*) {
    if (frame().pixelsPerSample <= 0)
        return;
    QPainter painter(this);
    const QColor colour =
        QColor::fromRgba(kind_ == Kind::boundaries ? boundaryColour : markerColour);
    for (const Marker& marker : markers_) {
        const double x = frame().xOfSample(double(marker.positionSamples));
        if (x < -1 || x > width() + 1)
            continue;
        painter.setPen(QPen(look::withOpacity(colour.rgba(), 0.7), 1));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        if (kind_ == Kind::markers) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(colour);
            painter.setPen(Qt::NoPen);
            painter.drawPolygon(QPolygonF{{x - 5, 28}, {x + 5, 28}, {x, 36}});
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
}

void PlayheadLayer::setPlayhead(Samples sample) {
    if (sample == playhead_)
        return;
    playhead_ = sample;
    update();
}

void PlayheadLayer::paintEvent(QPaintEvent*) {
    if (frame().pixelsPerSample <= 0)
        return;
    // A line one pixel wide whose left edge is the playhead's x.
    const double x = frame().xOfSample(double(playhead_));
    if (x < -1 || x > width() + 1)
        return;
    QPainter painter(this);
    painter.fillRect(QRectF(x, 0, 1, height()), QColor(255, 255, 255, playheadAlpha));
}

QString currentSectionComment(const QList<Marker>& boundaries, double scrollOffset,
                              double pixelsPerSample) {
    if (boundaries.isEmpty() || pixelsPerSample <= 0)
        return {};
    const double leftEdge = scrollOffset / pixelsPerSample;
    QString comment = boundaries.first().comment;
    for (const Marker& boundary : boundaries) {
        if (double(boundary.positionSamples) > leftEdge)
            break;
        comment = boundary.comment;
    }
    return comment;
}

CurrentSectionLabel::CurrentSectionLabel(QWidget* parent) : QWidget(parent) {
    setFont(look::font(11, QFont::Medium));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void CurrentSectionLabel::setSection(const QList<Marker>& boundaries, const TimelineFrame& frame) {
    const QString text =
        currentSectionComment(boundaries, frame.scrollOffset, frame.pixelsPerSample);
    if (text != text_) {
        text_ = text;
        resize(sizeHint());
        update();
    }
    setVisible(!text_.isEmpty());
}

QSize CurrentSectionLabel::sizeHint() const {
    return {std::min(fontMetrics().horizontalAdvance(text_) + 18, 360), 22};
}

void CurrentSectionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look::black(0.7));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setPen(look::primaryText());
    const QRect inner = rect().adjusted(8, 0, -8, 0);
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text_, Qt::ElideRight, inner.width()));
}

} // namespace mirelo
