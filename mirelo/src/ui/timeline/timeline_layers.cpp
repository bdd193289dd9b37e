/*
 * Paints the timeline's ruler, grid, markers and playhead, and keeps the markers' hover widgets in
 * step with what is painted. The layers share one model: setFrame stores a TimelineFrame, asks for
 * a repaint and calls frameChanged, which the marker layers use to run syncTargets. Positions
 * become x by scaling with the zoom and subtracting the scroll offset, so a frame must be
 * placeable before anything is drawn from it. Ruler and boundary layer depend on each other: the
 * ruler is the parent of the layer's hover targets and calls back into the layer for the pill
 * areas its labels must avoid. Boundaries have to arrive sorted by position, since pill placement
 * and the current section both walk them left to right.
 */
#include "ui/timeline/timeline_layers.h"

#include "core/time/timeline_timecode.h"
#include "ui/common/look.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirelo {

namespace {
// The ruler's colours, back to front.
constexpr QRgb rulerGround = 0xFF16181C;
constexpr QRgb fineTickColour = 0xFF3E4450;
constexpr QRgb minorTickColour = 0xFF565C6A;
constexpr QRgb midTickColour = 0xFF7A8090;
constexpr QRgb majorTickColour = 0xFFBFC4CE;
constexpr QRgb labelColour = 0xFFBFC4CE;
constexpr QRgb frameLabelColour = 0xFF636978;
// Tick lengths are in pixels above the baseline; drawTick adds one more pixel for the baseline row
// itself.
constexpr double fineTick = 4;
constexpr double minorTick = 6;
constexpr double midTick = 9;
constexpr double majorTick = 14;
// The ruler's labels (and with them its ticks) reach this far past each side of the view.
constexpr double labelMarginSeconds = 2;

constexpr QRgb gridLabelColour = 0xFF2E3038;
constexpr QRgb gridMidColour = 0xFF252830;
constexpr QRgb gridMinorColour = 0xFF1F2128;

constexpr QRgb pillGround = 0xFF1B1D21;
constexpr QRgb markerLabelGround = 0xD91B1D21;
// The widest a pill can get: pillTextWidth 140 plus the 12 that placeBoundaryMarks adds as
// padding. Change these together.
constexpr int boundaryTargetWidth = 152;
constexpr int boundaryTargetHeight = 14;
constexpr double pillTextWidth = 140;
constexpr double pillTop = 3;
constexpr double pillHeight = 14;
// Between a pill and the pill before, and between a pill and a ruler label.
constexpr double pillGap = 4;
constexpr double markerTextWidth = 160;
constexpr double inViewMargin = 100;

// At 0.002 pixels per sample and 48000 samples per second this gives 96 pixels per second.
double pixelsPerSecond(const TimelineFrame& frame) {
    return frame.pixelsPerSample * frame.sampleRate;
}

// A letter spacing of `pixels` at a font of `size` pixels.
QFont labelFont(qreal size, QFont::Weight weight, qreal pixels = 0.2) {
    return look::font(size, weight, pixels / size);
}

// The seconds of the visible span of a layer `width` wide, widened by `margin` each side.
struct VisibleSpan {
    double from = 0;
    double to = 0;
};
// Divides by the zoom, so canPlace must have passed. With 96 pixels per second, an offset of 960,
// a width of 1920 and a margin of 2, the span runs from 10 - 2 = 8 to 30 + 2 = 32 seconds. Near
// the start of the timeline `from` can be negative.
VisibleSpan visibleSpan(const TimelineFrame& frame, double width, double margin) {
    const double p = pixelsPerSecond(frame);
    return {frame.scrollOffset / p - margin, (frame.scrollOffset + width) / p + margin};
}

// Marks closer than this merge into a solid band: a timeline of months at the widest zoom
// would otherwise ask for millions of them in one frame.
constexpr double closestMarksPx = 0.5;

// Calls `at` for each mark of `step` in the span, unless the marks would merge.
template <class At>
void forEachMark(double step, double p, const VisibleSpan& span, double end, At at) {
    // The level is dropped as a whole: a step of 0.04 s at 10 pixels per second is 0.4 pixels, so
    // none of its marks are visited.
    if (step * p >= closestMarksPx)
        forEachStep(step, span.from, span.to, end, at);
}

// The guard for everything that divides by the zoom or the sample rate. A NaN zoom fails the first
// comparison, an infinite one the last.
bool canPlace(const TimelineFrame& frame) {
    return frame.pixelsPerSample > 0 && frame.sampleRate > 0 &&
           std::isfinite(frame.pixelsPerSample);
}

double endSeconds(const TimelineFrame& frame) {
    return frame.totalSamples / frame.sampleRate;
}

void drawTick(QPainter& painter, double x, double baseline, double length, QRgb colour) {
    // The rectangle ends one pixel below `baseline`. In a ruler 40 tall the baseline is 39, so a
    // major tick covers y 25 to 40 and paints over the border line at the bottom.
    painter.fillRect(QRectF(x, baseline - length, 1, length + 1), QColor::fromRgba(colour));
}

// A ruler label: hours, minutes and seconds, then the frames in a dimmer run.
struct RulerLabel {
    QString head;
    QString frames;
    double headWidth = 0;
    QRectF box;
};
RulerLabel layOutLabel(const QFont& lead, const QFont& frames, const Timecode& tc, double x,
                       double height) {
    const QString full = tc.format();
    // The split falls after the last colon, so the head keeps it: "01:00:10:05" becomes
    // "01:00:10:" and "05". Without a colon the split is 0 and the whole text goes into the dimmer
    // run.
    const qsizetype split = full.lastIndexOf(u':') + 1;
    RulerLabel label;
    label.head = full.left(split);
    label.frames = full.mid(split);
    const QFontMetricsF metrics(lead);
    label.headWidth = metrics.horizontalAdvance(label.head);
    const double width = label.headWidth + QFontMetricsF(frames).horizontalAdvance(label.frames);
    label.box = rulerLabelRect(x, {width, metrics.height()}, height);
    return label;
}

void drawLabel(QPainter& painter, const QFont& lead, const QFont& frames, const RulerLabel& label) {
    // drawText takes the y of the text's baseline, not of its top, hence the ascent. Both runs use
    // the lead font's baseline so that they stand level.
    const double baseline = label.box.top() + QFontMetricsF(lead).ascent();
    painter.setFont(lead);
    painter.setPen(QColor::fromRgba(labelColour));
    painter.drawText(QPointF(label.box.left(), baseline), label.head);
    painter.setFont(frames);
    painter.setPen(QColor::fromRgba(frameLabelColour));
    painter.drawText(QPointF(label.box.left() + label.headWidth, baseline), label.frames);
}

QFont pillFont() {
    return labelFont(9, QFont::DemiBold);
}
} // namespace

// The result is not clamped: an x left of the timeline's start gives a negative sample. With an
// offset of 90 and 0.5 pixels per sample, x 10 gives 200.
Samples TimelineFrame::sampleAt(double x) const {
    if (pixelsPerSample <= 0)
        return 0;
    return Samples(std::llround((x + scrollOffset) / pixelsPerSample));
}

TimelineLayer::TimelineLayer(QWidget* parent, bool takesPointer) : QWidget(parent) {
    // Qt applies this attribute to a widget's children too, so a layer that lets the pointer
    // through cannot host widgets that need it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesPointer);
    setAttribute(Qt::WA_NoSystemBackground);
}

// An equal frame causes neither a repaint nor a sync. The new frame is stored before frameChanged
// runs, because overrides read it through frame().
void TimelineLayer::setFrame(const TimelineFrame& frame) {
    if (frame == frame_)
        return;
    frame_ = frame;
    update();
    frameChanged();
}

void TimelineGrid::paintEvent(QPaintEvent*) {
    const TimelineFrame& f = frame();
    if (!canPlace(f))
        return;
    QPainter painter(this);
    const double p = pixelsPerSecond(f);
    const TickIntervals steps = TickIntervals::fromZoom(p);
    const VisibleSpan span = visibleSpan(f, width(), 0);
    const double end = endSeconds(f);
    const double h = height();
    const auto line = [&](double t, double width, QRgb colour) {
        painter.fillRect(QRectF(t * p - f.scrollOffset, 0, width, h), QColor::fromRgba(colour));
    };
    forEachMark(steps.labelSeconds, p, span, end, [&](double t) { line(t, 1, gridLabelColour); });
    if (steps.showMid)
        forEachMark(steps.midSeconds, p, span, end, [&](double t) {
            // The label lines are already painted, and a mid line at the same place would cover
            // the brighter one. The minor pass below leaves out both coarser steps for the same
            // reason.
            if (!nearMultiple(t, steps.labelSeconds))
                line(t, 0.5, gridMidColour);
        });
    // Minor lines need more than 8 pixels between them: a step of 0.5 s shows only above 16 pixels
    // per second.
    if (steps.showMinor && p * steps.minorSeconds > 8)
        forEachMark(steps.minorSeconds, p, span, end, [&](double t) {
            if (!nearMultiple(t, steps.labelSeconds) && !nearMultiple(t, steps.midSeconds))
                line(t, 0.5, gridMinorColour);
        });
}

TimelineRuler::TimelineRuler(QWidget* parent, std::function<void(Samples)> onSeek)
    : TimelineLayer(parent, true), onSeek_(std::move(onSeek)) {
    setCursor(Qt::SizeHorCursor);
}

// Truncates where sampleAt rounds: at 4 pixels per sample and no scroll, x 11 is 2.75 samples and
// seeks to 2. The inner max keeps the upper bound from falling below 0, which std::clamp does not
// allow, and the negated test also catches a NaN zoom.
Samples TimelineRuler::seekSampleAt(double x) const {
    const TimelineFrame& f = frame();
    if (!(f.pixelsPerSample > 0))
        return 0;
    const double sample =
        std::clamp((x + f.scrollOffset) / f.pixelsPerSample, 0.0, std::max(0.0, f.totalSamples));
    return Samples(sample);
}

// The cover is a callback, not a list, so each paint asks for the pills as they are then. An empty
// function means that no label gives way.
void TimelineRuler::setLabelCover(LabelCover cover) {
    labelCover_ = std::move(cover);
    update();
}

// For a ruler 40 tall and text 12 high the top is (40 - 14) / 2 - 6 = 7. The clamp keeps a pixel
// free at the top, and the inner max keeps its bounds in order when the ruler is too short for the
// text. The box starts 3 pixels right of the tick.
QRectF rulerLabelRect(double x, QSizeF text, double rulerHeight) {
    const double h = text.height();
    const double top =
        std::clamp((rulerHeight - majorTick) / 2 - h / 2, 1.0, std::max(1.0, rulerHeight - h - 1));
    return {x + 3, top, text.width(), h};
}

bool rulerLabelCovered(const QRectF& label, const std::vector<QRectF>& pills) {
    // Only the sides are widened, by pillGap. Rectangles that merely touch do not intersect, so
    // with a pill starting at 150 a label ending at 146 stays and one ending at 147 is left out.
    const QRectF keepOut = label.adjusted(-pillGap, 0, pillGap, 0);
    return std::ranges::any_of(pills, [&](const QRectF& pill) { return keepOut.intersects(pill); });
}

void TimelineRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double h = height();
    // The ground and the bottom border come before the canPlace test, so the ruler has its
    // background even while no tick can be placed.
    painter.fillRect(rect(), QColor::fromRgba(rulerGround));
    painter.fillRect(QRectF(0, h - 1, width(), 1), look::white(0.08));
    const TimelineFrame& f = frame();
    if (!canPlace(f))
        return;
    const double p = pixelsPerSecond(f);
    const TickIntervals steps = TickIntervals::fromZoom(p);
    // The margin keeps a label whose tick has just scrolled off the left edge, since its text lies
    // to the right and may still reach into view.
    const VisibleSpan span = visibleSpan(f, width(), labelMarginSeconds);
    const double end = endSeconds(f);
    const double baseline = h - 1;
    // `skip` tells where a coarser step also lands, so the shorter, dimmer tick of this level is
    // left out there.
    const auto ticks = [&](double step, double length, QRgb colour, auto skip) {
        forEachMark(step, p, span, end, [&](double t) {
            if (!skip(t))
                drawTick(painter, t * p - f.scrollOffset, baseline, length, colour);
        });
    };
    if (steps.showFine)
        ticks(steps.fineSeconds, fineTick, fineTickColour, [&](double t) {
            return nearMultiple(t, steps.majorSeconds) || nearMultiple(t, steps.midSeconds) ||
                   nearMultiple(t, steps.minorSeconds);
        });
    if (steps.showMinor)
        ticks(steps.minorSeconds, minorTick, minorTickColour, [&](double t) {
            return nearMultiple(t, steps.majorSeconds) || nearMultiple(t, steps.midSeconds);
        });
    if (steps.showMid)
        ticks(steps.midSeconds, midTick, midTickColour,
              [&](double t) { return nearMultiple(t, steps.majorSeconds); });
    ticks(steps.majorSeconds, majorTick, majorTickColour, [](double) { return false; });

    const QFont lead = labelFont(10, QFont::Medium);
    const QFont frames = labelFont(10, QFont::Normal);
    const Samples offset = timecodeStartSamples(f.timecodeStart, f.sampleRate, f.fps);
    // Asked once per paint, so all the labels are tested against the same pills.
    const std::vector<QRectF> cover = labelCover_ ? labelCover_() : std::vector<QRectF>{};
    forEachMark(steps.labelSeconds, p, span, end, [&](double u) {
        const double x = u * p - f.scrollOffset;
        // Every label stands on a full-length tick, also between two major ticks.
        if (!nearMultiple(u, steps.majorSeconds))
            drawTick(painter, x, baseline, majorTick, majorTickColour);
        // Rounding matters here: if `u` comes out a hair below 10 s, truncation would give sample
        // 479999 instead of 480000 at 48 kHz, and the label could show the frame before.
        const Samples sample = std::llround(u * f.sampleRate);
        const RulerLabel label =
            layOutLabel(lead, frames, timelineTimecode(sample, offset, f.sampleRate, f.fps), x, h);
        if (!rulerLabelCovered(label.box, cover))
            drawLabel(painter, lead, frames, label);
    });
}

void TimelineRuler::mousePressEvent(QMouseEvent* event) {
    // The zoom is tested here as well, because seekSampleAt answers 0 without one and the press
    // would then jump to the start.
    if (event->button() != Qt::LeftButton || !onSeek_ || frame().pixelsPerSample <= 0)
        return;
    onSeek_(seekSampleAt(event->position().x()));
}

// Painting and syncTargets share this test, so a marker and its hover target come and go at the
// same x. Both limits are included.
bool markerInView(double x, double viewportWidth) {
    return x >= -inViewMargin && x <= viewportWidth + inViewMargin;
}

// `xs` must ascend, as each pill is compared only with the last one placed. With names 50 wide at
// x 10, 60 and 120, the first pill spans 14 to 76; the second would start at 64, short of 76 + 4,
// and gets none; the third starts at 124 and fits. A boundary without a pill leaves lastRight
// alone.
std::vector<BoundaryMark> placeBoundaryMarks(const std::vector<double>& xs, double viewportWidth,
                                             const std::function<double(qsizetype)>& nameWidth) {
    std::vector<BoundaryMark> marks;
    double lastRight = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        if (!markerInView(x, viewportWidth))
            continue;
        // Boundaries out of view add no mark, so a mark's place in the result differs from its
        // boundary's; `index` leads back to it. The reference is good only until the next
        // emplace_back, which may move the elements.
        BoundaryMark& mark = marks.emplace_back(BoundaryMark{qsizetype(i), x, std::nullopt});
        const double left = x + 4;
        if (left < lastRight + pillGap)
            continue; // too close to the pill before
        mark.pill = QRectF(left, pillTop, nameWidth(qsizetype(i)) + 12, pillHeight);
        lastRight = mark.pill->right();
    }
    return marks;
}

// `index` must not be negative. Index 7 wraps to 1, the second colour.
QRgb boundaryColour(qsizetype index) {
    static constexpr QRgb palette[] = {0xFFE74C3C, 0xFF2ECC71, 0xFF3498DB,
                                       0xFFF39C12, 0xFF9B59B6, 0xFF1ABC9C};
    return palette[std::size_t(index % qsizetype(std::size(palette)))];
}

// A position of 72000 at 48000 samples per second reads "1.500 s"; a rate of 0 or less gives a
// dash instead of a division by zero.
QList<InfoRow> markerCardRows(const Marker& marker, const QString& timecode, int sampleRate) {
    QList<InfoRow> rows;
    if (!marker.comment.isEmpty())
        rows.append({QStringLiteral("Comment"), marker.comment});
    rows.append({QStringLiteral("Timecode"), timecode});
    rows.append({QStringLiteral("Position"),
                 sampleRate > 0
                     ? QString::number(double(marker.positionSamples) / sampleRate, 'f', 3) +
                           QStringLiteral(" s")
                     : QStringLiteral("—")});
    rows.append({QStringLiteral("Sample"), QString::number(marker.positionSamples)});
    // Works on a copy, since replace changes the string in place. "SyncMarker" becomes "Sync
    // Marker"; a plain "Marker" gains a leading space, which trimmed removes.
    rows.append(
        {QStringLiteral("Type"), QString(marker.type)
                                     .replace(QStringLiteral("Marker"), QStringLiteral(" Marker"))
                                     .trimmed()});
    return rows;
}

MarkerHoverTarget::MarkerHoverTarget(QWidget* host, int cardGap, PlaybackClock& clock)
    : QWidget(host), card_(*this, cardGap, {}, clock) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void MarkerHoverTarget::mousePressEvent(QMouseEvent* event) {
    // The press stays here either way: the ruler beneath does not seek.
    event->accept();
    if (onTap_ && event->button() == Qt::LeftButton)
        onTap_();
}

MarkerLayerBase::MarkerLayerBase(QWidget* parent, TimelineRuler& targetHost, PlaybackClock& clock)
    : TimelineLayer(parent), host_(&targetHost), clock_(clock) {}

// The targets are children of the ruler, so they would outlive this layer, along with tap handlers
// that hold a pointer to it. If the ruler went first it deleted them, the QPointers are null, and
// deleting null does nothing.
MarkerLayerBase::~MarkerLayerBase() {
    for (const auto& target : targets_)
        delete target.data();
}

// Slots go by index, so an existing target is dressed anew for whichever marker now has its index.
void MarkerLayerBase::setMarkers(QList<Marker> markers) {
    markers_ = std::move(markers);
    update();
    syncTargets();
}

// Null both for an index out of range and for a marker out of view, so callers must test the
// result. The sign is tested before the cast, which would turn -1 into a huge number.
MarkerHoverTarget* MarkerLayerBase::target(qsizetype index) const {
    return index >= 0 && std::size_t(index) < targets_.size() ? targets_[std::size_t(index)].data()
                                                              : nullptr;
}

// The targets' geometry includes the offset between layer and ruler, which changes when the layer
// moves.
void MarkerLayerBase::moveEvent(QMoveEvent* event) {
    TimelineLayer::moveEvent(event);
    syncTargets();
}

void MarkerLayerBase::showEvent(QShowEvent* event) {
    TimelineLayer::showEvent(event);
    syncTargets();
}

// Hiding the layer does not hide the targets, as they belong to the ruler; the sync discards them.
void MarkerLayerBase::hideEvent(QHideEvent* event) {
    TimelineLayer::hideEvent(event);
    syncTargets();
}

QString MarkerLayerBase::timecodeOf(const Marker& marker) const {
    const TimelineFrame& f = frame();
    return timelineTimecode(marker.positionSamples,
                            timecodeStartSamples(f.timecodeStart, f.sampleRate, f.fps),
                            f.sampleRate, f.fps)
        .format();
}

// Hiding takes the target off the screen at once, while deletion waits for the event loop.
// Clearing the slot makes target() and the next sync treat it as empty in the meantime.
void MarkerLayerBase::discard(QPointer<MarkerHoverTarget>& target) {
    // Later: the target may be the one whose press moved the view.
    if (MarkerHoverTarget* gone = target.data()) {
        gone->hide();
        gone->deleteLater();
    }
    target = nullptr;
}

void MarkerLayerBase::syncTargets() {
    if (!host_)
        return;
    // The ruler's labels give way to the boundaries' pills, which may have moved.
    host_->update();
    const TimelineFrame& f = frame();
    const bool shown = !isHidden() && canPlace(f);
    // The layer and the ruler share their parent; the ruler's origin may lie elsewhere in it.
    const QPoint toHost = pos() - host_->pos();
    const std::size_t count = shown ? std::size_t(markers_.size()) : 0;
    // Surplus targets go before the resize: dropping a QPointer does not delete its widget, which
    // would stay behind on the ruler.
    for (std::size_t i = count; i < targets_.size(); ++i)
        discard(targets_[i]);
    targets_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = f.xOfSample(double(markers_[qsizetype(i)].positionSamples));
        QPointer<MarkerHoverTarget>& target = targets_[i];
        if (!markerInView(x, f.viewportWidth)) {
            // Out of view: its slot is empty and whatever card it had closes with it.
            discard(target);
            continue;
        }
        // A target still in its slot is reused, which keeps its open card; only an empty slot gets
        // a new widget.
        if (!target)
            target = new MarkerHoverTarget(host_, cardGap(), clock_);
        // Dressed on every sync, not just on creation, as the marker in the slot or the timecode
        // settings of the frame may have changed.
        dress(*target, qsizetype(i));
        target->setGeometry(targetRect(x).translated(toHost));
        // A child added to a parent that is already visible stays hidden until it is shown.
        target->show();
    }
}

// Follows the pill's box: 4 pixels right of the line, 3 from the top, 14 high, and as wide as the
// widest pill. An x of 100.6 rounds to 101, so the left edge is 105.
QRect BoundaryLayer::targetRect(double x) const {
    return {int(std::lround(x)) + 4, 3, boundaryTargetWidth, boundaryTargetHeight};
}

BoundaryLayer::BoundaryLayer(QWidget* parent, TimelineRuler& targetHost, PlaybackClock& clock,
                             std::function<void(Samples)> onSeek)
    : MarkerLayerBase(parent, targetHost, clock), onSeek_(std::move(onSeek)) {
    // The ruler keeps this callback and may outlive the layer, hence the QPointer, which turns
    // null with it. The plain host pointer is enough for the ruler, since the callback lives
    // inside it.
    targetHost.setLabelCover([layer = QPointer(this), host = &targetHost] {
        std::vector<QRectF> pills;
        if (!layer || layer->isHidden())
            return pills;
        const QPointF toHost = layer->pos() - host->pos();
        for (const BoundaryMark& mark : layer->marks())
            if (mark.pill)
                pills.push_back(mark.pill->translated(toHost));
        return pills;
    });
}

// Computed afresh on each call, for the layer's own paint and for the ruler's cover alike, so both
// see the same pills. `xs` has an entry for every marker, in view or not, so the indices passed
// back fit markers().
std::vector<BoundaryMark> BoundaryLayer::marks() const {
    const TimelineFrame& f = frame();
    if (!canPlace(f))
        return {};
    std::vector<double> xs;
    xs.reserve(std::size_t(markers().size()));
    for (const Marker& marker : markers())
        xs.push_back(f.xOfSample(double(marker.positionSamples)));
    const QFontMetricsF metrics(pillFont());
    return placeBoundaryMarks(xs, f.viewportWidth, [&](qsizetype i) {
        return metrics.horizontalAdvance(
            metrics.elidedText(markers().at(i).comment, Qt::ElideRight, pillTextWidth));
    });
}

void BoundaryLayer::dress(MarkerHoverTarget& target, qsizetype index) {
    const Marker& marker = markers().at(index);
    const QColor colour = QColor::fromRgba(boundaryColour(index));
    target.setCursor(Qt::PointingHandCursor);
    target.lower(); // under the marker layer's targets
    const Samples position = marker.positionSamples;
    // The position is captured by value, so the handler does not depend on the marker list, which
    // setMarkers may replace.
    target.setOnTap([this, position] {
        if (onSeek_)
            onSeek_(position);
    });
    InfoCardLook look;
    look.border = look::withOpacity(colour.rgba(), 60 / 255.0);
    look.width = 260;
    look.fitWidth = true;
    look.dot = colour;
    look.title = marker.comment;
    look.titleColour = colour;
    look.titleGap = 4;
    look.labelWidth = 0;
    look.wrapValues = false;
    look.rowPadding = 0;
    look.valueColour = look::white(0.54);
    const QList<InfoRow> rows{{QString(), QStringLiteral("Start ") + timecodeOf(marker)}};
    // The look and the rows are copied into the builder because it outlives this call's locals.
    target.setCard([look, rows](QWidget* window) { return buildInfoCard(window, look, rows); });
}

void BoundaryLayer::paintEvent(QPaintEvent*) {
    const TimelineFrame& f = frame();
    if (!canPlace(f))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = pillFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const double h = height();
    for (const BoundaryMark& mark : marks()) {
        const Marker& marker = markers().at(mark.index);
        const QColor colour = QColor::fromRgba(boundaryColour(mark.index));
        // A boundary at sample 0 keeps its pill or tick but gets no line down the rows.
        if (marker.positionSamples != 0)
            painter.fillRect(
                QRectF(mark.x, TimelineRuler::bandHeight, 1, h - TimelineRuler::bandHeight),
                look::withOpacity(colour.rgba(), 90 / 255.0));
        if (!mark.pill) {
            // Too close to the pill before: a short tick in its own colour.
            painter.fillRect(QRectF(mark.x - 1, pillTop, 2, 5), colour);
            continue;
        }
        const QRectF& pill = *mark.pill;
        const QString text = metrics.elidedText(marker.comment, Qt::ElideRight, pillTextWidth);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(QColor::fromRgba(pillGround));
        // A pen 1 wide is centred on its path, so the inset of half a pixel keeps the outline
        // inside the pill's box.
        painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(colour);
        // The 6 is half of the pill's 12 of padding. With a font 11 high and an ascent of 9 the
        // baseline is 1.5 + 3 + 9 = 13.5.
        painter.drawText(QPointF(pill.left() + 6,
                                 (pillHeight - metrics.height()) / 2 + pillTop + metrics.ascent()),
                         text);
    }
}

// Centred on the marker and reaching down to the foot of the band: at x 100 it spans 94 to 106 and
// y 20 to 40, around the triangle.
QRect MarkerLayer::targetRect(double x) const {
    return {int(std::lround(x)) - 6, 20, 12, 20};
}

void MarkerLayer::dress(MarkerHoverTarget& target, qsizetype index) {
    const Marker& marker = markers().at(index);
    target.setCursor(Qt::ArrowCursor); // not the ruler's
    target.raise();                    // over the boundary layer's targets
    InfoCardLook look;
    look.border = look::withOpacity(markerColour, 40 / 255.0);
    look.width = 220;
    look.dot = QColor::fromRgba(markerColour);
    look.title = QStringLiteral("Marker");
    look.titleColour = QColor::fromRgba(markerColour);
    look.labelColour = look::white(0.38);
    look.valueColour = look::white(0.70);
    const QList<InfoRow> rows = markerCardRows(marker, timecodeOf(marker), frame().sampleRate);
    target.setCard([look, rows](QWidget* window) { return buildInfoCard(window, look, rows); });
}

void MarkerLayer::paintEvent(QPaintEvent*) {
    const TimelineFrame& f = frame();
    if (!canPlace(f))
        return;
    QPainter painter(this);
    const QColor colour = QColor::fromRgba(markerColour);
    const QFont font = labelFont(9, QFont::Medium);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const double h = height();
    const double band = TimelineRuler::bandHeight;
    for (const Marker& marker : markers()) {
        const double x = f.xOfSample(double(marker.positionSamples));
        if (!markerInView(x, f.viewportWidth))
            continue;
        // Smoothing is off for the line, which would otherwise blur over two columns at a
        // fractional x, and back on for the triangle's slanted sides.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRectF(x, band, 1, h - band),
                         look::withOpacity(markerColour, 120 / 255.0));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(QPolygonF{{x - 4, band - 7}, {x + 4, band - 7}, {x, band}});
        if (marker.comment.isEmpty())
            continue;
        // One line; what passes the width is not shown.
        const double w = std::min(metrics.horizontalAdvance(marker.comment), markerTextWidth);
        const double th = metrics.height();
        painter.setBrush(QColor::fromRgba(markerLabelGround));
        // The text starts at x + 7, which leaves 3 pixels of ground on either side. At the full
        // 160 the box runs from x + 4 to x + 170.
        painter.drawRoundedRect(QRectF(QPointF(x + 4, 32 - th), QPointF(x + 10 + w, 34)), 2, 2);
        painter.setPen(colour);
        // The clip has to be undone before the next marker, or its line and triangle would be cut
        // to this label's box.
        painter.save();
        painter.setClipRect(QRectF(x + 7, 33 - th, w, th));
        painter.drawText(QPointF(x + 7, 33 - th + metrics.ascent()), marker.comment);
        painter.restore();
        painter.setPen(Qt::NoPen);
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
    // The extra pixel on each side keeps a line that is only partly in view, such as one at x
    // -0.5.
    if (x < -1 || x > width() + 1)
        return;
    QPainter painter(this);
    painter.fillRect(QRectF(x, 0, 1, height()), QColor(255, 255, 255, playheadAlpha));
}

// Needs the boundaries sorted, as the walk stops at the first one past the edge. With boundaries
// at 0, 48000 and 96000, an offset of 600 and 0.01 pixels per sample, the edge is sample 60000 and
// the second comment is returned. A boundary exactly at the edge already counts.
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
        // Stored before the resize, since sizeHint measures text_.
        text_ = text;
        resize(sizeHint());
        update();
    }
    setVisible(!text_.isEmpty());
}

QSize CurrentSectionLabel::sizeHint() const {
    // The 18 covers the 8 that paintEvent insets on each side and 2 to spare. Past the cap of 360
    // the text is elided to the inner 344.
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
