// The painted layers of the timeline body. Each paints only the visible window of a timeline
// far wider than any widget, translated by the scroll offset, and hit-tests in timeline
// coordinates: the grid behind the rows, the ruler above them, and the boundary and marker
// layers over both, whose hover targets open cards. Ticks, lines and labels are drawn for the
// visible span only, so a frame costs the same for a project of any length.
#pragma once

#include "core/model/marker.h"
#include "core/model/media_type.h"
#include "ui/common/hover_card.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace mirelo {

// What every layer needs to place a sample: the zoom, the scroll offset and the extent.
struct TimelineFrame {
    double pixelsPerSample = 0;
    double scrollOffset = 0;
    double viewportWidth = 0;
    double totalSamples = 0;
    int sampleRate = 48000;
    double fps = 25;
    QString timecodeStart;

    // The x of a sample in a layer whose left edge is the timeline's start less the offset.
    double xOfSample(double sample) const { return sample * pixelsPerSample - scrollOffset; }
    // The sample under a layer's x, rounded to the nearest one.
    Samples sampleAt(double x) const;

    friend bool operator==(const TimelineFrame&, const TimelineFrame&) = default;
};

// A painted layer over the timeline; it lets the pointer through unless it handles it itself.
class TimelineLayer : public QWidget {
    Q_OBJECT
public:
    explicit TimelineLayer(QWidget* parent, bool takesPointer = false);
    void setFrame(const TimelineFrame& frame);
    const TimelineFrame& frame() const { return frame_; }

protected:
    // After the frame changed; the layer has already asked for a repaint.
    virtual void frameChanged() {}

private:
    TimelineFrame frame_;
};

// Thin vertical lines behind the rows: at the ruler's label steps, and fainter at its mid and
// minor steps while they are far enough apart.
class TimelineGrid : public TimelineLayer {
    Q_OBJECT
public:
    explicit TimelineGrid(QWidget* parent) : TimelineLayer(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Four levels of ticks and timecode labels from the project's start timecode along the band
// above the rows; a press seeks to the sample under the pointer. It also hosts the hover
// targets of the boundary and marker layers, which all lie in its band.
class TimelineRuler : public TimelineLayer {
    Q_OBJECT
public:
    static constexpr int bandHeight = 40;
    // The areas (in the ruler's coordinates) its time labels give way to.
    using LabelCover = std::function<std::vector<QRectF>()>;

    TimelineRuler(QWidget* parent, std::function<void(Samples)> onSeek);
    QSize sizeHint() const override { return {0, 36}; }
    // The sample a press at `x` seeks to: clamped to the timeline, truncated.
    Samples seekSampleAt(double x) const;
    // A time label that one of these areas touches is left out; its tick stays.
    void setLabelCover(LabelCover cover);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(Samples)> onSeek_;
    LabelCover labelCover_;
};

// The box of the ruler's time label on the tick at `x`: `text` is its laid-out size, centred
// in the part of a ruler `rulerHeight` tall above the major ticks.
QRectF rulerLabelRect(double x, QSizeF text, double rulerHeight);
// Whether a time label would run into one of the boundaries' pills, or come closer to one than
// the gap pills keep between each other. Such a label is left out: the pill's name must stay
// readable, and the pill's card shows the boundary's start timecode.
bool rulerLabelCovered(const QRectF& label, const std::vector<QRectF>& pills);

// A marker's place on screen and whether it is painted at all: within 100 pixels of the
// visible span.
bool markerInView(double x, double viewportWidth);

// Where a boundary in view shows on the ruler: its line, and the pill with its name right of
// the line, or no pill where it would crowd the pill before (only a short tick then).
struct BoundaryMark {
    qsizetype index = 0; // in the boundaries sorted by position
    double x = 0;
    std::optional<QRectF> pill;
};
// The marks of the boundaries at `xs` (layer x, in position order) that are in view;
// `nameWidth` gives the width of a boundary's name as it fits its pill.
std::vector<BoundaryMark> placeBoundaryMarks(const std::vector<double>& xs, double viewportWidth,
                                             const std::function<double(qsizetype)>& nameWidth);

// The colour of the boundary at `index` in position order: six colours, then round again.
QRgb boundaryColour(qsizetype index);
inline constexpr QRgb markerColour = 0xFFE8C840;

// The rows of a marker's card: the comment (when there is one), the timecode, the position in
// seconds, the sample and the type in words.
QList<InfoRow> markerCardRows(const Marker& marker, const QString& timecode, int sampleRate);

// An invisible area of a layer's marker on the ruler: it opens the marker's card while the
// pointer rests on it and runs `onTap` on a press when it has one.
class MarkerHoverTarget : public QWidget {
    Q_OBJECT
public:
    MarkerHoverTarget(QWidget* host, int cardGap, PlaybackClock& clock);
    void setCard(HoverCard::Build build) { card_.setBuild(std::move(build)); }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    HoverCard& card() { return card_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    HoverCard card_;
    std::function<void()> onTap_;
};

// The markers of one layer over the ruler, the grid and the rows. Their hover targets are
// children of the ruler (where they lie), one per marker in view, kept per slot while the
// view scrolls so that an open card stays.
class MarkerLayerBase : public TimelineLayer {
    Q_OBJECT
public:
    MarkerLayerBase(QWidget* parent, TimelineRuler& targetHost, PlaybackClock& clock);
    ~MarkerLayerBase() override;
    void setMarkers(QList<Marker> markers);
    const QList<Marker>& markers() const { return markers_; }
    // The hover target of the marker at `index`, while it is in view.
    MarkerHoverTarget* target(qsizetype index) const;

protected:
    void frameChanged() override { syncTargets(); }
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The place of the marker's target in layer coordinates, its card gap, and what it does.
    virtual QRect targetRect(double x) const = 0;
    virtual int cardGap() const = 0;
    virtual void dress(MarkerHoverTarget& target, qsizetype index) = 0;
    // The marker's timecode text at the frame's rate and start timecode.
    QString timecodeOf(const Marker& marker) const;
    void syncTargets();

private:
    static void discard(QPointer<MarkerHoverTarget>& target);

    QPointer<TimelineRuler> host_;
    PlaybackClock& clock_;
    QList<Marker> markers_;
    std::vector<QPointer<MarkerHoverTarget>> targets_;
};

// The boundaries of a merged project: a coloured pill with the AAF's name at the top of the
// ruler (only a short tick where it would crowd the one before), a faint line down the rows,
// a card with the name and the start timecode, and a click on the pill seeks to it.
class BoundaryLayer : public MarkerLayerBase {
    Q_OBJECT
public:
    // `markers` are the boundaries sorted by position.
    // The ruler's time labels give way to the pills.
    BoundaryLayer(QWidget* parent, TimelineRuler& targetHost, PlaybackClock& clock,
                  std::function<void(Samples)> onSeek);
    // The marks of the boundaries in view at the current frame, in the layer's coordinates.
    std::vector<BoundaryMark> marks() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QRect targetRect(double x) const override;
    int cardGap() const override { return 4; }
    void dress(MarkerHoverTarget& target, qsizetype index) override;

private:
    std::function<void(Samples)> onSeek_;
};

// The ordinary markers: a yellow triangle at the foot of the ruler, a faint line down the
// rows, the comment beside the triangle, and a card with the marker's details.
class MarkerLayer : public MarkerLayerBase {
    Q_OBJECT
public:
    MarkerLayer(QWidget* parent, TimelineRuler& targetHost, PlaybackClock& clock)
        : MarkerLayerBase(parent, targetHost, clock) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    QRect targetRect(double x) const override;
    int cardGap() const override { return 2; }
    void dress(MarkerHoverTarget& target, qsizetype index) override;
};

// The playhead's line over the rows: white at 200 of 255.
class PlayheadLayer : public TimelineLayer {
    Q_OBJECT
public:
    static constexpr int playheadAlpha = 200;

    explicit PlayheadLayer(QWidget* parent) : TimelineLayer(parent) {}
    void setPlayhead(Samples sample);
    Samples playhead() const { return playhead_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Samples playhead_ = 0;
};

// The comment of the section at the left edge of the view, in a small dark chip.
class CurrentSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit CurrentSectionLabel(QWidget* parent);
    // `boundaries` sorted by position; nothing shows for an empty comment or no zoom.
    void setSection(const QList<Marker>& boundaries, const TimelineFrame& frame);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The comment of the section that holds the left-edge sample: the last boundary at or before
// it, or the first boundary's when none is.
QString currentSectionComment(const QList<Marker>& boundaries, double scrollOffset,
                              double pixelsPerSample);

} // namespace mirelo
