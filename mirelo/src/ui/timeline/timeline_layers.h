// The painted layers of the timeline body. Each paints only the visible window of a timeline
// far wider than any widget, translated by the scroll offset, and hit-tests in timeline
// coordinates. The grid, ruler, boundary and marker layers and the playhead are plain first
// forms here: ticks, lines and a seek by click; their full looks come with their own screens.
#pragma once

#include "core/model/marker.h"
#include "core/model/media_type.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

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

private:
    TimelineFrame frame_;
};

// Faint vertical lines at the ruler's major ticks.
class TimelineGrid : public TimelineLayer {
    Q_OBJECT
public:
    explicit TimelineGrid(QWidget* parent) : TimelineLayer(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Time along the top, seconds from the project's start; a click seeks to the sample under it.
class TimelineRuler : public TimelineLayer {
    Q_OBJECT
public:
    TimelineRuler(QWidget* parent, std::function<void(Samples)> onSeek);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(Samples)> onSeek_;
};

// Lines at markers: the boundaries between merged AAFs, or the ordinary markers.
class MarkerLinesLayer : public TimelineLayer {
    Q_OBJECT
public:
    enum class Kind { boundaries, markers };
    MarkerLinesLayer(QWidget* parent, Kind kind) : TimelineLayer(parent), kind_(kind) {}
    void setMarkers(QList<Marker> markers);
    const QList<Marker>& markers() const { return markers_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QList<Marker> markers_;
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
