/*
 * Runs a clickable card whose look follows from a few flags: enabled, busy, hovered and whether it
 * has an action. Setters and pointer events change a flag and then call refresh(), which derives
 * the cursor, the dimming and the active state. A change of the active state sets the target of
 * `activation_`, whose callback moves the content through placeContent(), while paintEvent() reads
 * the same progress for the frame and chevron. A click needs a press and a release that both find
 * the card tappable.
 */
#include "ui/common/onboarding_card.h"

#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace mirelo {
namespace {

constexpr int padding = 16;
constexpr int chevronSize = 16;
constexpr qreal cornerRadius = 12;

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    look::setTextColour(*made, colour);
    return made;
}

} // namespace

OnboardingCard::OnboardingCard(Glyph icon, QString title, QString description, Action onTap,
                               bool enabled, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), enabled_(enabled),
      activation_(*this, 250, [this] { placeContent(); }) {
    setAttribute(Qt::WA_Hover);
    iconBox_ = new IconBox(icon, this);
    title_ = label(title, look::font(13.5, QFont::DemiBold), look::primaryText(), this);
    // Created empty because setDescription() below writes through this label and also records the
    // plain text.
    description_ = label(QString(), look::font(11.5), look::secondaryText(), this);
    description_->setTextFormat(Qt::RichText);
    description_->setWordWrap(true);
    setDescription(description);
    busySlot_ = new QWidget(this);
    // The same size as the icon box, so the texts don't shift when one replaces the other.
    busySlot_->setFixedSize(IconBox::side, IconBox::side);
    auto* ringRow = new QHBoxLayout(busySlot_);
    ringRow->setContentsMargins(0, 0, 0, 0);
    ringRow->addWidget(new ProgressRing(20, busySlot_), 0, Qt::AlignCenter);
    busySlot_->hide();

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(title_);
    texts->addWidget(description_);
    row_ = new QHBoxLayout(this);
    row_->setSpacing(16);
    row_->addWidget(iconBox_, 0, Qt::AlignVCenter);
    // The ring sits in the icon box's place while it is hidden.
    row_->addWidget(busySlot_, 0, Qt::AlignVCenter);
    row_->addLayout(texts, 1);
    // Room for the chevron, which is painted.
    row_->addSpacing(chevronSize);

    // Both calls need the widgets and the row built above: placeContent() sets the margins of
    // `row_`, and refresh() may reach `iconBox_`.
    placeContent();
    refresh();
}

void OnboardingCard::setOnTap(Action onTap) {
    onTap_ = std::move(onTap);
    refresh();
}

void OnboardingCard::setCardEnabled(bool enabled) {
    enabled_ = enabled;
    refresh();
}

// Rich text is used only for the line height, so the description is escaped and characters such as
// "<" show as typed. The unescaped text is kept for description().
void OnboardingCard::setDescription(const QString& description) {
    descriptionText_ = description;
    description_->setText(QStringLiteral("<div style=\"line-height:145%\">%1</div>")
                              .arg(description.toHtmlEscaped()));
}

void OnboardingCard::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    iconBox_->setVisible(!busy);
    busySlot_->setVisible(busy);
    // `hovered_` is left alone, so a card that turns busy under the pointer loses its highlight
    // and gets it back when the work ends.
    refresh();
}

// The width is fixed at 36 + 16 + 120 + 16 + 32 = 220 pixels, leaving 120 for the texts whatever
// their length; the height still comes from the layout.
QSize OnboardingCard::minimumSizeHint() const {
    return {IconBox::side + 16 + 120 + chevronSize + 2 * padding,
            QWidget::minimumSizeHint().height()};
}

void OnboardingCard::refresh() {
    setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (enabled_) {
        // Setting a null effect deletes the installed one. The test below avoids making a new
        // effect at each refresh while the card stays disabled.
        setGraphicsEffect(nullptr);
    } else if (!graphicsEffect()) {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.4);
        setGraphicsEffect(dim);
    }
    const bool active = hovered_ && tappable();
    // Only a real change restarts the highlight and the animation, since refresh() also runs for
    // changes that leave the active state as it was.
    if (active != active_) {
        active_ = active;
        iconBox_->setHighlighted(active);
        activation_.setTarget(active);
    }
    update();
}

void OnboardingCard::placeContent() {
    const qreal t = activation_.value();
    // The top and bottom margins always add up to 35, so the layout's height stays constant.
    // Halfway, 1.5 rounds to a lift of 2, giving 17 above and 18 below.
    const int lift = qRound(rise * t);
    // The card keeps `rise` pixels above it for the lift, so that rising moves nothing around.
    row_->setContentsMargins(padding, padding + rise - lift, padding, padding + lift);
}

void OnboardingCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    refresh();
    QWidget::enterEvent(event);
}

void OnboardingCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    refresh();
    QWidget::leaveEvent(event);
}

void OnboardingCard::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && tappable();
    QWidget::mousePressEvent(event);
}

void OnboardingCard::mouseReleaseEvent(QMouseEvent* event) {
    // tappable() is asked again because the card may have become busy or disabled since the press;
    // letting go outside the card cancels the tap.
    const bool tap = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint()) && tappable();
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
    // Runs last, with the press already cleared, so no member is used after the action returns.
    if (tap)
        onTap_();
}

void OnboardingCard::paintEvent(QPaintEvent*) {
    const qreal t = activation_.value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a height of 80 the frame is 76 high and runs from 3.5 to 79.5 at rest, and from 0.5 to
    // 76.5 when fully raised. The halves keep the one-pixel edge sharp.
    const QRectF card = QRectF(0.5, 0.5 + rise * (1 - t), width() - 1.0, height() - 1.0 - rise);
    painter.setPen(QPen(look::mix(look::white(0.08), look::white(0.14), t), 1));
    painter.setBrush(look::mix(look::white(0.03), look::white(0.06), t));
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
    // Placed from the frame, not the widget, so the chevron rises with it.
    const QRectF chevron(card.right() - padding - chevronSize,
                         card.center().y() - chevronSize / 2.0, chevronSize, chevronSize);
    paintGlyph(painter, Glyph::chevronRight, chevron,
               look::mix(look::disabledText(), look::secondaryText(), t));
}

} // namespace mirelo
