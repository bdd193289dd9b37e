/*
 * Draws a clip in layers: body and header fills inside a rounded clip path, then the waveform or a
 * NO DATA label, then the outlines. WaveformPainter caches in two steps, the envelope path for one
 * area size and an image of that path filled. paint() calls path() first, because path() drops the
 * image whenever it rebuilds the envelope. The cache keeps one painter per clip key and replaces
 * it, path and image included, when the waveform list or the colour differs.
 */
#include "ui/timeline/clip_painter.h"

#include "ui/common/look.h"

#include <QImage>

#include <cmath>

namespace mirelo {

using track_row::ClipLook;

void WaveformPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPainterPath& envelope = path(size);
    if (envelope.isEmpty())
        return;
    // Filling an anti-aliased envelope costs far more than copying its pixels, so the fill is
    // kept as an image and repeated frames copy it; an envelope too large to keep is filled.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional edge still gets a pixel: a width of 100.4 at ratio 1.5 is
    // 150.6, so the image is 151 wide.
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    // Widened before multiplying so that a very long clip cannot overflow int. An area of 20000 by
    // 60 pixels is 1,200,000, above the limit of 1,048,576, and is filled directly.
    if (qint64(pixels.width()) * pixels.height() > maxKeptPixels) {
        painter.fillPath(envelope, color_);
        return;
    }
    // The ratio is checked as well, since a move to another screen can change it while the logical
    // size stays the same.
    if (!image_ || image_->size() != pixels || image_->devicePixelRatio() != ratio) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, so it is cleared before the envelope is drawn on
        // it.
        image.fill(Qt::transparent);
        QPainter fill(&image);
        fill.setRenderHint(QPainter::Antialiasing);
        fill.fillPath(envelope, color_);
        fill.end();
        image_ = std::move(image);
    }
    painter.drawImage(QPointF(0, 0), *image_);
}

// Compares the lists by shared storage, not by value, so the check costs the same for a waveform
// of any length.
bool WaveformPainter::shouldRepaint(const WaveformPainter& old) const {
    return !waveform_.isSharedWith(old.waveform_) || color_ != old.color_;
}

const QPainterPath& WaveformPainter::path(const QSizeF& size) const {
    if (!path_ || pathSize_ != size) {
        path_ = track_row::waveformPath(waveform_, size.width(), size.height());
        pathSize_ = size;
        image_.reset();
    }
    return *path_;
}

// The reference points into the hash, so use it before the next painterFor() or keepOnly() call,
// which may move or erase the entry.
const WaveformPainter&
WaveformPainterCache::painterFor(const QString& key, const QList<double>& waveform, QColor color) {
    WaveformPainter next(waveform, color);
    auto it = painters_.find(key);
    if (it == painters_.end())
        return *painters_.insert(key, std::move(next));
    if (next.shouldRepaint(*it))
        *it = std::move(next);
    return *it;
}

void WaveformPainterCache::keepOnly(const QSet<QString>& keys) {
    for (auto it = painters_.begin(); it != painters_.end();)
        it = keys.contains(it.key()) ? std::next(it) : painters_.erase(it);
}

ClipColours clipColours(const ClipLook& look) {
    const auto withAlpha = [&look](int alpha) {
        QColor colour = look.color;
        colour.setAlpha(alpha);
        return colour;
    };
    // Only incomplete clips get a border. Their own colour moves to that border and, at alpha 102
    // of 255 (40%), to the waveform.
    if (look.isIncomplete)
        return {QColor::fromRgba(0xFF333539), QColor::fromRgba(0x9EF2F2F3),
                QColor::fromRgba(0xFF2A2A2A), withAlpha(102), look.color};
    return {withAlpha(180), Qt::white, withAlpha(120), QColor::fromRgba(0xB3FFFFFF), std::nullopt};
}

void paintClipView(QPainter& painter, const QPointF& origin, const ClipLook& look,
                   const WaveformPainter& waveform) {
    const track_row::ClipGeometry geometry =
        track_row::clipGeometry(look.durationSamples, look.pixelsPerSample, look.trackHeight);
    const ClipColours colours = clipColours(look);
    const QRectF box(origin, QSizeF(geometry.width, geometry.height));
    const double radius = track_row::clipCornerRadius;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.setClipPath(shape);
    const QRectF body = box.adjusted(0, geometry.headerHeight, 0, 0);
    painter.fillRect(body, colours.bodyBackground);
    if (geometry.headerHeight > 0) {
        const QRectF header(box.topLeft(), QSizeF(box.width(), geometry.headerHeight));
        painter.fillRect(header, colours.headerBackground);
        const QRectF text = header.adjusted(4, 0, -4, 0);
        // The 4 pixel margins use up a clip 8 pixels wide or less, which then gets no name.
        if (text.width() > 0) {
            painter.setFont(look::font(10, QFont::Bold));
            painter.setPen(colours.headerText);
            painter.drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                painter.fontMetrics().elidedText(look.name, Qt::ElideRight, int(text.width())));
        }
    }
    const QSizeF area(geometry.width, geometry.waveformHeight);
    if (!look.waveform.isEmpty()) {
        // The waveform painter draws from (0, 0), so the origin is moved to the body's corner and
        // back again.
        painter.translate(body.topLeft());
        waveform.paint(painter, area);
        painter.translate(-body.topLeft());
    } else if (geometry.width > track_row::noDataMinWidth) {
        painter.setFont(look::font(9));
        painter.setPen(QColor::fromRgba(0xB3FFFFFF));
        painter.drawText(QRectF(body.topLeft(), area), Qt::AlignCenter, QStringLiteral("NO DATA"));
    }
    painter.setClipping(false);
    // Outlines sit inside the box so that the rounded clip does not halve them.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    // Without this a brush left in the caller's painter would fill the outline's inside and cover
    // the waveform.
    painter.setBrush(Qt::NoBrush);
    if (colours.border) {
        painter.setPen(QPen(*colours.border, 1));
        painter.drawRoundedRect(inner, radius, radius);
    }
    // Drawn last and on the same rectangle, so white covers the coloured border of an incomplete
    // clip.
    if (look.isSelected) {
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRoundedRect(inner, radius, radius);
    }
    painter.restore();
}

} // namespace mirelo
