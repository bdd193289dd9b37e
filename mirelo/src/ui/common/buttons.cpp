/*
 * Paints the application's buttons by hand on QAbstractButton, which supplies the clicks and the
 * enabled state. Where an action can be replaced, the constructor connects the click once to a
 * lambda that reads the stored callback at click time, so a setter just swaps the callback and
 * enables or disables the widget to match. The onboarding and settings buttons feed a hover
 * animation from enter and leave events and blend colours by its value while painting; the others
 * ask for the pointer's state as they paint. Sizes and drawing count the same paddings and gaps,
 * so a change to one needs the same change in the other.
 */
#include "ui/common/buttons.h"

#include "ui/common/look.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace mirelo {
namespace {

void setPointer(QWidget& widget, bool hand) {
    widget.setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace

// --- TarvoTextButton -----------------------------------------------------------------------

TarvoTextButton::TarvoTextButton(QString text, Action onPressed, TarvoButtonVariant variant,
                                 QWidget* parent)
    : QAbstractButton(parent), variant_(variant) {
    setText(std::move(text));
    setFont(look::font(14, QFont::Light));
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent reads underMouse()
    // and has no other trigger for it.
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_)
            onPressed_();
    });
    setOnPressed(std::move(onPressed));
}

void TarvoTextButton::setVariant(TarvoButtonVariant variant) {
    variant_ = variant;
    update();
}

// The single place that ties the callback to the enabled state: an empty function disables the
// button and takes away the hand cursor, a later one brings them back.
void TarvoTextButton::setOnPressed(Action onPressed) {
    onPressed_ = std::move(onPressed);
    setEnabled(bool(onPressed_));
    setPointer(*this, isEnabled());
}

// Padding of 16 at either side and 12 above and below: a label 60 wide in a font 17 high asks for
// 92 by 41.
QSize TarvoTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * 16, metrics.height() + 2 * 12};
}

void TarvoTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for the rest of this painter's work, so ground, border and label fade
    // together.
    if (!isEnabled())
        painter.setOpacity(0.4);
    // Half a pixel in on each side, so that the one-pixel border lies on whole pixels and is not
    // cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives full round ends, up to a limit of 22: a box 40 high gets 20, while one
    // 60 high gets 22 and keeps a straight piece at its sides.
    const qreal radius = qMin(22.0, box.height() / 2);
    if (variant_ == TarvoButtonVariant::primary) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(look::accent));
    } else {
        painter.setPen(QPen(look::white(0.12), 1));
        painter.setBrush(look::black(0.10));
    }
    painter.drawRoundedRect(box, radius, radius);
    // The press and hover feedback of a text button: a faint white wash.
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        // A press outweighs hovering, since the pointer is normally over the button during both.
        painter.setBrush(look::white(isDown() ? 0.12 : 0.06));
        painter.drawRoundedRect(box, radius, radius);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- OnboardingButton ----------------------------------------------------------------------

struct OnboardingButton::Metrics {
    // The padding lies between the edge of the ground and the row of parts; glowRoom comes on top
    // of it, outside the ground.
    int padX, padY;
    qreal radius;
    int iconSize;
    QFont font;
};

namespace {
// Room around a primary button for its glow; the others keep the same room so that rows of
// mixed buttons line up.
constexpr int glowRoom = 6;
// Between a glyph and the label, on either side.
constexpr int partGap = 8;
} // namespace

OnboardingButton::OnboardingButton(QString label, Action onTap, OnboardingButtonVariant variant,
                                   Glyphs glyphs, QWidget* parent)
    : QAbstractButton(parent), variant_(variant), glyphs_(glyphs), hover_(*this, 180) {
    setText(std::move(label));
    // The variant has no setter, so the font set here stays equal to the one that metrics() gives
    // for measuring and painting.
    setFont(metrics().font);
    setMouseTracking(true);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
    setOnTap(std::move(onTap));
}

OnboardingButton::Metrics OnboardingButton::metrics() const {
    switch (variant_) {
    case OnboardingButtonVariant::primary:
        return {20, 10, 8, 14, look::font(13, QFont::Medium, 0.005)};
    case OnboardingButtonVariant::ghost:
        return {20, 10, 8, 14, look::font(13, QFont::Medium)};
    case OnboardingButtonVariant::back:
        return {14, 7, 7, 12, look::font(12, QFont::Medium)};
    }
    // Reached just for a value outside the enumeration, which then gets the measures of the ghost.
    return {20, 10, 8, 14, look::font(13, QFont::Medium)};
}

// When the enabled state changes, setEnabled calls changeEvent before it returns, and that uses
// hover_. The constructor may therefore call this in its body, where the members already exist,
// but not earlier.
void OnboardingButton::setOnTap(Action onTap) {
    onTap_ = std::move(onTap);
    setEnabled(bool(onTap_));
    setPointer(*this, isEnabled());
    update();
}

// Example for a primary button with a leading glyph, a label 60 wide and a font 16 high: the row
// is 60 + 14 + 8 = 82, the width 82 + 40 + 12 = 134 and the height 16 + 20 + 12 = 48.
QSize OnboardingButton::sizeHint() const {
    const Metrics m = metrics();
    const QFontMetrics fm(m.font);
    int width = fm.horizontalAdvance(text());
    if (glyphs_.leading)
        width += m.iconSize + partGap;
    if (glyphs_.trailing)
        width += m.iconSize + partGap;
    const int height = qMax(fm.height(), m.iconSize);
    return {width + 2 * m.padX + 2 * glowRoom, height + 2 * m.padY + 2 * glowRoom};
}

// Enter, leave and enabled changes can report the same state twice; the animation gets a new
// target just when the flag really turns.
void OnboardingButton::setHovered(bool hovered) {
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    hover_.setTarget(hovered);
}

void OnboardingButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void OnboardingButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void OnboardingButton::changeEvent(QEvent* event) {
    // A disabled widget gets no enter or leave events: keep the flag true to the pointer.
    if (event->type() == QEvent::EnabledChange)
        setHovered(underMouse());
    QAbstractButton::changeEvent(event);
}

// Paints from back to front: glow, ground with border, light line, then glyphs and label. The
// hover value t is 0 at rest and 1 when fully hovered; a disabled button ignores it, although the
// flag behind it is still kept.
void OnboardingButton::paintEvent(QPaintEvent*) {
    const Metrics m = metrics();
    const qreal t = hover_.value();
    const bool enabled = isEnabled();
    const bool primary = variant_ == OnboardingButtonVariant::primary;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect()).adjusted(glowRoom, glowRoom, -glowRoom, -glowRoom);
    if (primary && enabled)
        box.translate(0, -1.0 * t); // the lift under the pointer

    // A border left transparent means no outline: its alpha decides below on both the pen and the
    // inset.
    QColor ground, border = Qt::transparent, ink;
    if (primary) {
        ground = enabled ? look::mix(QColor::fromRgba(look::accent),
                                     QColor::fromRgba(look::accentHover), t)
                         : look::withOpacity(look::accent, 0.35);
        ink = enabled ? QColor(Qt::white) : look::disabledText();
    } else {
        ground = enabled ? look::white(0.03 * t) : QColor(Qt::transparent);
        border = enabled ? look::mix(look::white(0.08), look::white(0.14), t) : look::white(0.08);
        ink = enabled ? look::mix(look::secondaryText(), look::primaryText(), t)
                      : look::disabledText();
    }

    if (primary && enabled) {
        // The glow: accent layers widening below the button, stronger under the pointer.
        const qreal strength = 0.14 + 0.10 * t;
        // The reach must stay within glowRoom. Fully hovered, the widest layer grows by 5 and sits
        // 2 lower, while the box is lifted by 1: 5 + 2 - 1 = 6 below, exactly the room there is.
        // Raise glowRoom along with any of these numbers.
        const qreal spread = 3 + 2 * t;
        painter.setPen(Qt::NoPen);
        // From the widest and faintest layer to the narrowest and strongest. At rest they grow by
        // 3, 2 and 1 with strengths of about 0.05, 0.07 and 0.14, and since they overlap, the glow
        // thickens towards the button.
        for (int i = 3; i >= 1; --i) {
            const qreal grow = spread * i / 3.0;
            painter.setBrush(look::withOpacity(look::accent, strength / i));
            // The radius grows with the layer, which keeps its corners parallel to those of the
            // button.
            painter.drawRoundedRect(box.adjusted(-grow, -grow + 2, grow, grow + 2), m.radius + grow,
                                    m.radius + grow);
        }
    }

    painter.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(ground);
    // With an outline the shape moves in by half a pen width so that the line stays sharp and
    // inside the box; without one the ground fills the box.
    const QRectF edge = border.alpha() ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box;
    painter.drawRoundedRect(edge, m.radius, m.radius);

    if (primary && enabled) {
        // A one-pixel light line along the top edge, inside the corners.
        painter.setPen(QPen(look::white(0.25), 1));
        painter.drawLine(QPointF(box.left() + m.radius, box.top() + 0.5),
                         QPointF(box.right() - m.radius, box.top() + 0.5));
    }

    // The row of parts, centred.
    const QFontMetrics fm(m.font);
    const int textWidth = fm.horizontalAdvance(text());
    qreal rowWidth = textWidth;
    if (glyphs_.leading)
        rowWidth += m.iconSize + partGap;
    if (glyphs_.trailing)
        rowWidth += m.iconSize + partGap;
    // The row is centred in the actual width, which a layout may have made larger than the hint.
    // With a leading glyph and a label 60 wide the row is 82: the glyph starts 41 left of the
    // centre and the label 19 left of it.
    qreal x = box.center().x() - rowWidth / 2;
    const qreal centreY = box.center().y();
    // Draws at x and then moves x past the glyph and one gap, so the calls must follow the order
    // from left to right.
    const auto icon = [&](Glyph glyph) {
        paintGlyph(painter, glyph, QRectF(x, centreY - m.iconSize / 2.0, m.iconSize, m.iconSize),
                   ink);
        x += m.iconSize + partGap;
    };
    if (glyphs_.leading)
        icon(*glyphs_.leading);
    painter.setPen(ink);
    painter.setFont(m.font);
    // The spare pixel keeps the last letter from being clipped when the drawn text is a fraction
    // wider than its whole-number measure.
    painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter, text());
    x += textWidth + partGap;
    if (glyphs_.trailing)
        icon(*glyphs_.trailing);
}

// --- SettingsBarButton ---------------------------------------------------------------------

namespace {
constexpr int settingsIcon = 14;
constexpr int settingsGap = 6;
} // namespace

// The opener is set once and does not touch the enabled state, so without one the button still
// looks and hovers as usual.
SettingsBarButton::SettingsBarButton(bool isFromAAF, Opener opener, QWidget* parent)
    : QAbstractButton(parent), isFromAAF_(isFromAAF), opener_(std::move(opener)),
      hover_(*this, 150) {
    setText(QStringLiteral("Settings"));
    setFont(look::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (opener_)
            opener_(*this, isFromAAF_);
    });
}

// Padding of 12 at the sides and 8 above and below: a label 50 wide and 15 high gives 12 + 14 + 6
// + 50 + 12 = 94 by 31.
QSize SettingsBarButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {12 + settingsIcon + settingsGap + fm.horizontalAdvance(text()) + 12,
            qMax(fm.height(), settingsIcon) + 2 * 8};
}

void SettingsBarButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    hover_.setTarget(true);
    QAbstractButton::enterEvent(event);
}

void SettingsBarButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    hover_.setTarget(false);
    QAbstractButton::leaveEvent(event);
}

void SettingsBarButton::paintEvent(QPaintEvent*) {
    const qreal t = hover_.value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Hovering turns the outline from faint white to the accent and brightens gear and label; the
    // ground stays the same.
    painter.setPen(QPen(look::mix(look::white(0.08), QColor::fromRgba(look::accent), t), 1));
    painter.setBrush(QColor::fromRgba(look::dialogGround));
    painter.drawRoundedRect(box, 8, 8);

    const QColor ink = look::mix(look::secondaryText(), look::primaryText(), t);
    const QFontMetrics fm(font());
    const qreal rowWidth = settingsIcon + settingsGap + fm.horizontalAdvance(text());
    const qreal x = box.center().x() - rowWidth / 2;
    paintGlyph(painter, Glyph::gear,
               QRectF(x, box.center().y() - settingsIcon / 2.0, settingsIcon, settingsIcon), ink);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(x + settingsIcon + settingsGap, box.top(),
                            fm.horizontalAdvance(text()) + 1, box.height()),
                     Qt::AlignVCenter, text());
}

// --- SmallCheckbox -------------------------------------------------------------------------

namespace {
constexpr int switchHeight = 22;
constexpr int switchWidth = 38;
// Free space around the knob, which leaves it a diameter of 22 - 2 * 3 = 16.
constexpr int knobInset = 3;
} // namespace

SmallCheckbox::SmallCheckbox(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QAbstractButton(parent), value_(value) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click offers the opposite value but leaves value_ alone: the switch moves when the owner
    // calls setValue, and an owner that refuses the change just does not call it.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onChanged_)
            onChanged_(!value_);
    });
    setOnChanged(std::move(onChanged));
}

// Does not call onChanged_, so an owner can set the value from inside that callback without a
// loop.
void SmallCheckbox::setValue(bool value) {
    if (value_ == value)
        return;
    value_ = value;
    update();
}

void SmallCheckbox::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
    setEnabled(bool(onChanged_));
    setPointer(*this, isEnabled());
}

QSize SmallCheckbox::sizeHint() const {
    return {switchWidth, switchHeight};
}

void SmallCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    // Keeps its fixed size in the middle even if the widget is given more room.
    const QRectF track((width() - switchWidth) / 2.0, (height() - switchHeight) / 2.0, switchWidth,
                       switchHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(value_ ? QColor::fromRgba(look::accent) : look::tarvoTextBackground());
    painter.drawRoundedRect(track, switchHeight / 2.0, switchHeight / 2.0);
    const qreal knob = switchHeight - 2 * knobInset;
    // Measured from the track's left edge, the knob starts at 3 when off and at 38 - 3 - 16 = 19
    // when on.
    const qreal knobX = value_ ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setBrush(value_ ? QColor(Qt::white) : look::white(0.70));
    painter.drawEllipse(QRectF(knobX, track.top() + knobInset, knob, knob));
}

GlyphButton::GlyphButton(Glyph glyph, int side, int glyphSide, QString tooltip, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), glyphSide_(glyphSide) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as its name for screen readers.
    setAccessibleName(tooltip);
    setFixedSize(side, side);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (underMouse())
        look::paintHoverGround(painter, QRectF(rect()));
    // One inset serves both directions because the widget is square: a side of 28 with a glyph of
    // 16 leaves 6 all round.
    const qreal inset = (width() - glyphSide_) / 2.0;
    paintGlyph(painter, glyph_, QRectF(rect()).adjusted(inset, inset, -inset, -inset),
               underMouse() ? look::primaryText() : look::secondaryText());
}

} // namespace mirelo
