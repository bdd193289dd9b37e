/*
 * Shows the progress of an import run as a card of fixed width: a header, a group card summing up
 * the run, one strip per step when expanded, and a footer. Nothing is updated in place: setSteps
 * and setExpanded store the new value and call rebuild, which replaces the whole content with
 * widgets made from steps_ and config_. The badges, colours and texts are derived from the steps
 * during that build. A tap on the group card only calls the configured action; the strips appear
 * or vanish when setExpanded is called.
 */
#include "ui/import/import_steps_panel.h"

#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace mirelo {

namespace {

QColor red() {
    return QColor::fromRgba(look::errorRed);
}
QColor green() {
    return QColor::fromRgba(look::successGreen);
}
QColor accent() {
    return QColor::fromRgba(look::accent);
}

// The switch has no default, so a compiler can warn about a state left out; the last return covers
// a value outside the enumeration.
QColor colourOf(RunCardState state) {
    switch (state) {
    case RunCardState::failed:
        return red();
    case RunCardState::completed:
        return green();
    case RunCardState::active:
        return accent();
    }
    return accent();
}

// The badge of a step: its colour, and whether its ground is tinted with it.
QColor colourOf(StepDisplayState state) {
    switch (state) {
    case StepDisplayState::error:
        return red();
    case StepDisplayState::processing:
        return accent();
    // Skipped and queued steps take greys instead of a signal colour, the skipped one being the
    // fainter.
    case StepDisplayState::skipped:
        return look::white(0.5);
    case StepDisplayState::done:
        return green();
    case StepDisplayState::queued:
        return look::white(0.7);
    }
    return look::white(0.7);
}

// Without a parent the label belongs to nobody until a layout with a parent widget takes it in.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, const char* name,
              QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    look::setTextColour(*l, colour);
    l->setObjectName(QLatin1String(name));
    return l;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    // A plain widget paints its palette's Window colour only with this switched on; without it the
    // line would be invisible.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, look::white(0.08));
    line->setPalette(p);
    return line;
}

// A rounded label on a faint tint of its colour.
class Pill : public QWidget {
public:
    Pill(QString text, QColor colour, QColor tint, const char* name)
        : text_(std::move(text)), colour_(colour), tint_(tint) {
        setObjectName(QLatin1String(name));
        setAccessibleName(text_);
        setFont(look::font(11, QFont::DemiBold));
        // Fixed in both directions, so a layout gives the pill exactly its sizeHint and never
        // stretches it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        // Ten pixels on the left and right, four above and below: a text 40 wide in a font 14 high
        // gives a pill of 60 by 22.
        return {m.horizontalAdvance(text_) + 20, m.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel border on whole pixels inside the widget; at
        // the edge itself half of it would be clipped. A pill of 60 by 22 gets a box of 59 by 21,
        // and a radius of 10.5 makes its ends half circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor(colour_.red(), colour_.green(), colour_.blue(), 90), 1));
        painter.setBrush(tint_);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(colour_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor colour_;
    QColor tint_;
};

QColor tintOf(const QColor& colour, qreal opacity) {
    return look::withOpacity(colour.rgba(), opacity);
}

// A circle in a colour holding a glyph, a number or (as a child) a spinner.
class RoundMark : public QWidget {
public:
    enum class Fill { tinted, outline };
    // A glyph wins over a number when both are given, and with neither the circle stays empty. The
    // number is also the accessible name, which is therefore empty for a glyph mark.
    RoundMark(int side, QColor colour, Fill fill, std::optional<Glyph> glyph, QString number,
              const char* name)
        : colour_(colour), fill_(fill), glyph_(glyph), number_(std::move(number)) {
        setObjectName(QLatin1String(name));
        setAccessibleName(number_);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One pixel of inset leaves room for the outer half, 0.7, of the 1.4 wide outline. A mark
        // with side 30 gets a circle 28 across.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(colour_, 1.4));
        painter.setBrush(fill_ == Fill::tinted ? tintOf(colour_, 0.18) : QColor(Qt::transparent));
        painter.drawEllipse(box);
        if (glyph_) {
            // Keeps the glyph clear of the outline: a circle 28 across has an inset of 6.16 on
            // each side, leaving about 15.7 for the glyph.
            const qreal inset = box.width() * 0.22;
            paintGlyph(painter, *glyph_, box.adjusted(inset, inset, -inset, -inset), colour_);
        } else if (!number_.isEmpty()) {
            painter.setPen(colour_);
            painter.setFont(look::font(box.height() * 0.5, QFont::Bold));
            painter.drawText(box, Qt::AlignCenter, number_);
        }
    }

private:
    QColor colour_;
    Fill fill_;
    std::optional<Glyph> glyph_;
    QString number_;
};

// A spinner centred in a round mark.
QWidget* spinnerMark(int side, const QColor& colour, const char* name) {
    auto* mark = new RoundMark(side, colour, RoundMark::Fill::tinted, std::nullopt, {}, name);
    auto* ring = new ProgressRing(side - 8, mark);
    ring->move(4, 4);
    return mark;
}

// The group card: tapping anywhere on it calls its action.
class GroupCard : public QFrame {
public:
    // An empty action is allowed: the card then ignores taps, though it still shows the pointing
    // hand.
    GroupCard(QColor colour, std::function<void()> onTap)
        : colour_(colour), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("groupCard"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(tintOf(colour_, 0.55), 1));
        painter.setBrush(tintOf(colour_, 0.10));
        painter.drawRoundedRect(box, 8, 8);
    }
    // Acts on release, so dragging off the card before letting go cancels the tap. Child widgets
    // that ignore the mouse pass the event up with its position mapped to the card. The action may
    // lead to a rebuild that discards this very card, which works because rebuild deletes it later
    // and not during the call.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap_)
            onTap_();
    }

private:
    QColor colour_;
    std::function<void()> onTap_;
};

// A step's strip.
class StepStrip : public QFrame {
public:
    StepStrip() { setObjectName(QStringLiteral("stepRow")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With no outline to fit in, the strip can fill the full rectangle without the half-pixel
        // inset used for the bordered shapes.
        painter.setPen(Qt::NoPen);
        painter.setBrush(look::white(0.04));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

ImportStepsPanel::ImportStepsPanel(ImportStepsPanelConfig config, QWidget* parent)
    : QFrame(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("importStepsPanel"));
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    // Ties the panel's size to its layout's size hint, so it grows and shrinks with the content at
    // each rebuild.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Has to come after the layout is set, since rebuild adds the content to it. The first build
    // shows the panel with the steps it holds from the start.
    rebuild();
}

void ImportStepsPanel::setSteps(RunSteps steps) {
    steps_ = std::move(steps);
    rebuild();
}

// The flag is kept in the config, where the arrow and the strips read it, so a later setSteps
// keeps the panel open or closed.
void ImportStepsPanel::setExpanded(bool expanded) {
    config_.expanded = expanded;
    rebuild();
}

void ImportStepsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::white(0.08), 1));
    painter.setBrush(QColor::fromRgba(look::runPanelGround));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void ImportStepsPanel::rebuild() {
    // The old content may hold the button whose press led here: it goes on the next turn.
    if (content_) {
        content_->hide();
        // Taking the parent away also removes the old content from the layout at once, so its
        // height is not counted together with the new content's. From here on only the deferred
        // delete frees it.
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    auto* content = new QWidget;
    // The panel's width less both margins. A fixed width gives the wrapped step texts a definite
    // line length, from which their height follows.
    content->setFixedWidth(panelWidth - 2 * margin);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildHeader());
    column->addWidget(divider());
    column->addWidget(buildGroupCard());
    if (config_.expanded) {
        auto* rows = new QVBoxLayout;
        rows->setContentsMargins(16, 0, 0, 0);
        rows->setSpacing(8);
        for (const ImportProcessState& step : steps_)
            rows->addWidget(buildStepRow(step));
        column->addLayout(rows);
    }
    column->addWidget(divider());
    column->addWidget(buildFooter());
    // The layout makes the panel the parent of the new content, which owns everything built above.
    layout()->addWidget(content);
    content_ = content;
}

QWidget* ImportStepsPanel::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(
        label(config_.title, look::font(18, QFont::Bold), look::primaryText(), "panelTitle"));
    row->addStretch();
    if (config_.onClose) {
        auto* close = new GlyphButton(Glyph::cross, 28, 14, QStringLiteral("Close"));
        close->setObjectName(QStringLiteral("closeButton"));
        // The button is also the connection's context, so the connection ends with it. The lambda
        // holds its own copy of the action and does not refer to the panel.
        QObject::connect(close, &QAbstractButton::clicked, close,
                         [onClose = config_.onClose] { onClose(); });
        row->addWidget(close);
    } else {
        // An empty square of the close button's size, so the header is laid out the same with and
        // without the button.
        auto* space = new QWidget;
        space->setFixedSize(28, 28);
        row->addWidget(space);
    }
    return header;
}

// Two readings of the steps are used: the card state gives the colour and the pill's text, the run
// badge chooses the mark on the left. Both come from the same steps_, so they describe the same
// moment.
QWidget* ImportStepsPanel::buildGroupCard() {
    const RunCardState state = runCardStateOf(steps_);
    const QColor colour = colourOf(state);
    auto* card = new GroupCard(colour, config_.onToggleExpanded);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);

    switch (runBadgeOf(steps_)) {
    case RunBadge::exclamation:
        row->addWidget(new RoundMark(30, colour, RoundMark::Fill::tinted, Glyph::exclamation, {},
                                     "groupBadge"));
        break;
    case RunBadge::check:
        row->addWidget(
            new RoundMark(30, colour, RoundMark::Fill::tinted, Glyph::check, {}, "groupBadge"));
        break;
    case RunBadge::spinner:
        row->addWidget(spinnerMark(30, colour, "groupBadge"));
        break;
    case RunBadge::number:
        // The number is the fixed text "1", not a count of the steps; the counter under the title
        // gives that information.
        row->addWidget(new RoundMark(30, colour, RoundMark::Fill::tinted, std::nullopt,
                                     QStringLiteral("1"), "groupBadge"));
        break;
    }

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = buildEllipsisText(config_.groupTitle, look::primaryText());
    title->setFont(look::font(14, QFont::DemiBold));
    title->setObjectName(QStringLiteral("groupTitle"));
    texts->addWidget(title);
    texts->addWidget(
        label(counterText(steps_), look::font(12), look::secondaryText(), "groupCounter"));
    // The stretch gives the texts all spare width and so pushes the pill and the arrow to the
    // right edge.
    row->addLayout(texts, 1);
    row->addWidget(new Pill(pillText(state), colour, tintOf(colour, 0.16), "groupPill"));

    // The arrow is only drawn and has no click handling of its own; a tap on it reaches the card.
    // Its object name changes with the direction, so the two states can be told apart by name.
    auto* arrow = new RoundMark(20, look::secondaryText(), RoundMark::Fill::outline,
                                config_.expanded ? Glyph::chevronUp : Glyph::chevronDown, {},
                                config_.expanded ? "arrowUp" : "arrowDown");
    row->addWidget(arrow);
    return card;
}

QWidget* ImportStepsPanel::buildStepRow(const ImportProcessState& step) {
    const StepDisplayState state = displayStateOf(step);
    auto* strip = new StepStrip;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    QWidget* mark = nullptr;
    // The order decides when several flags are set: processing comes first, and an error counts
    // only if the step was not skipped. A step with both an error and the skipped flag thus gets
    // the minus, not the exclamation mark. With no flag set an empty outline remains.
    if (step.processing)
        mark = new ProgressRing(18);
    else if (step.error && !step.skipped)
        mark = new RoundMark(18, red(), RoundMark::Fill::tinted, Glyph::exclamation, {}, "");
    else if (step.skipped)
        mark = new RoundMark(18, look::white(0.45), RoundMark::Fill::tinted, Glyph::minus, {}, "");
    else if (step.completed)
        mark = new RoundMark(18, green(), RoundMark::Fill::tinted, Glyph::check, {}, "");
    else
        mark = new RoundMark(18, look::white(0.35), RoundMark::Fill::outline, std::nullopt, {}, "");
    // Replaces the empty names given above and names the ring too, so the mark is found under one
    // name whatever its kind.
    mark->setObjectName(QStringLiteral("statusMark"));
    // Aligned to the top, so the mark stays beside the title when a long detail text wraps over
    // several lines.
    row->addWidget(mark, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        label(step.title, look::font(13, QFont::DemiBold), look::primaryText(), "stepTitle"));
    // An error takes the place of the description whenever one is set, even an empty one. The red
    // depends on the display state, not on the presence of that text.
    auto* detail =
        label(step.error.value_or(step.description), look::font(12),
              state == StepDisplayState::error ? red() : look::secondaryText(), "stepDetail");
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);

    const QColor colour = colourOf(state);
    // Greys get a faint white ground; the other states tint the ground with 14 percent of their
    // own colour.
    const bool neutral = state == StepDisplayState::skipped || state == StepDisplayState::queued;
    row->addWidget(new Pill(badgeText(state), colour,
                            neutral ? look::white(0.06) : tintOf(colour, 0.14), "stepBadge"),
                   0, Qt::AlignTop);
    return strip;
}

QWidget* ImportStepsPanel::buildFooter() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The first test that holds chooses the text, so a step still processing hides an earlier
    // failure until it stops. If none holds, as before a start, the footer stays empty.
    if (anyProcessing(steps_)) {
        auto* spinner = new ProgressRing(16);
        spinner->setObjectName(QStringLiteral("footerSpinner"));
        row->addWidget(spinner);
        row->addWidget(label(QStringLiteral("Processing\u2026"), look::font(13),
                             look::secondaryText(), "footerText"));
    } else if (finishedWithErrors(steps_)) {
        row->addWidget(
            label(config_.failedText, look::font(13, QFont::DemiBold), red(), "footerText"));
    } else if (allDone(steps_)) {
        row->addWidget(
            label(config_.completedText, look::font(13), look::primaryText(), "footerText"));
    }
    row->addStretch();
    // Tested apart from the text above, so the actions depend on allDone alone and are absent
    // while it is false. Their order is that of the config, and the wider spacing applies only
    // with them.
    if (allDone(steps_)) {
        row->setSpacing(12);
        for (const PanelAction& action : config_.actions) {
            auto* button = new TarvoTextButton(action.text, action.onPressed, action.variant);
            row->addWidget(button);
        }
    }
    // The footer keeps its height with nothing in it, so the panel does not jump.
    footer->setMinimumHeight(40);
    return footer;
}

} // namespace mirelo
