// How one clip is drawn in its row: a rounded box as long as the clip lasts, a name header when
// the row is tall enough, and a body with the waveform as a filled peak envelope; a white
// outline when selected, a dark outlined look when its metadata is incomplete. Painted straight
// into the row's painter: a row is one widget, never one widget per clip.
#pragma once

#include "ui/timeline/track_row_model.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace mirelo {

// Paints the peaks of one clip as one closed symmetric path with one fill. Its path is rebuilt
// only when the waveform is another list object (a waveform that arrives replaces the clip's
// list) or the area changed size; values changed inside the same list are not looked at.
class WaveformPainter {
public:
    // Envelopes up to this many device pixels are kept as images between frames.
    static constexpr qint64 maxKeptPixels = 1 << 20;

    WaveformPainter(QList<double> waveform, QColor color)
        : waveform_(std::move(waveform)), color_(color) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    // Whether this painter draws something else than `old`.
    bool shouldRepaint(const WaveformPainter& old) const;

    const QPainterPath& path(const QSizeF& size) const;

private:
    QList<double> waveform_;
    QColor color_;
    mutable QSizeF pathSize_;
    mutable std::optional<QPainterPath> path_;
    mutable std::optional<QImage> image_;
};

// A row's painters by clip key, so that scrolling and repainting reuse each clip's path.
class WaveformPainterCache {
public:
    // The painter of that clip: the kept one unless the new one would paint differently.
    const WaveformPainter& painterFor(const QString& key, const QList<double>& waveform,
                                      QColor color);
    // Drops the painters of clips that are no longer built.
    void keepOnly(const QSet<QString>& keys);
    qsizetype size() const { return painters_.size(); }

private:
    QHash<QString, WaveformPainter> painters_;
};

// The clip view's colours by look, for the painter and for tests that read pixels.
struct ClipColours {
    QColor headerBackground;
    QColor headerText;
    QColor bodyBackground;
    QColor waveformFill;
    std::optional<QColor> border;
};
ClipColours clipColours(const track_row::ClipLook& look);

// Paints the clip view with its top-left corner at `origin`; `waveform` draws its body's peaks.
void paintClipView(QPainter& painter, const QPointF& origin, const track_row::ClipLook& look,
                   const WaveformPainter& waveform);

} // namespace mirelo
