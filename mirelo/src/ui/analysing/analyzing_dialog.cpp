/*
 * Draws the card shown while a session is analysed and replaces its whole content whenever its
 * state changes. setInputs(), showPage() and the export steps store new state and then call
 * rebuild(), which reads the inputs, the page index and the export state and makes fresh widgets
 * through the helpers of the unnamed namespace. Nothing is updated in place, so a changed member
 * stays invisible until rebuild() runs. An export goes from idle to exporting, then to saved or
 * straight back to idle, and saved returns to idle after a delay. The export is awaited, so
 * runExport() must allow for the dialog being gone when it ends.
 */
#include "ui/analysing/analyzing_dialog.h"

#include "core/model/aaf_check_explanations.h"
#include "core/support/detached_task.h"
#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <exception>
#include <utility>

namespace mirelo {
namespace {

// These are 0xAARRGGBB values. They are turned into colours with QColor::fromRgba() because the
// plain QColor(QRgb) constructor ignores the alpha byte.
constexpr QRgb green = 0xFF2ECC71;
constexpr QRgb amber = look::warningAmber;
constexpr QRgb red = 0xFFE24B4A;

// Widths inside the card, for the texts broken into lines by hand (a wrapping label would not
// tell its layout how tall it is).
constexpr int cardPadding = 24;
constexpr int innerWidth = AnalyzingDialog::cardWidth - 2 * cardPadding;
constexpr int metaLabelWidth = 84;
constexpr int metaGap = 16;
// The information grid has four columns (label, value, label, value) and so three gaps. What
// remains after both label columns and the gaps, innerWidth - 168 - 48, is shared by the two value
// columns.
constexpr int metaValueWidth = (innerWidth - 2 * metaLabelWidth - 3 * metaGap) / 2;
constexpr int panelPadding = 12;
constexpr int scrollBarWidth = 6;
constexpr int dotWidth = 12;
// Repeats the layout of issuesPanel() and issueRow(): the panel's padding on both sides, the
// list's right margin of scrollBarWidth + 6, the dot, and the 8 pixels between dot and text. That
// makes innerWidth - 56. A change to one of those margins must be made here too, or explanations
// break at the wrong width.
constexpr int explanationWidth = innerWidth - 2 * panelPadding - scrollBarWidth - 6 - dotWidth - 8;

// The parent owns the label. Without a name the object name stays empty.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
              const char* name = nullptr) {
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    look::setTextColour(*result, colour);
    if (name)
        result->setObjectName(QString::fromLatin1(name));
    return result;
}

// `text` broken into lines of at most `width` pixels, at most `lines` of them; a cut last
// line ends in an ellipsis.
QString brokenText(const QString& text, const QFont& font, int width, int lines) {
    QTextLayout layout(text, font);
    QStringList kept;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's length is read, because setting it is what
        // decides where the line breaks and where the next one starts.
        line.setLineWidth(width);
        if (kept.size() == lines - 1) {
            // Takes everything from this line's start, not just this line, so that the ellipsis
            // stands for all the text left over. simplified() turns line breaks in the remainder
            // into spaces, keeping it on one line.
            const QString rest = text.mid(line.textStart()).simplified();
            kept.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        kept.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return kept.join(QLatin1Char('\n'));
}

// A label of at most `lines` lines within `width` pixels; the whole text is its tooltip when
// it is cut.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& colour, int lines,
                     int width, QWidget* parent, const char* name = nullptr) {
    const QString shown = brokenText(text, font, width, lines);
    QLabel* result = label(shown, font, colour, parent, name);
    result->setProperty("fullText", text);
    // Both sides are simplified first, so a line break put in place of a space does not count as a
    // cut: "a b" shown as "a\nb" gets no tooltip.
    if (shown.simplified() != text.simplified())
        result->setToolTip(text);
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return result;
}

// A glyph, or a filled dot, of one colour.
class GlyphMark : public QWidget {
public:
    GlyphMark(std::optional<Glyph> glyph, QColor colour, int side, QWidget* parent)
        : QWidget(parent), glyph_(glyph), colour_(std::move(colour)) {
        setFixedSize(side, side);
        // The property mirrors the colour for code that inspects the widget. paintEvent() reads
        // the member, so setting the property later changes nothing on screen.
        setProperty("colour", colour_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (glyph_) {
            paintGlyph(painter, *glyph_, QRectF(rect()), colour_);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        // The dot is half as wide as the widget: a side of 12 gives d = 6 and radii of 3, leaving
        // a 3-pixel margin around it.
        const qreal d = width() * 0.5;
        painter.drawEllipse(QRectF(rect()).center(), d / 2, d / 2);
    }

private:
    std::optional<Glyph> glyph_;
    QColor colour_;
};

// The status pill: icon and text on a tinted ground of the level's colour.
class StatusPill : public QWidget {
public:
    StatusPill(const SessionStatus& status, QWidget* parent) : QWidget(parent), status_(status) {
        setObjectName(QStringLiteral("statusPill"));
        setProperty("text", status.text);
        setProperty("colour", statusColour(status.level));
        setFont(look::font(12, QFont::Medium));
        // The font must be set before this line, because sizeHint() measures the text with font().
        // The size is then fixed for good, which suits a pill whose status is given once at
        // construction.
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override {
        // Icon 14, gap 6 and a padding of 10 at each end, so a text 60 pixels wide gives a pill of
        // 100 by 24. paintEvent() uses the same numbers as literals, and the two must change
        // together.
        return {QFontMetrics(font()).horizontalAdvance(status_.text) + 14 + 6 + 2 * 10, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = statusColour(status_.level);
        QColor ground = colour;
        // Alpha runs from 0 to 255: 31 gives a ground of about 12 percent and 89 an edge of about
        // 35 percent of the level's colour.
        ground.setAlpha(31);
        QColor edge = colour;
        edge.setAlpha(89);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(ground);
        // The half-pixel inset puts the 1-pixel edge on pixel centres. Without it antialiasing
        // would smear the edge over two pixels and the widget's border would clip its outer half.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const Glyph glyph = status_.level == SessionStatusLevel::loading   ? Glyph::turningArrows
                            : status_.level == SessionStatusLevel::ok      ? Glyph::checkCircle
                            : status_.level == SessionStatusLevel::warning ? Glyph::warningTriangle
                                                                           : Glyph::errorCircle;
        paintGlyph(painter, glyph, QRectF(10, (height() - 14) / 2.0, 14, 14), colour);
        painter.setPen(colour);
        painter.setFont(font());
        // The text starts after padding, icon and gap, at 30. The remaining width is the measured
        // text plus the right padding of 10, so the text fits without being cut.
        painter.drawText(QRectF(10 + 14 + 6, 0, width() - 30, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, status_.text);
    }

private:
    SessionStatus status_;
};

// A colour as a style sheet writes it.
QString cssColour(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// A rounded chip of a count: "<n> critical", "<n> review".
QLabel* chip(const QString& text, QRgb colour, QWidget* parent, const char* name) {
    QLabel* result =
        label(text, look::font(11, QFont::DemiBold), QColor::fromRgba(colour), parent, name);
    result->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; "
                                         "padding: 2px 8px; }")
                              .arg(cssColour(look::withOpacity(colour, 0.14))));
    return result;
}

// The bar of a progress row: filled to a fraction, or a running stripe while the fraction is
// unknown.
class BarTrack : public QWidget {
public:
    // Whether the bar is a fixed fill or a running stripe is settled here for the widget's life. A
    // row whose progress changes gets a new BarTrack at the next rebuild().
    BarTrack(std::optional<double> fill, QColor colour, QWidget* parent)
        : QWidget(parent), fill_(fill), colour_(std::move(colour)) {
        setObjectName(QStringLiteral("barTrack"));
        setProperty("fill", fill ? QVariant(*fill) : QVariant());
        setProperty("colour", colour_);
        setFixedHeight(4);
        if (!fill) {
            run_.setStartValue(0.0);
            run_.setEndValue(1.0);
            run_.setDuration(1400);
            // A loop count of -1 repeats without end. The animation is only prepared here;
            // showEvent() starts it and hideEvent() stops it, so a bar that is not shown causes no
            // repaints.
            run_.setLoopCount(-1);
            connect(&run_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
    }

protected:
    void showEvent(QShowEvent* event) override {
        if (!fill_)
            run_.start();
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        run_.stop();
        QWidget::hideEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        const qreal radius = track.height() / 2;
        painter.setBrush(look::white(0.08));
        painter.drawRoundedRect(track, radius, radius);
        painter.setBrush(colour_);
        if (fill_) {
            // At a fraction of 0 just the faint track is drawn, since a rounded rectangle without
            // width has nothing to show.
            if (*fill_ > 0)
                painter.drawRoundedRect(QRectF(0, 0, track.width() * *fill_, track.height()),
                                        radius, radius);
            return;
        }
        const qreal t = run_.currentValue().isValid() ? run_.currentValue().toReal() : 0;
        const qreal stripe = track.width() * 0.3;
        // The stripe starts wholly outside the left edge and ends wholly outside the right one, so
        // the jump back to the start is not seen. On a track of 200 the stripe is 60 wide and x
        // runs from -60 to 200; halfway, at t = 0.5, x is 70.
        const qreal x = -stripe + (track.width() + stripe) * t;
        painter.setClipRect(track);
        painter.drawRoundedRect(QRectF(x, 0, stripe, track.height()), radius, radius);
    }

private:
    std::optional<double> fill_;
    QColor colour_;
    QVariantAnimation run_;
};

// An empty ring: a step that has not begun.
class EmptyRing : public QWidget {
public:
    explicit EmptyRing(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look::white(0.25), 1.4));
        // The inset of 1.5 leaves room for half the 1.4-pixel pen on each side, so the ring is not
        // clipped at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

// The icons share a side of 14, so the titles of the rows start at the same x whichever icon a row
// has. The returned widget belongs to `parent`; null is returned only for a value that no case
// names.
QWidget* barIcon(BarIcon icon, QWidget* parent) {
    constexpr int side = 14;
    switch (icon) {
    case BarIcon::spinner:
        return new ProgressRing(side, parent);
    case BarIcon::check:
        return new GlyphMark(std::nullopt, QColor::fromRgba(green), side, parent);
    case BarIcon::cross:
        return new GlyphMark(Glyph::cross, QColor::fromRgba(red), side, parent);
    case BarIcon::ring:
        return new EmptyRing(parent);
    }
    return nullptr;
}

// One progress row: icon, title and status on a line, the bar below.
QWidget* progressRow(const QString& title, const BarView& view, const QString& name,
                     QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    // The icon and dimmed properties record the view for inspection. Dimming greys the title and
    // the status text, while the bar keeps the colour that the view asks for.
    row->setProperty("icon", int(view.icon));
    row->setProperty("dimmed", view.dimmed);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(barIcon(view.icon, row));
    const QColor titleColour = view.dimmed ? look::disabledText() : look::primaryText();
    line->addWidget(label(title, look::font(13, QFont::Medium), titleColour, row, "barTitle"));
    line->addStretch(1);
    const QColor statusInk = view.dimmed ? look::disabledText() : look::secondaryText();
    line->addWidget(label(view.status, look::font(12), statusInk, row, "barStatus"));
    column->addLayout(line);
    column->addWidget(new BarTrack(view.fill, barColour(view.colour), row));
    return row;
}

// The session information: two columns of rows, or grey bars while there is no metadata.
QWidget* infoPanel(const std::optional<Json>& metadata, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("sessionInfo"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(label(QStringLiteral("Session info"), look::font(12, QFont::DemiBold),
                            look::secondaryText(), panel, "sessionInfoHeading"));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setHorizontalSpacing(metaGap);
    // The label columns are held at the width metaValueWidth was worked out with, so the values
    // broken by hand fit the columns that remain.
    grid->setColumnMinimumWidth(0, metaLabelWidth);
    grid->setColumnMinimumWidth(2, metaLabelWidth);
    if (!metadata) {
        constexpr int placeholders = 10;
        for (int i = 0; i < placeholders; ++i) {
            auto* bar = new QWidget(panel);
            bar->setObjectName(QStringLiteral("placeholderRow"));
            bar->setFixedHeight(10);
            bar->setAutoFillBackground(true);
            bar->setStyleSheet(
                QStringLiteral("background: rgba(255,255,255,18); border-radius: 3px;"));
            // Each bar covers a label and a value column. The first five fill the left half and
            // the rest the right half: bar 7 lands in row 2 at column 2.
            grid->addWidget(bar, i % (placeholders / 2), i < placeholders / 2 ? 0 : 2, 1, 2);
        }
    } else {
        const QList<MetaRow> rows = buildMetadataRows(*metadata);
        // An odd row goes to the left half. With 7 rows, left is 4: rows 0 to 3 stand on the left,
        // and row 5 goes to grid row 1 on the right. The list thus reads down the left half first,
        // then down the right.
        const qsizetype left = (rows.size() + 1) / 2;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const int gridRow = int(i < left ? i : i - left);
            const int gridColumn = i < left ? 0 : 2;
            QLabel* name =
                label(rows[i].label, look::font(12), look::disabledText(), panel, "metaLabel");
            name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            QLabel* value =
                wrappedLabel(rows[i].value, look::font(12, QFont::Medium), look::primaryText(), 2,
                             metaValueWidth, panel, "metaValue");
            value->setProperty("label", rows[i].label);
            value->setProperty("column", gridColumn / 2);
            grid->addWidget(name, gridRow, gridColumn);
            grid->addWidget(value, gridRow, gridColumn + 1);
        }
    }
    column->addLayout(grid);
    return panel;
}

// One issue: the dot, the label and any value on the first line, with the explanation below in the
// same column as the label. Only a failed check gets a red dot; every other status is shown in
// amber.
QWidget* issueRow(const CheckEntry& entry, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("issueRow"));
    row->setProperty("key", entry.key);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    const bool fail = entry.status == CheckStatus::fail;
    auto* dot = new GlyphMark(std::nullopt, QColor::fromRgba(fail ? red : amber), 12, row);
    dot->setObjectName(QStringLiteral("issueDot"));
    grid->addWidget(dot, 0, 0, Qt::AlignTop);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* name = new EllipsisText(entry.label, look::primaryText(), row);
    name->setObjectName(QStringLiteral("issueLabel"));
    line->addWidget(name, 1);
    // An issue whose value is not worth showing gets no value widget, which leaves the whole line
    // to the label.
    if (shownIssueValue(entry.value)) {
        auto* value = new EllipsisText(entry.value, look::secondaryText(), row);
        value->setObjectName(QStringLiteral("issueValue"));
        // The cap keeps a long value from crowding out the label, which takes the stretch of the
        // line.
        value->setMaximumWidth(180);
        line->addWidget(value);
    }
    grid->addLayout(line, 0, 1);
    if (const auto explanation = resolveExplanation(entry)) {
        grid->addWidget(wrappedLabel(*explanation, look::font(11), look::disabledText(), 2,
                                     explanationWidth, row, "issueExplanation"),
                        1, 1);
    }
    grid->setColumnStretch(1, 1);
    return row;
}

// The check's issues (and the workflow's own) with their chips; the rows scroll inside.
QWidget* issuesPanel(const IssuesView& issues, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("issuesPanel"));
    // One failure is enough to turn the whole edge red; amber means that there are only reviews.
    const QRgb edge = issues.fails.isEmpty() ? amber : red;
    panel->setProperty("edge", QColor::fromRgba(edge));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and ground to the panel itself. A style sheet without a
    // selector would also apply to the child widgets, giving each label its own frame. The
    // attribute set above makes a plain QWidget paint this styled ground.
    panel->setStyleSheet(QStringLiteral("#issuesPanel { border: 1px solid %1; border-radius: 8px; "
                                        "background: rgba(255,255,255,6); }")
                             .arg(cssColour(look::withOpacity(edge, 0.55))));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(panelPadding, 10, panelPadding, 10);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(label(QStringLiteral("AAF check"), look::font(12, QFont::DemiBold),
                          look::secondaryText(), panel, "issuesHeading"));
    head->addStretch(1);
    if (!issues.fails.isEmpty())
        head->addWidget(chip(QStringLiteral("%1 critical").arg(issues.fails.size()), red, panel,
                             "criticalChip"));
    if (!issues.reviews.isEmpty())
        head->addWidget(chip(QStringLiteral("%1 review").arg(issues.reviews.size()), amber, panel,
                             "reviewChip"));
    column->addLayout(head);

    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("issueList"));
    auto* rows = new QVBoxLayout(list);
    // The right margin keeps the rows clear of the scroll bar even when the bar is not shown, so
    // the text width is the same in both cases and matches explanationWidth.
    rows->setContentsMargins(0, 0, scrollBarWidth + 6, 0);
    rows->setSpacing(8);
    for (const CheckEntry& entry : issues.rows())
        rows->addWidget(issueRow(entry, list));
    // The stretch collects spare height below the rows, so they keep their spacing when the
    // viewport is taller than they need.
    rows->addStretch(1);
    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("issueScroll"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, #issueList { background: transparent; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,46); border-radius: 3px; "
        "min-height: 18px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // The panel grows with its rows up to its limit, then they scroll.
    const int wanted = list->sizeHint().height() + 4;
    // Top and bottom margin, the spacing below the heading, and 20 for the heading line: 48 in
    // all. A list with a hint of 100 gets a height of 104, unless issuesMaxHeight - 48 is smaller;
    // then it is held at that limit and scrolls.
    const int headHeight = 10 + 10 + 8 + 20;
    scroll->setFixedHeight(qMin(wanted, AnalyzingDialog::issuesMaxHeight - headHeight));
    column->addWidget(scroll);
    panel->setMaximumHeight(AnalyzingDialog::issuesMaxHeight);
    return panel;
}

// The part common to a single session and to one page of several. The check and the workflow's
// issues are merged before the test for emptiness, so the panel appears if either has something to
// tell and is left out altogether otherwise.
void addBody(QVBoxLayout& column, const std::optional<Json>& metadata,
             const std::optional<AafCheckResult>& check, const QList<CheckEntry>& workflowIssues,
             QWidget* parent) {
    column.addWidget(infoPanel(metadata, parent));
    const IssuesView issues = issuesOf(check, workflowIssues);
    if (!issues.empty())
        column.addWidget(issuesPanel(issues, parent));
}

QColor pageDotColour(AafCheckLight light) {
    return lightColour(light);
}

} // namespace

// Loading has a neutral white, as nothing is known yet. The same colour serves a value that no
// case names.
QColor statusColour(SessionStatusLevel level) {
    switch (level) {
    case SessionStatusLevel::loading:
        return look::white(0.55);
    case SessionStatusLevel::ok:
        return QColor::fromRgba(green);
    case SessionStatusLevel::warning:
        return QColor::fromRgba(amber);
    case SessionStatusLevel::error:
        return QColor::fromRgba(red);
    }
    return look::white(0.55);
}

// Colours the dot of a page in the pager. The switch covers pass, warn and fail; the last line is
// reached only by a value outside these.
QColor lightColour(AafCheckLight light) {
    switch (light) {
    case AafCheckLight::pass:
        return QColor::fromRgba(green);
    case AafCheckLight::warn:
        return QColor::fromRgba(amber);
    case AafCheckLight::fail:
        return QColor::fromRgba(red);
    }
    return QColor::fromRgba(green);
}

// Turns the colour role chosen by the bar's view into an actual colour, so that the view itself
// needs no knowledge of the palette.
QColor barColour(BarColour colour) {
    switch (colour) {
    case BarColour::accent:
        return QColor::fromRgba(look::accent);
    case BarColour::green:
        return QColor::fromRgba(green);
    case BarColour::red:
        return QColor::fromRgba(red);
    case BarColour::faint:
        return look::white(0.3);
    }
    return QColor::fromRgba(look::accent);
}

AnalyzingDialog::AnalyzingDialog(QWidget* parent, PrintFn print)
    : QWidget(parent), print_(std::move(print)) {
    setObjectName(QStringLiteral("analyzingDialog"));
    setFixedWidth(cardWidth);
    // The dialog is the timer's context object, so an action still waiting when the dialog is
    // destroyed is dropped rather than run.
    scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> action) {
        QTimer::singleShot(delay, this, std::move(action));
    };
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // The dialog's minimum size follows its layout, so new content that is taller cannot be
    // squeezed below what it needs.
    column_->setSizeConstraint(QLayout::SetMinimumSize);
    // Builds the card for default inputs, so content exists before the first setInputs(). It needs
    // column_ and therefore comes last.
    rebuild();
}

// The width is fixed, so only the height comes from the content. adjustSize() in rebuild() uses
// this hint to size the card.
QSize AnalyzingDialog::sizeHint() const {
    return {cardWidth, column_->sizeHint().height()};
}

// Replaces all inputs at once but keeps the page being viewed and the export state, so an update
// arriving during an export does not reset the button.
void AnalyzingDialog::setInputs(AnalyzingDialogInputs inputs) {
    inputs_ = std::move(inputs);
    // The new inputs may have fewer pages than the old ones, and rebuild() uses the index without
    // checking it. It must therefore be brought into range before the call.
    if (inputs_.paged())
        pageIndex_ = clampPageIndex(pageIndex_, inputs_.pages->size());
    rebuild();
}

// Does nothing unless several AAFs are shown. The index is clamped, so a caller may pass one
// outside the pages.
void AnalyzingDialog::showPage(int index) {
    if (!inputs_.paged())
        return;
    pageIndex_ = clampPageIndex(index, inputs_.pages->size());
    rebuild();
}

void AnalyzingDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look::white(0.08), 1));
    painter.setBrush(QColor::fromRgba(look::dialogGround));
    painter.drawRoundedRect(card, 14, 14);
}

// Makes the entire card anew from inputs_, pageIndex_ and exportState_. Call it after changing any
// of them. Pointers to widgets inside the card must not be kept across a call, since the old ones
// are removed and then deleted.
void AnalyzingDialog::rebuild() {
    // The old content may hold the button whose press led here: it goes once the press is over,
    // and out of the dialog's children at once so that nothing finds it any more.
    if (content_) {
        column_->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    auto* content = new QWidget(this);
    content_ = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(cardPadding, 22, cardPadding, 20);
    column->setSpacing(16);

    // Header: title, the session's name (or what is being read) and the pill.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(label(QStringLiteral("Analyzing session"), look::font(17, QFont::DemiBold),
                            look::primaryText(), content, "title"));
    QString subline =
        inputs_.fromAaf ? QStringLiteral("Reading AAF file…") : QStringLiteral("Reading session…");
    // With several AAFs the name belongs to a page and is shown in the pager, so the header keeps
    // its general text.
    if (inputs_.metadata && !inputs_.paged()) {
        const Json& metadata = *inputs_.metadata;
        const auto session = metadata.find("session_info");
        // Each step is checked because the metadata may lack any of these fields. A missing or
        // null name leaves the general text in place; a name that is not a string is shown as its
        // JSON text, so the number 12 reads as 12.
        if (session != metadata.end() && session->is_object()) {
            const auto name = session->find("name");
            if (name != session->end() && !name->is_null())
                subline = name->is_string() ? QString::fromStdString(name->get<std::string>())
                                            : QString::fromStdString(name->dump());
        }
    }
    auto* sessionName = new EllipsisText(subline, look::secondaryText(), content);
    sessionName->setObjectName(QStringLiteral("sessionName"));
    titles->addWidget(sessionName);
    header->addLayout(titles, 1);
    header->addWidget(new StatusPill(analyzingStatus(inputs_), content), 0, Qt::AlignTop);
    column->addLayout(header);

    // Body: the pager of several AAFs, or the one session's information and issues.
    if (inputs_.paged()) {
        const QList<AnalyzingPage>& pages = *inputs_.pages;
        const AnalyzingPage& page = pages[pageIndex_];
        auto* pager = new QHBoxLayout;
        pager->setSpacing(8);
        // At the first page this button gets an empty action, as the next button does at the last,
        // so neither can lead outside the list. Of three pages, index 0 has only a way forward and
        // index 2 only a way back.
        auto* previous = new OnboardingButton(
            QString(), pageIndex_ > 0 ? Action([this] { showPage(pageIndex_ - 1); }) : Action(),
            OnboardingButtonVariant::back, {Glyph::arrowLeft, std::nullopt}, content);
        previous->setObjectName(QStringLiteral("previousPage"));
        auto* next = new OnboardingButton(
            QString(),
            pageIndex_ < pages.size() - 1 ? Action([this] { showPage(pageIndex_ + 1); }) : Action(),
            OnboardingButtonVariant::back, {Glyph::arrowRight, std::nullopt}, content);
        next->setObjectName(QStringLiteral("nextPage"));
        pager->addWidget(previous);
        // The index counts from 0 and the display from 1: index 0 of three pages reads "1 / 3".
        pager->addWidget(label(QStringLiteral("%1 / %2").arg(pageIndex_ + 1).arg(pages.size()),
                               look::font(12, QFont::Medium), look::secondaryText(), content,
                               "pageIndex"));
        pager->addWidget(next);
        auto* name = new EllipsisText(page.name, look::primaryText(), content);
        name->setObjectName(QStringLiteral("pageName"));
        pager->addWidget(name, 1);
        // A page with a light gets a dot in its colour; without one a spinner takes its place.
        if (const auto light = pageLight(page)) {
            auto* dot = new GlyphMark(std::nullopt, pageDotColour(*light), 14, content);
            dot->setObjectName(QStringLiteral("pageDot"));
            pager->addWidget(dot);
        } else {
            auto* spinner = new ProgressRing(14, content);
            spinner->setObjectName(QStringLiteral("pageSpinner"));
            pager->addWidget(spinner);
        }
        column->addLayout(pager);
        // The workflow's own issues are not passed on here, so in the pager the issues panel shows
        // only what the page's check found.
        addBody(*column, page.metadata, page.checkResult, {}, content);
    } else {
        addBody(*column, inputs_.metadata, inputs_.checkResult, inputs_.workflowIssues, content);
    }

    // Both bars are worked out from the inputs as a whole, not from the page in view, so turning
    // pages does not change the progress they report.
    column->addWidget(progressRow(QStringLiteral("Parsing session"), parsingBar(inputs_),
                                  QStringLiteral("parsingBar"), content));
    column->addWidget(progressRow(QStringLiteral("Classifying clips"), classifyingBar(inputs_),
                                  QStringLiteral("classifyingBar"), content));

    if (inputs_.error) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new GlyphMark(Glyph::errorCircle, QColor::fromRgba(red), 16, content), 0,
                        Qt::AlignTop);
        QLabel* text =
            label(*inputs_.error, look::font(12), QColor::fromRgba(red), content, "errorText");
        text->setWordWrap(true);
        line->addWidget(text, 1);
        column->addLayout(line);
    }

    // Bottom row: export on the left, close on the right.
    auto* buttons = new QHBoxLayout;
    // The button exists only when there is an export action. While exporting, and while the saved
    // notice stands, its press is empty so that it cannot start another export.
    if (inputs_.exportAction) {
        QString caption = QStringLiteral("Export PDF");
        std::optional<Glyph> glyph = Glyph::exportReport;
        Action press = [this] { startExport(); };
        if (exportState_ == ExportState::exporting) {
            caption = QStringLiteral("Exporting…");
            glyph.reset();
            press = {};
        } else if (exportState_ == ExportState::saved) {
            caption = QStringLiteral("Report saved");
            glyph = Glyph::checkCircle;
            press = {};
        }
        auto* exportButton = new OnboardingButton(caption, press, OnboardingButtonVariant::ghost,
                                                  {glyph, std::nullopt}, content);
        exportButton->setObjectName(QStringLiteral("exportButton"));
        buttons->addWidget(exportButton);
    }
    buttons->addStretch(1);
    // The action is the same in both cases; an error changes only the caption, as there is then no
    // finished session to continue with.
    auto* close = new OnboardingButton(
        inputs_.error ? QStringLiteral("Close") : QStringLiteral("Continue to app"),
        inputs_.closeAction, OnboardingButtonVariant::primary, {}, content);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(close);
    column->addLayout(buttons);

    column_->addWidget(content);
    // A child created under a visible parent starts hidden, and layouts give hidden widgets no
    // room. It has to be shown before adjustSize(), or the card would be measured without it.
    content->show();
    adjustSize();
    // Tells a layout around the dialog that the size hint has changed.
    updateGeometry();
}

// Starts only from idle, so a second call during an export or while the saved notice stands is
// ignored. The state is changed before rebuild(), which thereby replaces the pressed button with
// one that has no action.
void AnalyzingDialog::startExport() {
    if (exportState_ != ExportState::idle || !inputs_.exportAction)
        return;
    exportState_ = ExportState::exporting;
    rebuild();
    fireAndForget(runExport(inputs_.exportAction));
}

// The action is taken by value so that it lives as long as the coroutine, even if setInputs()
// replaces the stored one or the dialog is destroyed during the wait.
QCoro::Task<> AnalyzingDialog::runExport(ExportAction action) {
    // The guard and the copy of the print function must be made before the wait. Afterwards the
    // dialog may no longer exist, yet a failure still has to be printed without touching its
    // members.
    QPointer<AnalyzingDialog> self(this);
    const PrintFn print = print_;
    std::optional<QString> saved;
    try {
        ExportOutcome outcome = co_await action();
        if (outcome)
            saved = std::move(outcome).value();
        else
            print(QStringLiteral("[AafCheck] PDF export failed: ") + outcome.error());
    } catch (const std::exception& e) {
        print(QStringLiteral("[AafCheck] PDF export failed: ") + QString::fromUtf8(e.what()));
    }
    // From here on members are used, so this check has to come first. A result that arrives after
    // the dialog is gone is dropped.
    if (!self)
        co_return;
    // Whether the outcome was an error or an exception was thrown, the button returns to its first
    // state and the export can be tried again. The reason appears in the printed line, not on the
    // card.
    if (!saved) {
        exportState_ = ExportState::idle;
        rebuild();
        co_return;
    }
    exportState_ = ExportState::saved;
    rebuild();
    // The saved notice stands for savedShownFor and then gives way to the export button. The
    // action holds the guarded pointer, not `this`, and tests it again because the dialog can be
    // destroyed during the delay; it also leaves any state other than saved alone.
    scheduler_(savedShownFor, [self] {
        if (!self || self->exportState_ != ExportState::saved)
            return;
        self->exportState_ = ExportState::idle;
        self->rebuild();
    });
}

} // namespace mirelo
