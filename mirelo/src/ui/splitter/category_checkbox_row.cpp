/*
 * Maps each category to a label, a short code and a colour, and paints from them a checkbox row
 * with its clip count. The row holds no logic for switching: it paints the checked state it was
 * built with and leaves the tap to the caller's action. A row without clips is dimmed and gets no
 * action.
 */
#include "ui/splitter/category_checkbox_row.h"

#include "ui/common/glyphs.h"
#include "ui/common/look.h"

#include <QPainter>

namespace mirelo {
namespace {

// Colours are 0xAARRGGBB, as QColor::fromRgba reads them. The leading 9E and 61 of the two neutral
// entries make them about 62 % and 38 % opaque.
constexpr CategoryDisplay speechDisplay{"Dialogue", "DX", 0xFFE74C3C};
constexpr CategoryDisplay musicDisplay{"Music", "MX", 0xFF2ECC71};
constexpr CategoryDisplay sfxDisplay{"SFX", "FX", 0xFF3498DB};
constexpr CategoryDisplay unknownDisplay{"Unknown", "?", 0x9EF2F2F3};
constexpr CategoryDisplay othersDisplay{"Others", "\u00B7", 0x61F2F2F3};
constexpr CategoryDisplay videoDisplay{"Video", "V", 0xFF2ECC71};

} // namespace

const CategoryDisplay& categoryDisplay(Category category) {
    // Without a default label, a compiler can warn when a new category is not handled; a value
    // outside the enum falls through to the "Others" entry.
    switch (category) {
    case Category::speech:
        return speechDisplay;
    case Category::music:
        return musicDisplay;
    case Category::sfx:
        return sfxDisplay;
    case Category::unknown:
        return unknownDisplay;
    case Category::others:
        return othersDisplay;
    case Category::video:
        return videoDisplay;
    }
    return othersDisplay;
}

QString clipCountText(int clips) {
    // Only exactly one is singular: "0 clips", "1 clip", "2 clips".
    return QString::number(clips) +
           (clips == 1 ? QStringLiteral(" clip") : QStringLiteral(" clips"));
}

void paintSquareCheck(QPainter& painter, const QRectF& box, bool on) {
    // Keeps the pen, brush and hints set here from leaking into the caller's painting; the
    // caller's opacity still applies.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(look::accent));
        painter.drawRoundedRect(box, 3, 3);
        paintGlyph(painter, Glyph::check, box.adjusted(1, 1, -1, -1), Qt::white);
    } else {
        painter.setPen(QPen(look::white(0.35), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    painter.restore();
}

// A count of zero or less replaces the action with an empty one, matching the dimming in
// paintEvent, which tests the same limit.
CategoryCheckboxRow::CategoryCheckboxRow(Category category, bool checked, bool highlighted,
                                         int clipCount, std::function<void()> onTap,
                                         QWidget* parent)
    : HoverControl(clipCount > 0 ? std::move(onTap) : std::function<void()>{}, parent),
      category_(category), checked_(checked), highlighted_(highlighted), clipCount_(clipCount) {
    const CategoryDisplay& display = categoryDisplay(category);
    setText(QLatin1String(display.label));
    setAccessibleName(QString::fromUtf8(display.label));
}

QSize CategoryCheckboxRow::sizeHint() const {
    return {200, rowHeight};
}

void CategoryCheckboxRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it fades the whole row.
    if (clipCount_ <= 0)
        painter.setOpacity(0.4);
    // The accent fill needs both flags; a highlighted but unchecked row gets the ordinary hover
    // background.
    if (highlighted_ && checked_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look::withOpacity(look::accent, 0.10));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    } else {
        paintHover(painter);
    }
    const CategoryDisplay& display = categoryDisplay(category_);
    const qreal mid = height() / 2.0;
    // Left to right: the box covers x 8 to 24, the colour dot 34 to 42, and the text starts at 50.
    paintSquareCheck(painter, QRectF(8, mid - 8, 16, 16), checked_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(display.color));
    painter.drawEllipse(QRectF(34, mid - 4, 8, 8));

    painter.setFont(look::font(13));
    painter.setPen(look::primaryText());
    // The trailing space is part of the measured width, so it forms the gap before the code drawn
    // next.
    const QString label = QString::fromUtf8(display.label) + u' ';
    const QRect labelRect(50, 0, width() - 50, height());
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, label);
    painter.setPen(look::secondaryText());
    painter.drawText(labelRect.adjusted(painter.fontMetrics().horizontalAdvance(label), 0, 0, 0),
                     Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("\u00B7 ") + QString::fromUtf8(display.code));

    painter.setFont(look::font(12));
    painter.drawText(rect().adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight,
                     clipCountText(clipCount_));
}

} // namespace mirelo
