/*
 * Opens a card when the pointer enters a target and closes it after a delay. HoverCard filters the
 * events of both target and card, keeps one hover flag for each, and asks a build function for a
 * new card at every opening. buildInfoCard is a ready-made builder: it stacks a title and rows in
 * a HoverCardFrame, whose margins hold the painted shadow. These margins also count in the frame's
 * width and in the position of the card.
 */
#include "ui/common/hover_card.h"

#include "ui/common/look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace mirelo {

namespace {
constexpr QRgb cardGround = 0xFF1F2126;
constexpr qreal cardRadius = 8;
constexpr int paddingX = 12;
constexpr int paddingY = 10;
constexpr int dotSide = 8;
constexpr int dotGap = 6;
constexpr qreal textSize = 11;

// A filled circle in a colour.
class Dot : public QWidget {
public:
    Dot(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        setFixedSize(dotSide, dotSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

// A 1-pixel line across the card between two rows.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), look::white(0.08)); }
};

QLabel* cardLabel(const QString& name, const QColor& colour, QFont::Weight weight,
                  QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(look::font(textSize, weight));
    look::setTextColour(*label, colour);
    // Plain text shows characters such as < and & as they are, where Qt's automatic detection
    // could take a value for markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// `text` cut with an ellipsis to `width` pixels in the label's font.
void setElided(QLabel& label, const QString& text, int width) {
    label.setText(label.fontMetrics().elidedText(text, Qt::ElideRight, std::max(width, 0)));
    // The tooltip holds the full text if it was cut, and is cleared if it fits.
    label.setToolTip(label.text() == text ? QString() : text);
}
} // namespace

HoverCardFrame::HoverCardFrame(QColor border, QWidget* parent) : QWidget(parent), border_(border) {
    setAttribute(Qt::WA_NoSystemBackground);
    setContentsMargins(shadow, shadow, shadow, shadow);
}

void HoverCardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    // A soft shadow: a few widening rings of faint black under the card, offset downwards.
    painter.setPen(Qt::NoPen);
    // The rings overlap, so the shadow is darkest next to the card, where all six layers lie on
    // one another, and fades outwards.
    for (int ring = shadow; ring > 0; --ring) {
        painter.setBrush(look::black(0.05));
        painter.drawRoundedRect(card.adjusted(-ring, -ring + 2, ring, ring + 2), cardRadius + ring,
                                cardRadius + ring);
    }
    // The opaque ground is painted last and hides the part of the rings that lies under the card.
    painter.setBrush(QColor::fromRgba(cardGround));
    painter.setPen(QPen(border_, 1));
    // Half a pixel inwards puts the centre of the 1-pixel border on pixel centres, which keeps its
    // straight edges sharp.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
}

QWidget* buildInfoCard(QWidget* window, const InfoCardLook& look, const QList<InfoRow>& rows) {
    auto* frame = new HoverCardFrame(look.border, window);
    // The look's width includes the padding but not the shadow: with the default 220, 196 pixels
    // remain for content, and a label column of 70 leaves 126 for the value.
    const int inner = look.width - 2 * paddingX;
    auto* column = new QVBoxLayout(frame);
    // Inside the frame's own margins, which keep the room of the shadow.
    column->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(dotGap);
    int titleRoom = inner;
    if (look.dot) {
        titleRow->addWidget(new Dot(*look.dot, frame), 0, Qt::AlignVCenter);
        // A dot takes its side and one gap from the title: 196 becomes 182, the width at which the
        // title is cut.
        titleRoom -= dotSide + dotGap;
    }
    QLabel* title =
        cardLabel(QStringLiteral("cardTitle"), look.titleColour, QFont::DemiBold, frame);
    setElided(*title, look.title, titleRoom);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addSpacing(look.titleGap);

    const int valueRoom = inner - (look.labelWidth > 0 ? look.labelWidth : 0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (look.dividers && i > 0)
            column->addWidget(new Divider(frame));
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, look.rowPadding, 0, look.rowPadding);
        line->setSpacing(0);
        if (look.labelWidth > 0) {
            QLabel* label =
                cardLabel(QStringLiteral("rowLabel"), look.labelColour, QFont::Normal, frame);
            label->setText(rows[i].label);
            label->setFixedWidth(look.labelWidth);
            line->addWidget(label, 0, Qt::AlignTop);
        }
        QLabel* value =
            cardLabel(QStringLiteral("rowValue"), look.valueColour, QFont::Normal, frame);
        if (look.wrapValues) {
            value->setText(rows[i].value);
            value->setWordWrap(true);
        } else {
            setElided(*value, rows[i].value, valueRoom);
        }
        // A fixed width gives a wrapped label a known width to work out its height from. With
        // fitWidth it is merely an upper limit, so short values let the card shrink.
        if (!look.fitWidth)
            value->setFixedWidth(valueRoom);
        else
            value->setMaximumWidth(valueRoom);
        line->addWidget(value, 1, Qt::AlignTop);
        column->addLayout(line);
    }
    // The shadow's room is added on both sides, so a visible card of 220 needs a frame of 232.
    if (!look.fitWidth)
        frame->setFixedWidth(look.width + 2 * HoverCardFrame::shadow);
    return frame;
}

HoverCard::HoverCard(QWidget& target, int gap, Build build, PlaybackClock& clock)
    : QObject(&target), target_(target), gap_(gap), build_(std::move(build)), clock_(clock) {
    target_.setAttribute(Qt::WA_Hover);
    target_.installEventFilter(this);
}

HoverCard::~HoverCard() {
    hideTimer_.reset();
    // The card is a child of the window, not of this object, so it has to be deleted here. If the
    // window has already destroyed it, the QPointer is null and the delete does nothing.
    delete card_.data();
}

// Watches without consuming: events go on to their receiver after the flags are updated.
bool HoverCard::eventFilter(QObject* watched, QEvent* event) {
    const bool enter = event->type() == QEvent::Enter;
    const bool leave = event->type() == QEvent::Leave;
    if (enter || leave) {
        if (watched == &target_) {
            hoveringTarget_ = enter;
            enter ? show() : scheduleHide();
        } else if (watched == card_) {
            hoveringCard_ = enter;
            if (leave)
                scheduleHide();
        }
    } else if (watched == &target_ && event->type() == QEvent::Hide) {
        // A target that is hidden counts as left, so its card does not stay open without it.
        hoveringTarget_ = false;
        scheduleHide();
    }
    return QObject::eventFilter(watched, event);
}

void HoverCard::show() {
    // Coming back from the card to the target finds the card still open and keeps it.
    if (card_)
        return;
    QWidget* window = target_.window();
    card_ = build_(window);
    if (!card_)
        return;
    card_->installEventFilter(this);
    // The size has to be settled before the move, since the clamp below uses the card's width.
    card_->adjustSize();
    // The card's shadow margin sits outside its visible corner.
    const int margin = card_->contentsMargins().left();
    // Taking off the margin aligns the visible corner and not the frame's: for a target whose
    // bottom-left is (100, 50), gap 4 and margin 6, the frame goes to (94, 48) and the visible
    // card starts at (100, 54).
    QPoint corner =
        target_.mapTo(window, QPoint(0, target_.height() + gap_)) - QPoint(margin, margin);
    // Kept inside the window, where a card at the right edge would be cut off.
    corner.setX(std::clamp(corner.x(), 0, std::max(0, window->width() - card_->width())));
    card_->move(corner);
    card_->raise();
    card_->show();
}

void HoverCard::scheduleHide() {
    // The newest leave counts: the card closes once the pointer has been away from both for
    // the whole delay.
    hideTimer_ = clock_.singleShot(closeDelay, [this] {
        hideTimer_.reset();
        // Entering does not cancel a pending hide, so the flags are read when it fires. A pointer
        // that leaves the target and reaches the card after 50 ms has set hoveringCard_ by then,
        // and the card stays.
        if (!hoveringTarget_ && !hoveringCard_)
            close();
    });
}

void HoverCard::close() {
    if (QWidget* card = card_.data()) {
        // Cleared before hiding, so isOpen is false at once and events caused by the hide no
        // longer match card_.
        card_ = nullptr;
        card->hide();
        card->deleteLater();
    }
}

} // namespace mirelo
