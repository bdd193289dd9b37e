// The application's look, shared by every screen: grounds, the accent, text shades, the dialog
// panel and the point sizes of its fonts. Values in one place so that screens agree.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;
class QWidget;

namespace mirelo::look {

inline constexpr QRgb dialogGround = 0xFF25282E; // dialogs, the theme's seed
inline constexpr QRgb pageGround = 0xFF1B1D21;   // full-window pages
inline constexpr QRgb accent = 0xFFFF4402;
inline constexpr QRgb accentHover = 0xFFFF5419;
inline constexpr QRgb lightText = 0xFFF2F2F3;
// States of a run's steps and cards: failed, done; the panel the steps are shown on.
inline constexpr QRgb errorRed = 0xFFE5484D;
inline constexpr QRgb successGreen = 0xFF30A46C;
inline constexpr QRgb runPanelGround = 0xFF2A2B30;
// Something wants the user's attention but nothing failed: a missing folder or file, clips that
// go nowhere, missing metadata, an empty bucket.
inline constexpr QRgb warningAmber = 0xFFE0A53F;

// `rgb` with its alpha set to `opacity` (0..1).
QColor withOpacity(QRgb rgb, qreal opacity);
inline QColor white(qreal opacity) {
    return withOpacity(0xFFFFFFFF, opacity);
}
inline QColor black(qreal opacity) {
    return withOpacity(0xFF000000, opacity);
}
// Light text at full strength, dimmed for secondary text and for disabled text.
inline QColor primaryText() {
    return QColor::fromRgba(lightText);
}
inline QColor secondaryText() {
    return withOpacity(lightText, 0.62);
}
inline QColor disabledText() {
    return withOpacity(lightText, 0.38);
}

// The colour `t` of the way from `from` to `to` (0..1), for animated changes of look.
QColor mix(const QColor& from, const QColor& to, qreal t);

// A label of `text` in `font` and `colour`.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour,
                  QWidget* parent = nullptr);

// Sets the colour of a label's (or any widget's) text.
void setTextColour(QWidget& widget, const QColor& colour);

// The track of an off switch and the ground of some toolbar controls.
QColor tarvoTextBackground();

// The faint ground of a control under the pointer.
void paintHoverGround(QPainter& painter, const QRectF& rect, qreal opacity = 0.06,
                      qreal radius = 6);
// The rounded box that groups content on a dialog: a dark ground with a thin light edge.
void paintContentBox(QPainter& painter, const QRectF& rect);

// The style sheet of a scroll area on a dark page: transparent ground and a thin rounded bar
// without arrow buttons.
QString thinScrollAreaStyle();

// The application's typeface. Sizes throughout the look are logical pixels, as the window's
// sizes are (a "13 point" label is 13 pixels high at a scale of 1); letter spacing in em.
QFont font(qreal size, QFont::Weight weight = QFont::Normal, qreal letterSpacingEm = 0);
// A face whose digits all have one width (DejaVu Sans Mono), for times that run in place.
QFont tabularFont(qreal size, QFont::Weight weight = QFont::Normal);

} // namespace mirelo::look

namespace mirelo {

// The shared dialog panel: the dialog ground with corners of radius 4.
struct TarvoDialogUtil {
    static constexpr qreal cornerRadius = 4;
    static QColor colour() { return QColor::fromRgba(look::dialogGround); }
    // Paints the panel into `rect`.
    static void paintDecoration(QPainter& painter, const QRectF& rect);
};

} // namespace mirelo
