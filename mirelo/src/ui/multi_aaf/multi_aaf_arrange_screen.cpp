/*
 * Lets the user order several AAF files on a timeline and returns the arrangement, or nothing when
 * cancelled. show() lays the page over the window and waits for its closed signal. The order,
 * start times, link modes and target rate live in the context's arrangement notifier: rows, tabs,
 * the rate menu and drops send their changes there, and the bridge's changed signal leads to
 * refresh(), which redraws from the notifier's value. Files are read by coroutines that can
 * outlive the page, so they check a guarded pointer after a wait before they touch it.
 */
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"

#include "core/operations/multi_aaf/aaf_metadata.h"
#include "core/support/detached_task.h"
#include "core/time/sample_conversion_operations.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/app/app_context.h"
#include "ui/app/window_profile.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/common/notifier_bridge.h"
#include "ui/multi_aaf/timecode_field.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirelo {

namespace {

// The handle that starts a drag and the list that takes it both name this format, so drags of
// files or text from elsewhere are not taken for rows.
constexpr auto rowMime = "application/x-mirelo-aaf-row";

// Column widths shared by the header row and the rows; the file column takes the rest.
namespace column {
constexpr int handle = 22;
constexpr int number = 30;
constexpr int duration = 104;
constexpr int start = 124;
constexpr int link = 34;
constexpr int fps = 64;
constexpr int remove = 34;
} // namespace column

QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& colour,
              QWidget* parent = nullptr) {
    auto* made = new QLabel(text, parent);
    made->setFont(look::font(size, weight));
    look::setTextColour(*made, colour);
    return made;
}

QLabel* fixed(QLabel* made, int width, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    made->setFixedWidth(width);
    made->setAlignment(alignment);
    return made;
}

// Two is a minimum width: 3 gives "03", 12 gives "12" and 100 stays "100".
QString twoDigitNumber(int number) {
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// Reckoned in the file's own sample rate and frame rate, so two rows with the same start position
// can show different texts when their rates differ.
QString timecodeOf(Samples samples, const AafMetadata& metadata) {
    return samplesToTimecode(samples, metadata.sampleRate, metadata.fps).format();
}

// The drag handle of a row: dragging it carries the row's index.
class DragHandle : public GlyphIcon {
public:
    explicit DragHandle(AafRow& row)
        : GlyphIcon(Glyph::grip, look::disabledText(), column::handle, &row), row_(row) {
        setCursor(Qt::OpenHandCursor);
    }

protected:
    // The base handler is not called, so the press stays accepted and the moves that follow come
    // to this handle instead of the row behind it.
    void mousePressEvent(QMouseEvent* event) override { pressAt_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A drag begins once the pointer has gone the application's start distance, measured as
        // |dx| + |dy|: with a distance of 10, a move of (6, 3) does nothing yet and (6, 4) starts
        // it.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressAt_).manhattanLength() <
                QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        // The payload is the row's current index as decimal text, which the list turns back into a
        // number on the drop. It stands for a position and not for an entry, so it holds only
        // while the order stays as it is.
        mime->setData(QString::fromLatin1(rowMime), QByteArray::number(row_.index()));
        drag->setMimeData(mime);
        drag->setPixmap(row_.grab());
        // The picture is the whole row while the event is in the handle's coordinates; mapping the
        // point keeps the row under the pointer where it was grabbed.
        drag->setHotSpot(mapTo(&row_, event->position().toPoint()));
        drag->exec(Qt::MoveAction);
    }

private:
    AafRow& row_;
    QPoint pressAt_;
};

// A tab of the import mode selector.
class ModeTab : public QAbstractButton {
public:
    ModeTab(QString text, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
        setText(std::move(text));
        setFont(look::font(13, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        // With this attribute Qt repaints the tab on entering and leaving, which the underMouse()
        // test in the paint handler needs.
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
    }
    // Called from refresh() with the stored import mode. A click does not select the tab itself;
    // it changes the arrangement, and the highlight follows from there.
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 36, 32}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(look::accent));
            painter.drawRoundedRect(box, 7, 7);
        } else if (underMouse()) {
            look::paintHoverGround(painter, box, 0.08, 7);
        }
        painter.setPen(selected_ ? look::primaryText() : look::secondaryText());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool selected_ = false;
};

// A bin that turns red under the pointer.
class DeleteButton : public QAbstractButton {
public:
    DeleteButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setToolTip(QStringLiteral("Remove"));
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool hot = underMouse();
        if (hot)
            look::paintHoverGround(painter, QRectF(rect()), 0.06, 6);
        paintGlyph(painter, Glyph::trash, QRectF(rect()).adjusted(7, 7, -7, -7),
                   hot ? QColor::fromRgba(look::errorRed) : look::secondaryText());
    }
};

// The frame-rate target: the current rate with a chevron; a tap lists the rates to choose.
class FpsDropdown : public QAbstractButton {
public:
    explicit FpsDropdown(QWidget* parent) : QAbstractButton(parent) {
        setFont(look::font(13, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
    }
    // Sorts its own copy of the rates for the menu. The minimum width follows the new text, so a
    // change from "25 fps" to "23.976 fps" is not cut off.
    void setChoices(std::vector<double> rates, double current, std::function<void(double)> chosen) {
        rates_ = std::move(rates);
        std::sort(rates_.begin(), rates_.end());
        current_ = current;
        chosen_ = std::move(chosen);
        setText(formatFps(current) + QStringLiteral(" fps"));
        setMinimumWidth(sizeHint().width());
        update();
    }
    // Of the 44 pixels, painting uses 12 before the text and 26 after it for the chevron, which
    // leaves 6 spare.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 44, 30}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(look::white(0.18));
        painter.setBrush(look::white(0.05));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setPen(look::primaryText());
        painter.drawText(rect().adjusted(12, 0, -26, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintGlyph(painter, Glyph::chevronDown, QRectF(width() - 24, (height() - 14) / 2.0, 14, 14),
                   look::secondaryText());
    }

private:
    void openMenu() {
        QMenu menu(this);
        for (const double rate : rates_) {
            QAction* action = menu.addAction(formatFps(rate) + QStringLiteral(" fps"));
            action->setCheckable(true);
            // An exact comparison: the tick appears when the current rate is one of the listed
            // values, and a fallback rate outside the list leaves all of them unticked.
            action->setChecked(rate == current_);
            connect(action, &QAction::triggered, this, [this, rate] {
                if (chosen_)
                    chosen_(rate);
            });
        }
        // exec() returns after the menu has closed, so the menu and its actions on the stack last
        // until a choice has been handled.
        menu.exec(mapToGlobal(QPoint(0, height())));
    }

    std::vector<double> rates_;
    double current_ = 25;
    std::function<void(double)> chosen_;
};

// A framed warning or note with its icon.
QWidget* banner(Glyph glyph, QRgb tint, QLabel*& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("banner"));
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor ground = look::withOpacity(tint, 0.10);
    const QColor edge = look::withOpacity(tint, 0.35);
    // The selector names the box, so the icon and the text inside do not get a border and a ground
    // of their own.
    box->setStyleSheet(QStringLiteral("#banner { background: rgba(%1,%2,%3,%4); border: 1px solid "
                                      "rgba(%5,%6,%7,%8); border-radius: 8px; }")
                           .arg(ground.red())
                           .arg(ground.green())
                           .arg(ground.blue())
                           .arg(ground.alpha())
                           .arg(edge.red())
                           .arg(edge.green())
                           .arg(edge.blue())
                           .arg(edge.alpha()));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(10);
    layout->addWidget(new GlyphIcon(glyph, QColor::fromRgba(tint), 18, box), 0, Qt::AlignTop);
    // Handed back through the reference, because the caller fills in the text. The horizontal
    // layout is part of the contract too: the screen casts to it to append the rate menu.
    text = label(QString(), 13, QFont::Normal, look::primaryText(), box);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return box;
}

// The column titles of the list.
QWidget* headerRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    // Margins and spacing are the same as in AafRow; changing them in one place and not the other
    // shifts the titles against the cells.
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(8);
    const auto title = [&](const QString& text, int width, Qt::Alignment alignment) {
        QLabel* made = label(text, 11, QFont::DemiBold, look::disabledText(), row);
        if (width > 0)
            fixed(made, width, alignment);
        return made;
    };
    const Qt::Alignment centre = Qt::AlignCenter;
    layout->addSpacing(column::handle);
    layout->addWidget(title(QStringLiteral("#"), column::number, Qt::AlignLeft | Qt::AlignVCenter));
    layout->addWidget(title(QStringLiteral("AAF FILE"), 0, {}), 1);
    layout->addWidget(title(QStringLiteral("DURATION"), column::duration, centre));
    layout->addWidget(title(QStringLiteral("START TIMECODE"), column::start, centre));
    // The link column has no title. Box layouts put no spacing around a spacer, so the gap is
    // added by hand: 34 + 8 = 42, and the usual 8 before FPS follows.
    layout->addSpacing(column::link + layout->spacing());
    layout->addWidget(title(QStringLiteral("FPS"), column::fps, centre));
    layout->addSpacing(column::remove + layout->spacing());
    return row;
}

// The list panel: a framed box that takes dropped rows.
class ListPanel : public QWidget {
public:
    ListPanel(MultiAafArrangeScreen& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
        setAcceptDrops(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(look::white(0.10));
        painter.setBrush(look::white(0.025));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Refusing here is enough: Qt sends moves and the drop to a widget that accepted the
        // entry, so the move handler can accept without another look.
        if (event->mimeData()->hasFormat(QString::fromLatin1(rowMime)))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        bool ok = false;
        const qsizetype from =
            event->mimeData()->data(QString::fromLatin1(rowMime)).toLongLong(&ok);
        if (!ok)
            return;
        // The drop lands after every other row whose middle lies above it.
        qsizetype to = 0;
        // The dragged row is left out, so the count is the index it will have afterwards. With
        // four rows, dropping row 0 just below the middle of row 2 counts rows 1 and 2 and gives
        // 2. Row centres are mapped to the panel, because the drop position is in its coordinates.
        for (AafRow* row : screen_.rows())
            if (row->index() != from &&
                row->mapTo(this, row->rect().center()).y() < event->position().y())
                ++to;
        event->acceptProposedAction();
        screen_.moveEntry(from, to);
    }

private:
    MultiAafArrangeScreen& screen_;
};

} // namespace

// Whole rates lose their decimals and others get three: 25.0 gives "25", 29.97 gives "29.970" and
// 24000/1001 gives "23.976". The tolerance lets a rate that is off by rounding count as whole.
QString formatFps(double fps) {
    if (std::abs(fps - std::round(fps)) < 1e-9)
        return QString::number(qint64(std::llround(fps)));
    return QString::number(fps, 'f', 3);
}

// ---- LinkModeButton ----

LinkModeButton::LinkModeButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(sizeHint());
    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(tooltipDelayMs);
    // The text is looked up when the timer fires, so a mode changed during the delay shows its new
    // tip.
    connect(&tipTimer_, &QTimer::timeout, this, [this] {
        if (hovered_)
            QToolTip::showText(mapToGlobal(QPoint(0, height())), tooltipOf(mode_), this);
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
}

QString LinkModeButton::tooltipOf(AafLinkMode mode) {
    switch (mode) {
    case AafLinkMode::manual:
        return QStringLiteral("Manual timecode");
    case AafLinkMode::chain:
        return QStringLiteral("Chain: starts after the previous AAF");
    case AafLinkMode::stack:
        return QStringLiteral("Stack: same TC as the AAF above (backup)");
    }
    return {};
}

// An empty callback is what disables the button: the enabled state, the cursor and the paler
// painting all follow from it. The row passes an empty one for the first entry.
void LinkModeButton::setMode(AafLinkMode mode, std::function<void()> onTap) {
    mode_ = mode;
    onTap_ = std::move(onTap);
    setEnabled(bool(onTap_));
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void LinkModeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool linked = mode_ != AafLinkMode::manual;
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (linked) {
        painter.setPen(Qt::NoPen);
        // A disabled linked button keeps its tinted box at half strength, 0.08 instead of 0.16, so
        // the mode can still be told.
        painter.setBrush(look::withOpacity(look::accent, isEnabled() ? 0.16 : 0.08));
        painter.drawRoundedRect(box, 6, 6);
    } else if (hovered_ && isEnabled()) {
        look::paintHoverGround(painter, box, 0.08, 6);
    }
    const Glyph glyph = mode_ == AafLinkMode::chain   ? Glyph::link
                        : mode_ == AafLinkMode::stack ? Glyph::stackedSquares
                                                      : Glyph::pencil;
    QColor colour = linked ? QColor::fromRgba(look::accent) : look::secondaryText();
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.4f);
    paintGlyph(painter, glyph, box.adjusted(6, 6, -6, -6), colour);
}

void LinkModeButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    tipTimer_.start();
    update();
}

void LinkModeButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    // Stopping the timer keeps a tip from opening after the pointer has gone; a new entry starts
    // the full delay again.
    tipTimer_.stop();
    update();
}

// ---- AafRow ----

AafRow::AafRow(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    // Built once with empty texts; setEntry() fills the row and may do so many times. The handlers
    // below read entry_.id when they fire and not now, so they act on the entry the row holds at
    // that moment.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 8, 14, 8);
    outer->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    outer->addLayout(line);

    line->addWidget(new DragHandle(*this));
    number_ =
        fixed(label(QString(), 13, QFont::Medium, look::secondaryText(), this), column::number);
    line->addWidget(number_);

    auto* file = new QHBoxLayout;
    file->setSpacing(10);
    file->addWidget(new GlyphIcon(Glyph::document, look::secondaryText(), 20, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = buildEllipsisText(QString(), look::primaryText(), this);
    name_->setMinimumWidth(60);
    details_ = label(QString(), 11, QFont::Normal, look::disabledText(), this);
    // Ignored lets the layout make the details narrower than their text, so long ones do not widen
    // the row and push the fixed columns aside.
    details_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name_);
    texts->addWidget(details_);
    file->addLayout(texts, 1);
    line->addLayout(file, 1);

    duration_ = fixed(label(QString(), 13, QFont::Normal, look::secondaryText(), this),
                      column::duration, Qt::AlignCenter);
    line->addWidget(duration_);
    start_ = new TcField(
        QString(),
        [this, &context](const QString& text) {
            context.multiAafArrange().setStartTimecode(entry_.id, text);
        },
        this);
    start_->setFixedWidth(column::start);
    line->addWidget(start_);
    link_ = new LinkModeButton(this);
    // The button sits centred in a box of the column's width, so the cell keeps that width
    // whatever size the button has.
    auto* linkBox = new QWidget(this);
    linkBox->setFixedWidth(column::link);
    auto* linkLayout = new QHBoxLayout(linkBox);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    link_->setParent(linkBox);
    linkLayout->addWidget(link_, 0, Qt::AlignCenter);
    line->addWidget(linkBox);
    fps_ = fixed(label(QString(), 13, QFont::Normal, look::secondaryText(), this), column::fps,
                 Qt::AlignCenter);
    line->addWidget(fps_);
    delete_ = new DeleteButton(this);
    connect(delete_, &QAbstractButton::clicked, this,
            [this, &context] { context.multiAafArrange().deleteEntry(entry_.id); });
    auto* deleteBox = new QWidget(this);
    deleteBox->setFixedWidth(column::remove);
    auto* deleteLayout = new QHBoxLayout(deleteBox);
    deleteLayout->setContentsMargins(0, 0, 0, 0);
    delete_->setParent(deleteBox);
    deleteLayout->addWidget(delete_, 0, Qt::AlignCenter);
    line->addWidget(deleteBox);

    overlap_ = label(QString(), 11, QFont::Medium, QColor::fromRgba(look::accent), this);
    // 22 + 30 + 16 = 68: handle, number and the two gaps of 8 after them, so the note starts level
    // with the file icon above it.
    overlap_->setContentsMargins(column::handle + column::number + 16, 0, 0, 0);
    overlap_->hide();
    outer->addWidget(overlap_);
    setAttribute(Qt::WA_Hover);
}

void AafRow::setEntry(const AafEntry& entry, int number, std::optional<int> overlapsWith,
                      qsizetype index) {
    // A copy, since the timecode and delete handlers need the id long after the caller's reference
    // has ended.
    entry_ = entry;
    index_ = index;
    const AafMetadata& m = entry.metadata;
    number_->setText(twoDigitNumber(number));
    name_->setFullText(entry.name);
    details_->setText(m.sizeDisplay() + QStringLiteral(" · ") + QString::number(m.trackCount) +
                      QStringLiteral(" tracks · ") + QString::number(m.clipCount) +
                      QStringLiteral(" clips"));
    duration_->setText(timecodeOf(m.durationSamples, m));
    start_->setValue(timecodeOf(entry.startSample, m));
    // A tap goes one step round manual, chain, stack and back to manual. The first row has nothing
    // before it to link to, so its callback stays empty and the button is disabled.
    std::function<void()> tap;
    if (index > 0) {
        const QString id = entry.id;
        const AafLinkMode nextMode = entry.linkMode == AafLinkMode::manual  ? AafLinkMode::chain
                                     : entry.linkMode == AafLinkMode::chain ? AafLinkMode::stack
                                                                            : AafLinkMode::manual;
        tap = [this, id, nextMode] { context_.multiAafArrange().setLinkMode(id, nextMode); };
    }
    link_->setMode(entry.linkMode, std::move(tap));
    fps_->setText(formatFps(m.fps));
    overlap_->setVisible(overlapsWith.has_value());
    if (overlapsWith)
        overlap_->setText(QStringLiteral("Overlaps with AAF ") + twoDigitNumber(*overlapsWith));
}

QString AafRow::overlapText() const {
    // isHidden() asks about the label's own flag. isVisible() would also be false while the page
    // or a parent is not on screen.
    return overlap_->isHidden() ? QString() : overlap_->text();
}

void AafRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(look::white(0.06));
    painter.drawLine(QPointF(14, 0.5), QPointF(width() - 14, 0.5));
    if (hovered_)
        look::paintHoverGround(painter, QRectF(rect()).adjusted(4, 2, -4, -2), 0.04, 8);
}

void AafRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
}

void AafRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    update();
}

// ---- MultiAafArrangeScreen ----

MultiAafArrangeScreen::MultiAafArrangeScreen(AppContext& context, QStringList initialPaths,
                                             ArrangeScreenHooks hooks, QWidget* parent,
                                             PrintFn print)
    : QWidget(parent), context_(context), initialPaths_(std::move(initialPaths)),
      hooks_(std::move(hooks)), print_(std::move(print)) {
    setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 32, 40, 24);
    column->setSpacing(16);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Header.
    auto* title = new QLabel(content);
    title->setTextFormat(Qt::RichText);
    title->setFont(look::font(26, QFont::Light));
    title->setText(
        QStringLiteral("<span style='color:#F2F2F3'>Arrange your AAFs, </span>"
                       "<span style='color:rgba(242,242,243,0.45)'>line them up.</span>"));
    column->addWidget(title);
    QLabel* subtitle =
        label(QStringLiteral("Drag to reorder. Set a start timecode for each file, or "
                             "let the link icon auto-concat them."),
              13, QFont::Normal, look::secondaryText(), content);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    // Import mode.
    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(6);
    modeRow->addWidget(
        label(QStringLiteral("IMPORT MODE"), 11, QFont::DemiBold, look::disabledText(), content));
    modeRow->addSpacing(10);
    // The tab handlers hold this notifier by reference, so it has to outlive the page's widgets.
    MultiAafArrangeNotifier& arrangement = context_.multiAafArrange();
    modeTabs_[0] = new ModeTab(
        QStringLiteral("Consolidated"),
        [&arrangement] { arrangement.setImportMode(MultiAafImportMode::consolidated); }, content);
    modeTabs_[1] = new ModeTab(
        QStringLiteral("Preserved"),
        [&arrangement] { arrangement.setImportMode(MultiAafImportMode::preserved); }, content);
    modeTabs_[0]->setObjectName(QStringLiteral("modeConsolidated"));
    modeTabs_[1]->setObjectName(QStringLiteral("modePreserved"));
    modeRow->addWidget(modeTabs_[0]);
    modeRow->addWidget(modeTabs_[1]);
    modeRow->addStretch(1);
    column->addLayout(modeRow);
    modeExplanation_ = label(QString(), 12, QFont::Normal, look::secondaryText(), content);
    modeExplanation_->setWordWrap(true);
    column->addWidget(modeExplanation_);

    // Banners.
    fpsBanner_ = banner(Glyph::warningTriangle, 0xFFF5A524, fpsBannerText_, content);
    auto* normalize =
        label(QStringLiteral("Normalize to"), 12, QFont::Normal, look::secondaryText(), fpsBanner_);
    fpsDropdown_ = new FpsDropdown(fpsBanner_);
    // banner() gives its box a horizontal layout, which this cast relies on. The label and the
    // menu go after the text, and hide with the banner as its children.
    auto* fpsLayout = static_cast<QHBoxLayout*>(fpsBanner_->layout());
    fpsLayout->addWidget(normalize, 0, Qt::AlignVCenter);
    fpsLayout->addWidget(fpsDropdown_, 0, Qt::AlignVCenter);
    column->addWidget(fpsBanner_);
    QLabel* rateText = nullptr;
    rateBanner_ = banner(Glyph::infoCircle, 0xFF5EB1EF, rateText, content);
    rateText->setText(
        QStringLiteral("AAFs use different sample rates. They will be converted at import."));
    column->addWidget(rateBanner_);

    // The list.
    auto* panel = new ListPanel(*this, content);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 4, 0, 4);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(headerRow(panel));
    emptyState_ = new QWidget(panel);
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setContentsMargins(20, 28, 20, 32);
    emptyLayout->setSpacing(6);
    emptyLayout->addWidget(new GlyphIcon(Glyph::document, look::disabledText(), 28, emptyState_), 0,
                           Qt::AlignHCenter);
    emptyLayout->addWidget(
        label(QStringLiteral("No AAFs yet"), 15, QFont::Medium, look::primaryText(), emptyState_),
        0, Qt::AlignHCenter);
    emptyLayout->addWidget(label(QStringLiteral("Add AAF files to start arranging them on the "
                                                "timeline."),
                                 12, QFont::Normal, look::secondaryText(), emptyState_),
                           0, Qt::AlignHCenter);
    panelLayout->addWidget(emptyState_);
    rowsBox_ = new QWidget(panel);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    panelLayout->addWidget(rowsBox_);
    column->addWidget(panel);

    auto* add = new OnboardingButton(
        QStringLiteral("Add AAF"), [this] { pickAndAdd(); }, OnboardingButtonVariant::ghost,
        {Glyph::plus, std::nullopt}, content);
    add->setObjectName(QStringLiteral("addAaf"));
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addStretch(1);

    // Bottom bar.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(24, 12, 24, 16);
    barLayout->addWidget(new SettingsBarButton(true, hooks_.openSettings, bar));
    barLayout->addStretch(1);
    barLayout->addWidget(new StepBlocks(1, 4, bar));
    barLayout->addStretch(1);
    barLayout->addWidget(new OnboardingButton(
        QStringLiteral("Previous"), [this] { cancel(); }, OnboardingButtonVariant::back,
        {Glyph::arrowLeft, std::nullopt}, bar));
    nextButton_ = new OnboardingButton(QStringLiteral("Next"), {}, OnboardingButtonVariant::primary,
                                       {std::nullopt, Glyph::arrowRight}, bar);
    barLayout->addWidget(nextButton_);
    outer->addWidget(bar);

    // Busy overlay and snack bar over everything.
    overlay_ = new QWidget(this);
    overlay_->setAttribute(Qt::WA_StyledBackground);
    overlay_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,140);"));
    auto* overlayLayout = new QVBoxLayout(overlay_);
    overlayLayout->addStretch(1);
    overlayLayout->addWidget(new ProgressRing(28, overlay_), 0, Qt::AlignHCenter);
    overlayText_ = label(QString(), 13, QFont::Normal, look::primaryText(), overlay_);
    overlayText_->setStyleSheet(QStringLiteral("background: transparent;"));
    overlayLayout->addWidget(overlayText_, 0, Qt::AlignHCenter);
    overlayLayout->addStretch(1);
    overlay_->hide();
    snack_ = label(QString(), 13, QFont::Normal, look::primaryText(), this);
    snack_->setAttribute(Qt::WA_StyledBackground);
    snack_->setStyleSheet(QStringLiteral("background: #33363D; border-radius: 8px; "
                                         "padding: 10px 16px;"));
    snack_->hide();
    snackTimer_.setSingleShot(true);
    snackTimer_.setInterval(4000);
    connect(&snackTimer_, &QTimer::timeout, snack_, &QWidget::hide);

    bridge_ = new NotifierBridge(context_.multiAafArrange(), this);
    connect(bridge_, &NotifierBridge::changed, this, &MultiAafArrangeScreen::refresh);
    // Comes after the building, because it fills the widgets made above. The notifier may already
    // hold an arrangement, and no change signal would announce that one.
    refresh();

    // After the first frame: the AAFs asked for, then the session start, neither awaited.
    QTimer::singleShot(0, this, [this] {
        // Given paths replace the arrangement that is there; without any, the entries from before
        // are kept. The timer is bound to the page, so nothing here runs if the page is deleted
        // first.
        if (!initialPaths_.isEmpty()) {
            context_.multiAafArrange().clear();
            fireAndForget(resolveAndAdd(initialPaths_));
        }
        fireAndForget(fetchSessionStart());
    });
}

MultiAafArrangeScreen::~MultiAafArrangeScreen() = default;

QCoro::Task<std::optional<MultiAafArrangeSpec>>
MultiAafArrangeScreen::show(AppContext& context, QWidget& host, QStringList initialPaths,
                            ArrangeScreenHooks hooks, PrintFn print) {
    // The references are used before the wait and not after it, as the window may be gone by then.
    // The page is a child of the window, hence the guarded pointer.
    QWidget* window = host.window();
    applyWindowSizing(*window, WindowProfile::full);
    QPointer<MultiAafArrangeScreen> page(new MultiAafArrangeScreen(
        context, std::move(initialPaths), std::move(hooks), window, std::move(print)));
    page->setGeometry(window->rect());
    page->raise();
    page->show();
    co_await qCoro(page.data(), &MultiAafArrangeScreen::closed);
    if (!page)
        co_return std::nullopt;
    // Taken out before the page is handed to deleteLater(). A page that vanished and one that was
    // cancelled both give the caller no arrangement.
    std::optional<MultiAafArrangeSpec> result = page->result();
    page->deleteLater();
    co_return result;
}

QString MultiAafArrangeScreen::busyMessage() const {
    return busyMessage_.value_or(QStringLiteral("Reading AAF metadata…"));
}

QString MultiAafArrangeScreen::snackText() const {
    return snack_->isHidden() ? QString() : snack_->text();
}

bool MultiAafArrangeScreen::nextEnabled() const {
    return nextButton_->isEnabled();
}

QList<AafRow*> MultiAafArrangeScreen::rows() const {
    QList<AafRow*> ordered;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* row = qobject_cast<AafRow*>(rowsLayout_->itemAt(i)->widget()))
            ordered.append(row);
    return ordered;
}

// busyMessage_ is set before its text is read, because busyMessage() puts the general wording in
// place of a missing message. raise() puts the overlay above a snack bar shown earlier.
void MultiAafArrangeScreen::setBusy(bool busy, std::optional<QString> message) {
    busy_ = busy;
    busyMessage_ = std::move(message);
    overlayText_->setText(busyMessage());
    overlay_->setVisible(busy);
    if (busy)
        overlay_->raise();
}

void MultiAafArrangeScreen::showSnack(const QString& text) {
    snack_->setText(text);
    // Sized before it is placed, because centring needs the new width: a bar 300 wide on a page
    // 900 wide goes to x = 300. Starting the timer again gives a second message its full four
    // seconds.
    snack_->adjustSize();
    snack_->move((width() - snack_->width()) / 2, height() - snack_->height() - 84);
    snack_->show();
    snack_->raise();
    snackTimer_.start();
}

QCoro::Task<std::optional<Json>>
MultiAafArrangeScreen::fetchCounted(QString path, std::shared_ptr<int> answered, qsizetype total) {
    // Counts answers in the order they come in, while the caller collects them in path order. The
    // path is a copy and the counter is shared, because both have to last through a wait that the
    // page may not survive.
    QPointer<MultiAafArrangeScreen> self(this);
    AafServerService& service = context_.aafService();
    std::optional<Json> info = co_await service.fetchAafInfo(path);
    ++*answered;
    if (self)
        setBusy(true, QStringLiteral("Reading AAF metadata… %1/%2").arg(*answered).arg(total));
    co_return info;
}

QCoro::Task<> MultiAafArrangeScreen::resolveAndAdd(QStringList paths) {
    if (paths.isEmpty())
        co_return;
    QPointer<MultiAafArrangeScreen> self(this);
    // Taken as a local reference, since context_ is a member and must not be read once the page is
    // gone.
    AppContext& context = context_;
    setBusy(true, QStringLiteral("Reading AAF metadata… 0/%1").arg(paths.size()));
    co_await context.aafService().start();
    // The page (and with it, possibly, the context) may have gone meanwhile: a read of a page
    // that is no longer shown touches nothing.
    if (!self)
        co_return;

    // Every request goes out before any answer is awaited.
    auto answered = std::make_shared<int>(0);
    // QCoro tasks start when they are called, so filling the list sends the requests; the loop
    // below gathers the results, in the order of the paths and not of the answers.
    std::vector<QCoro::Task<std::optional<Json>>> requests;
    requests.reserve(std::size_t(paths.size()));
    for (const QString& path : paths)
        requests.push_back(fetchCounted(path, answered, paths.size()));
    QList<AafAddition> additions;
    QStringList unreadable;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const std::optional<Json> info = co_await std::move(requests[std::size_t(i)]);
        if (!self)
            continue; // the other requests are still awaited, so that none is left dangling
        const QFileInfo file(paths[i]);
        // A file that cannot be found is passed on with size 0 and not refused here. No answer, or
        // one that yields no metadata, puts the last part of the path on the unreadable list:
        // "/a/b/Reel.aaf" becomes "Reel.aaf".
        const std::optional<AafMetadata> metadata =
            info ? aafMetadataFromInfo(*info, file.exists() ? file.size() : 0) : std::nullopt;
        if (metadata)
            additions.append({*metadata, paths[i]});
        else
            unreadable.append(paths[i].section(QLatin1Char('/'), -1));
    }
    if (!self)
        co_return;
    if (!additions.isEmpty())
        context.multiAafArrange().addAafs(
            additions, context.settings().importSettings().value().chainToNextMinute);
    setBusy(false);
    if (!unreadable.isEmpty())
        showSnack(QStringLiteral("Couldn't read %1 file(s): ").arg(unreadable.size()) +
                  unreadable.join(QStringLiteral(", ")));
}

QCoro::Task<> MultiAafArrangeScreen::fetchSessionStart() {
    QPointer<MultiAafArrangeScreen> self(this);
    AppContext& context = context_;
    // A copy, because the outcome is printed even when the page, and print_ with it, has gone.
    const PrintFn print = print_;
    try {
        const std::optional<std::string> start =
            co_await context.proTools().getSessionStartTimecode();
        print(QStringLiteral("[Arrange] PT session start TC: ") +
              (start ? QString::fromStdString(*start) : QStringLiteral("<none>")));
        // An answer without a timecode is passed on as none. A read that throws does not come
        // here: it is printed, and the arrangement is not told anything.
        if (self)
            context.multiAafArrange().setSessionStartTimecode(
                start ? std::optional(QString::fromStdString(*start)) : std::nullopt);
    } catch (const std::exception& error) {
        print(QStringLiteral("[Arrange] PT session start read failed (no constraint): ") +
              QString::fromUtf8(error.what()));
    }
}

void MultiAafArrangeScreen::pickAndAdd() {
    QStringList paths;
    if (hooks_.pickAafs)
        paths = hooks_.pickAafs();
    else
        paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Add AAF files"), QString(),
                                              QStringLiteral("AAF files (*.aaf *.AAF)"));
    // Empty names are dropped, so a cancelled picker or a list of nothing but empty strings starts
    // no read.
    paths.removeAll(QString());
    if (!paths.isEmpty())
        fireAndForget(resolveAndAdd(paths));
}

// newIndex is the position after the move. Taking row 0 to 2 calls reorder(0, 3), because the
// entry still fills its old place when the target is counted; taking row 3 to 1 calls reorder(3,
// 1) unchanged.
void MultiAafArrangeScreen::moveEntry(qsizetype oldIndex, qsizetype newIndex) {
    // The arrangement counts the new position before the entry is taken out.
    context_.multiAafArrange().reorder(oldIndex, newIndex > oldIndex ? newIndex + 1 : newIndex);
}

void MultiAafArrangeScreen::next() {
    const MultiAafArrangeState& state = context_.multiAafArrange().value();
    // The button gets its action from canProceed(), yet the conditions are checked here again, so
    // a call that does not come from the button cannot close the page with an empty list or
    // unresolved frame rates.
    if (state.entries.isEmpty() || !state.fpsResolved())
        return;
    close(state.arrangementForImport());
}

void MultiAafArrangeScreen::cancel() {
    // Clearing the arrangement tells its listeners, and one of them may delete the page; the guard
    // is looked at before the page is used again.
    QPointer<MultiAafArrangeScreen> self(this);
    context_.multiAafArrange().clear();
    if (self)
        close(std::nullopt);
}

void MultiAafArrangeScreen::close(std::optional<MultiAafArrangeSpec> result) {
    // One result per page: a second Next or Previous is ignored. The result is stored before the
    // signal, because the coroutine in show() reads it when the signal resumes it.
    if (finished_)
        return;
    finished_ = true;
    result_ = std::move(result);
    Q_EMIT closed();
}

void MultiAafArrangeScreen::refresh() {
    const MultiAafArrangeState& state = context_.multiAafArrange().value();
    const bool consolidated = state.importMode == MultiAafImportMode::consolidated;
    static_cast<ModeTab*>(modeTabs_[0])->setSelected(consolidated);
    static_cast<ModeTab*>(modeTabs_[1])->setSelected(!consolidated);
    modeExplanation_->setText(
        consolidated ? QStringLiteral("All clips are packed onto the fewest shared tracks — the "
                                      "AAFs stay separated only along the timeline.")
                     : QStringLiteral("Each AAF keeps its own block of tracks, exactly as "
                                      "exported — separated on the timeline and by tracks."));
    refreshBanners(state);
    refreshRows(state);
    nextButton_->setOnTap(state.canProceed() ? Action([this] { next(); }) : Action());
}

void MultiAafArrangeScreen::refreshBanners(const MultiAafArrangeState& state) {
    std::vector<double> rates = state.distinctFps();
    // Ascending, so 25 and 23.976 are written as "23.976, 25" whatever the order of the files.
    std::sort(rates.begin(), rates.end());
    fpsBanner_->setVisible(rates.size() > 1);
    if (rates.size() > 1) {
        QStringList written;
        for (const double rate : rates)
            written.append(formatFps(rate));
        fpsBannerText_->setText(
            QStringLiteral("AAFs with mixed FPS detected: ") + written.join(QStringLiteral(", ")) +
            (state.importMode == MultiAafImportMode::consolidated
                 ? QStringLiteral(". Consolidated shares tracks across frame rates: double-check "
                                  "clip positions after import.")
                 : QStringLiteral(".")));
        // The user's choice comes first, then the state's suggestion, then 25 when there is
        // neither.
        const double current =
            state.normalizationTargetFps.value_or(state.suggestedNormalizationFps().value_or(25));
        MultiAafArrangeNotifier& arrangement = context_.multiAafArrange();
        static_cast<FpsDropdown*>(fpsDropdown_)
            ->setChoices(rates, current, [&arrangement](double fps) {
                arrangement.setNormalizationTargetFps(fps);
            });
    }
    rateBanner_->setVisible(state.hasMixedSampleRate());
}

void MultiAafArrangeScreen::refreshRows(const MultiAafArrangeState& state) {
    emptyState_->setVisible(state.entries.isEmpty());
    rowsBox_->setVisible(!state.entries.isEmpty());
    const QMap<QString, std::optional<int>> overlaps = state.overlapsByEntryId();
    QHash<QString, AafRow*> kept;
    for (qsizetype i = 0; i < state.entries.size(); ++i) {
        const AafEntry& entry = state.entries[i];
        // Rows are reused by entry id, so a timecode field in use is not replaced by a refresh.
        // take() also empties rows_ step by step: what is left after the loop belongs to entries
        // that are gone.
        AafRow* row = rows_.take(entry.id);
        const bool made = !row;
        if (made)
            row = new AafRow(context_, rowsBox_);
        // Qt takes a widget out of its layout before inserting it again, so this moves a kept row.
        // After pass i the places 0 to i are right: from A, B, C to C, A, B, the first pass brings
        // C to the top and the others already follow.
        rowsLayout_->insertWidget(int(i), row);
        // The number shown counts from 1 and the index from 0. An entry missing from the overlaps
        // yields an empty optional, which hides the note.
        row->setEntry(entry, int(i + 1), overlaps.value(entry.id), i);
        if (made)
            row->show(); // at once, not when the layout gets to it
        kept.insert(entry.id, row);
    }
    for (AafRow* gone : std::as_const(rows_)) {
        rowsLayout_->removeWidget(gone);
        gone->hide();
        // Deferred, because the refresh may have been set off by this row's own delete button,
        // whose click is still being handled.
        gone->deleteLater();
    }
    rows_ = std::move(kept);
}

void MultiAafArrangeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is outside the layouts and has to be fitted by hand; a snack bar on screen is
    // centred again for the new width.
    overlay_->setGeometry(rect());
    if (!snack_->isHidden())
        snack_->move((width() - snack_->width()) / 2, height() - snack_->height() - 84);
}

void MultiAafArrangeScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
}

} // namespace mirelo
