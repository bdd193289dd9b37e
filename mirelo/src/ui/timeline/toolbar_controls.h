// The small controls of the timeline's toolbar and corner: the flat zoom sliders, the square
// toggles and the add button, the busy chip and the time readout. The player controls are a
// plain first form here; their own screen gives them their full behaviour. The source button
// and the original-view toggle are in source_info.h.
#pragma once

#include "core/model/media_type.h"
#include "core/time/timeline_timecode.h"
#include "ui/common/glyphs.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace mirelo {

// A slider with a 1-pixel track (the active part in the accent, the rest white at 12 %) and a
// flat white thumb, over a range of doubles, with a leading glyph. Its tooltip shows after a
// second of rest.
class FlatSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int tooltipDelayMs = 1000;

    FlatSlider(Glyph glyph, int trackWidth, double minimum, double maximum,
               std::function<void(double)> onChanged, QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows a value (clamped to the range) without calling back.
    void setValue(double value);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // The x of the track's start and its width in the widget: where a press lands.
    QRectF trackRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void moveTo(double x);

    Glyph glyph_;
    int trackWidth_;
    double minimum_;
    double maximum_;
    double value_;
    std::function<void(double)> onChanged_;
    QTimer tipTimer_;
};

// A 28 by 28 square with a bold one-character label; lit in its colour (label and a 1-pixel
// border at 60 %) when active, else a dim label without a border.
class CornerToggle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 28;

    CornerToggle(QString label, QString tip, QRgb colour, std::function<void()> onClick,
                 QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRgb colour_;
    bool active_ = false;
};

// A 28 by 28 square button holding a glyph.
class SquareGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    SquareGlyphButton(Glyph glyph, QString tip, std::function<void()> onClick,
                      QWidget* parent = nullptr);
    QSize sizeHint() const override { return {CornerToggle::side, CornerToggle::side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
};

// A rounded chip with a small spinning ring and a text: work is going on.
class BusyChip : public QWidget {
    Q_OBJECT
public:
    explicit BusyChip(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
};

// The playhead's time as hours, minutes, seconds and frames from the project's start: large
// digits of one width, so that the readout keeps its width while it runs, and dimmer
// separators, centred in a rounded box.
class TimeReadout : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxWidth = 180;
    static constexpr int boxHeight = 42;

    explicit TimeReadout(QWidget* parent = nullptr);
    // `fps` is the project's rate; the readout counts frames at it rounded.
    void setTime(Samples playhead, int sampleRate, double startSeconds, double fps);
    const TimeDisplay& display() const { return display_; }
    QString text() const { return display_.text(); }
    QSize sizeHint() const override { return {boxWidth, boxHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimeDisplay display_;
};

} // namespace mirelo
