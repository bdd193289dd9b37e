/*
 * Shows the buckets of one category as rows and turns edits into new settings values. An edit
 * calls a sub_buckets function on settings_ and passes the result to hooks_.onChanged; nothing
 * here writes it back to settings_. Rows are made in the order of orderedBucketIds() and keep
 * their index, which a drag reports together with the release point. Tags and names are edited in
 * dialogs that answer later, so their callbacks hold the row weakly and drop the answer if the row
 * has gone.
 */
#include "ui/settings/sub_bucket_list.h"

#include "core/model/subcategory_catalog.h"
#include "core/operations/sub_buckets.h"
#include "ui/common/glyphs.h"
#include "ui/common/look.h"
#include "ui/settings/category_row.h"
#include "ui/settings/sub_bucket_dialogs.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace mirelo {
namespace {

constexpr int tagChipHeight = 20;
constexpr int tagChipGap = 4;
constexpr int tagChipPadding = 8;
constexpr qreal warningSide = 14;

// Used in chipRects() to measure and in paintEvent() to draw, so the chips fit their text.
QFont tagChipFont() {
    return look::font(11.5);
}
QFont nameFont() {
    return look::font(13);
}

// A cell that centres one fixed-size control.
QWidget* centred(QWidget* control, QWidget* parent) {
    // Adding the control to the layout makes the cell its parent, so the two are deleted together.
    auto* cell = new QWidget(parent);
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(control, 0, Qt::AlignCenter);
    return cell;
}

// A thin rule that starts at the name column, so the rows read as one block under the category.
QWidget* indentedDivider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    // The same left indent as the foot of the list, so the rules and the "New subcategory" button
    // line up.
    line->setContentsMargins(CategoryGrid::lead + 24, 0, CategoryGrid::tail, 0);
    auto* rule = new QFrame(holder);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 12); border: none;"));
    line->addWidget(rule);
    return holder;
}

// The button is also the context of the connection, so the action is dropped with it. An empty
// action is allowed and makes the click do nothing.
void runOnClick(QAbstractButton& button, Action onTap) {
    QObject::connect(&button, &QAbstractButton::clicked, &button, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

// The ground of the small buttons under the rows: a faint fill and an outline that takes the
// accent under the pointer.
void paintSmallButtonGround(QPainter& painter, const QRect& rect, bool hovered,
                            Qt::PenStyle outline, qreal fill) {
    // `fill` is an opacity of white, so 0 leaves the ground clear. The rectangle is moved in by
    // half a pixel to keep the 1 px outline sharp and inside the button.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hovered ? QColor::fromRgba(look::accent) : look::white(0.16), 1, outline));
    painter.setBrush(look::white(fill));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace

// The result has at most tagChipLabelLimit characters, the ellipsis included. A label one
// character over the limit therefore loses its last two and gains the ellipsis.
QString tagChipLabel(const QString& label) {
    if (label.size() <= tagChipLabelLimit)
        return label;
    return label.left(tagChipLabelLimit - 1) + QStringLiteral("\u2026");
}

// At most two tags get a chip of their own and the rest are counted: five tags give two labels and
// "+3", two tags give no counter. The tooltip lists the labels of all the tags unshortened, or the
// empty tip when there are none.
TagChipTexts tagChipTexts(const std::vector<SubCategory>& tags) {
    TagChipTexts texts;
    QStringList labels;
    for (const SubCategory& tag : tags)
        labels.append(tag.tagLabel);
    for (std::size_t i = 0; i < tags.size() && i < 2; ++i)
        texts.chips.append(tagChipLabel(tags[i].tagLabel));
    if (tags.size() > 2)
        texts.chips.append(QStringLiteral("+%1").arg(tags.size() - 2));
    texts.tooltip =
        tags.empty() ? QLatin1String(TagChips::emptyTip) : labels.join(QStringLiteral(" \u00B7 "));
    return texts;
}

// The name is put in capitals here to match the fixed text around it.
QString unassignedNote(const QString& categoryDisplayName) {
    return QStringLiteral("NOT IN A SUBCATEGORY \u2014 THESE FOLLOW THE %1 SETTINGS.\nPICK ONE TO "
                          "MAKE IT A ROW.")
        .arg(categoryDisplayName.toUpper());
}

// ---- The recognition cell.

TagChips::TagChips(const std::vector<SubCategory>& tags, QWidget* parent)
    : QAbstractButton(parent), texts_(tagChipTexts(tags)) {
    setCursor(Qt::PointingHandCursor);
    // Brings a repaint when the pointer enters or leaves, which the underMouse() tests in
    // paintEvent() rely on.
    setAttribute(Qt::WA_Hover);
    setToolTip(texts_.tooltip);
    // The width hint is ignored, so the cell takes the width the layout gives it, and the height
    // follows from how the chips wrap at that width.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Works in two passes, as a line can be centred only once all its chips are known. With a width of
// 120 and chips of 50, 60 and 30, the first two take 50 + 4 + 60 = 114 and the third, which would
// need 148, starts a new line. The rectangles come in the order of texts_.chips, and paintEvent()
// pairs them by index.
std::vector<QRect> TagChips::chipRects(int width) const {
    const QFontMetrics metrics(tagChipFont());
    // Lines of chips, each centred.
    std::vector<std::vector<QSize>> lines(1);
    int lineWidth = 0;
    for (const QString& chip : texts_.chips) {
        // A chip is never wider than the cell; a longer one is narrowed to it.
        const QSize size(std::min(metrics.horizontalAdvance(chip) + 2 * tagChipPadding, width),
                         tagChipHeight);
        // The first chip of a line is placed without the test. Otherwise a chip as wide as the
        // cell would fail it through the added gap and leave an empty line above.
        if (!lines.back().empty() && lineWidth + tagChipGap + size.width() > width) {
            lines.emplace_back();
            lineWidth = 0;
        }
        lineWidth += (lines.back().empty() ? 0 : tagChipGap) + size.width();
        lines.back().push_back(size);
    }
    std::vector<QRect> rects;
    // Two lines take 2 * 20 + 4 = 44, so in a cell 60 high the first starts at 8 and the second at
    // 32. A cell that is too low starts at 0 and overflows downwards.
    const int total = int(lines.size()) * tagChipHeight + (int(lines.size()) - 1) * tagChipGap;
    int y = std::max(0, (height() - total) / 2);
    for (const auto& line : lines) {
        int used = 0;
        for (const QSize& size : line)
            used += size.width();
        // Gaps stand only between chips: a line of 50 and 60 uses 114, which in a width of 120
        // starts at 3.
        used += tagChipGap * std::max(0, int(line.size()) - 1);
        int x = std::max(0, (width - used) / 2);
        for (const QSize& size : line) {
            rects.emplace_back(QPoint(x, y), size);
            x += size.width() + tagChipGap;
        }
        y += tagChipHeight + tagChipGap;
    }
    return rects;
}

// Counts the lines by the distinct tops from chipRects(). The current height() moves all tops
// alike, so it does not affect the count.
int TagChips::heightForWidth(int width) const {
    if (texts_.chips.isEmpty())
        return tagChipHeight;
    // The floor of 1 keeps the chip widths positive when a layout asks with a width of zero or
    // less.
    const std::vector<QRect> rects = chipRects(std::max(width, 1));
    int lines = 0;
    // Tops are not below 0, so -1 makes the first chip count as a new line.
    int lastTop = -1;
    for (const QRect& rect : rects)
        if (rect.top() != lastTop) {
            ++lines;
            lastTop = rect.top();
        }
    return lines * tagChipHeight + (lines - 1) * tagChipGap;
}

// The width is only nominal, as the size policy ignores it; the height is the one that fits it.
QSize TagChips::sizeHint() const {
    return {120, heightForWidth(120)};
}

void TagChips::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse())
        look::paintHoverGround(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 0.04);
    painter.setFont(tagChipFont());
    // Without chips the cell shows the empty text, which brightens under the pointer, and needs no
    // rectangles.
    if (texts_.chips.isEmpty()) {
        painter.setPen(underMouse() ? look::secondaryText() : look::disabledText());
        painter.drawText(rect(), Qt::AlignCenter, QLatin1String(emptyText));
        return;
    }
    const std::vector<QRect> rects = chipRects(width());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const QRectF box = QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(look::white(0.14), 1));
        painter.setBrush(look::white(0.06));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(look::primaryText());
        // The text box is inset by 6 where the chip was measured with 8, which leaves 2 px on each
        // side for rounding.
        painter.drawText(rects[i].adjusted(tagChipPadding - 2, 0, 2 - tagChipPadding, 0),
                         Qt::AlignCenter, texts_.chips[qsizetype(i)]);
    }
}

// ---- The name cell.

BucketNameCell::BucketNameCell(QString name, bool warning, QWidget* parent)
    : QAbstractButton(parent), warning_(warning) {
    // The full name is kept as the button's text; shortening happens at painting, so it follows
    // the cell's width.
    setText(std::move(name));
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_Hover);
}

// A cell 160 wide has 160 - 24 = 136 for the name, or 116 when the 14 px triangle and its gap of 6
// are there too. The floor of 0 covers a cell narrower than that.
QString BucketNameCell::shownName() const {
    // Clear of the grip on the left and of the colour cell on the right.
    const int room = width() - 24 - (warning_ ? int(warningSide) + 6 : 0);
    return QFontMetrics(nameFont()).elidedText(text(), Qt::ElideRight, std::max(room, 0));
}

// Name and triangle are centred as one block. In a cell of 160 a name of 80 with the triangle
// makes 100, so the name starts at 30 and the triangle at 30 + 80 + 6 = 116.
QRectF BucketNameCell::nameRect() const {
    const qreal name = QFontMetricsF(nameFont()).horizontalAdvance(shownName());
    const qreal whole = name + (warning_ ? warningSide + 6 : 0);
    return QRectF((width() - whole) / 2, 0, name, height());
}

// An empty rectangle without a warning. It hangs on nameRect(), so drawing and the tooltip test
// use the same place.
QRectF BucketNameCell::warningRect() const {
    if (!warning_)
        return {};
    const QRectF name = nameRect();
    return QRectF(name.right() + 6, (height() - warningSide) / 2, warningSide, warningSide);
}

void BucketNameCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(nameFont());
    painter.setPen(underMouse() ? look::primaryText() : look::secondaryText());
    // Drawn from its left edge without a clip, so a fraction of a pixel cannot cut it again.
    painter.drawText(nameRect().adjusted(0, 0, 8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     shownName());
    if (warning_)
        paintGlyph(painter, Glyph::warningTriangle, warningRect(),
                   QColor::fromRgba(look::warningAmber));
}

// Chooses the tooltip by position: the warning within 4 px of the triangle, else the full name if
// it is shown shortened, else none. The event is then reported as handled, so the base class does
// not treat it again.
bool BucketNameCell::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (warning_ && warningRect().adjusted(-4, -4, 4, 4).contains(help->pos()))
            QToolTip::showText(help->globalPos(), QString::fromUtf8(warningTip), this);
        else if (shownName() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractButton::event(event);
}

// ---- Small buttons.

GhostAddButton::GhostAddButton(Action onTap, QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("New subcategory"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Has to follow setText(), as the hint measures the text.
    setFixedSize(sizeHint());
    runOnClick(*this, std::move(onTap));
}

QSize GhostAddButton::sizeHint() const {
    // The 44 are the 30 px before the text, the 8 px after it and 6 px to spare, as laid out in
    // paintEvent().
    return {QFontMetrics(look::font(12)).horizontalAdvance(text()) + 44, 26};
}

void GhostAddButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool hovered = underMouse();
    // At rest only the dashed outline shows; the fill appears under the pointer.
    paintSmallButtonGround(painter, rect(), hovered, Qt::DashLine, hovered ? 0.05 : 0.0);
    paintGlyph(painter, Glyph::plus, QRectF(10, height() / 2.0 - 7, 14, 14),
               hovered ? QColor::fromRgba(look::accent) : look::secondaryText());
    painter.setFont(look::font(12));
    painter.setPen(hovered ? look::primaryText() : look::secondaryText());
    painter.drawText(rect().adjusted(30, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

TrashButton::TrashButton(Action onTap, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The button shows only a glyph, so the tooltip is its one text.
    setToolTip(QString::fromUtf8(tip));
    setFixedSize(sizeHint());
    runOnClick(*this, std::move(onTap));
}

void TrashButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Turns red only under the pointer, so a column of these stays quiet at rest.
    paintGlyph(painter, Glyph::trash, QRectF(rect()).adjusted(6, 6, -6, -6),
               underMouse() ? QColor::fromRgba(look::errorRed) : look::disabledText());
}

// ---- The unassigned tags.

UnassignedDropdown::UnassignedDropdown(const QString& categoryDisplayName,
                                       std::vector<SubCategory> tags,
                                       std::function<void(const SubCategory&)> onSelected,
                                       QWidget* parent)
    : QAbstractButton(parent), categoryName_(categoryDisplayName), tags_(std::move(tags)),
      onSelected_(std::move(onSelected)) {
    // Counts tags_, as `tags` has been moved from. The text is set before the size is taken from
    // it.
    setText(QStringLiteral("%1 unassigned").arg(tags_.size()));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] { toggleMenu(); });
}

// The menu is a child of the window and not of this button, so it would outlive the button
// otherwise.
UnassignedDropdown::~UnassignedDropdown() {
    delete menu_;
}

QSize UnassignedDropdown::sizeHint() const {
    // The 40 are the 10 px before the text and the 26 px kept for the arrow, with 4 px to spare.
    return {QFontMetrics(look::font(12)).horizontalAdvance(text()) + 40, 26};
}

void UnassignedDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSmallButtonGround(painter, rect(), underMouse(), Qt::SolidLine, 0.04);
    painter.setFont(look::font(12));
    painter.setPen(look::secondaryText());
    painter.drawText(rect().adjusted(10, 0, -26, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    paintGlyph(painter, Glyph::chevronDown, QRectF(width() - 22, height() / 2.0 - 6, 12, 12),
               look::secondaryText());
}

bool UnassignedDropdown::isMenuOpen() const {
    return menu_ && menu_->isVisible();
}

QString UnassignedDropdown::noteText() const {
    return unassignedNote(categoryName_);
}

// Empty until the menu is first opened. A closed menu is kept until the next opening, so its items
// are still returned.
std::vector<QAbstractButton*> UnassignedDropdown::items() const {
    if (!menu_)
        return {};
    const auto found = menu_->findChildren<QAbstractButton*>();
    return {found.begin(), found.end()};
}

namespace {

// One tag of the unassigned menu: a "+" and the tag's label.
class UnassignedItem : public QAbstractButton {
public:
    // Needs no Q_OBJECT, as the click it gives is QAbstractButton's own signal.
    UnassignedItem(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setFixedSize(UnassignedDropdown::itemSize);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse())
            look::paintHoverGround(painter, QRectF(rect()), 0.08, 4);
        paintGlyph(painter, Glyph::plus, QRectF(10, height() / 2.0 - 6, 12, 12),
                   underMouse() ? QColor::fromRgba(look::accent) : look::secondaryText());
        painter.setFont(look::font(12.5));
        painter.setPen(look::primaryText());
        // The "+" takes 10 to 22 and the text starts at 30. The label is shortened with the
        // painter's metrics, so the font has to be set before this.
        const QRect box = rect().adjusted(30, 0, -8, 0);
        painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

} // namespace

// Closes an open menu; otherwise deletes the last one and builds a new one from tags_.
void UnassignedDropdown::toggleMenu() {
    if (isMenuOpen()) {
        menu_->close();
        return;
    }
    delete menu_;
    // As a popup it is a window of its own, so it can reach beyond the settings window and closes
    // on a click outside.
    menu_ = new QFrame(window(), Qt::Popup);
    menu_->setObjectName(QStringLiteral("unassignedMenu"));
    // The selector names the frame by its object name; a bare rule would also give its border to
    // the labels and items inside.
    menu_->setStyleSheet(QStringLiteral("#unassignedMenu { background: #25282E; border: 1px solid "
                                        "rgba(255, 255, 255, 31); border-radius: 6px; }"));
    auto* column = new QVBoxLayout(menu_);
    column->setContentsMargins(6, 8, 6, 6);
    column->setSpacing(0);
    auto* note = new QLabel(noteText(), menu_);
    note->setObjectName(QStringLiteral("unassignedNote"));
    note->setFont(look::font(9.5, QFont::DemiBold, 0.04));
    note->setContentsMargins(6, 0, 6, 6);
    note->setFixedWidth(itemSize.width());
    note->setWordWrap(true);
    look::setTextColour(*note, look::disabledText());
    column->addWidget(note);
    for (const SubCategory& tag : tags_) {
        auto* item = new UnassignedItem(tag.tagLabel, menu_);
        item->setObjectName(tag.tagId);
        // The tag is copied into the handler. The menu closes before the choice is reported, so it
        // is off the screen when the callback runs.
        connect(item, &QAbstractButton::clicked, this, [this, tag] {
            menu_->close();
            if (onSelected_)
                onSelected_(tag);
        });
        column->addWidget(item);
    }
    // The size is settled before showing. A popup is placed in global coordinates, here 4 px below
    // the button's lower left corner.
    menu_->adjustSize();
    menu_->move(mapToGlobal(QPoint(0, height() + 4)));
    menu_->show();
}

// ---- One bucket's row.

SubCategoryRow::SubCategoryRow(Category category, QString bucket, int index,
                               const CategorySettings& settings, const SubBucketHooks& hooks,
                               OnDragged onDragged, QWidget* parent)
    : QWidget(parent), category_(category), bucket_(std::move(bucket)), index_(index),
      settings_(settings), hooks_(hooks) {
    // The grip reports a release, which goes on with this row's index, and whether it is held,
    // which paintEvent() shows as a lifted ground.
    auto* grip = new DragGrip(
        [this, onDragged = std::move(onDragged)](QPoint release) {
            if (onDragged)
                onDragged(index_, release);
        },
        this,
        [this](bool held) {
            held_ = held;
            update();
        });

    const std::vector<SubCategory> tags = settings_.tagsInBucket(category_, bucket_);
    // A bucket without tags gets the warning triangle.
    name_ = new BucketNameCell(settings_.bucketDisplayName(bucket_), tags.empty(), this);
    connect(name_, &QAbstractButton::clicked, this, [this] { rename(); });

    // The colour is fixed when the row is built, while isPaletteOpen() is asked at each painting,
    // which is why togglePalette() updates the cell.
    const QColor swatch = QColor::fromRgba(settings_.bucketEffectiveColor(category_, bucket_).argb);
    colorCell_ = new PaintedCell(
        [this, swatch](QPainter& painter, const QRect& rect, bool) {
            paintColorCell(painter, rect, swatch, true, 4, isPaletteOpen());
        },
        Qt::PointingHandCursor, this);
    connect(colorCell_, &QAbstractButton::clicked, this, [this] { togglePalette(); });

    chips_ = new TagChips(tags, this);
    connect(chips_, &QAbstractButton::clicked, this, [this] { editTags(); });

    const QString track = settings_.bucketEffectiveTrack(category_, bucket_);
    // Stays empty when the bucket has no track or no trackColor hook is set; the button then gets
    // no colour.
    std::optional<Color> trackColour;
    if (!track.isEmpty() && hooks_.trackColor)
        trackColour = hooks_.trackColor(track);
    trackButton_ = new TemplateTrackButton(track.isEmpty() ? std::nullopt : std::optional(track),
                                           trackColour, this);
    trackButton_->setFixedSize(trackButtonSize);
    connect(trackButton_, &QAbstractButton::clicked, this, [this] {
        if (hooks_.onTrackButton)
            hooks_.onTrackButton(bucket_);
    });

    mono_ = new SmallCheckbox(
        settings_.bucketEffectiveMono(category_, bucket_), [this](bool on) { setMono(on); }, this);
    trash_ = new TrashButton([this] { deleteBucket(); }, this);

    auto* line = new QWidget(this);
    // A minimum and not a fixed height, so the row can grow when the chips wrap onto more lines.
    line->setMinimumHeight(height);
    auto* grid = new QHBoxLayout(line);
    layOutCategoryGrid(
        *grid, nullptr,
        {grip, name_, colorCell_, chips_, centred(trackButton_, this), centred(mono_, this)},
        centred(trash_, this));
    // Set after layOutCategoryGrid(), so these margins are the ones that hold.
    grid->setContentsMargins(0, 4, 0, 4);
    // The line is the first entry of this column, and togglePalette() adds the palette below it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(line);
}

void SubCategoryRow::paintEvent(QPaintEvent*) {
    if (!held_)
        return;
    // Lifted while its grip is held.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    look::paintHoverGround(painter, QRectF(rect()).adjusted(4, 1, -4, -1), 0.06);
}

// The way out for the row's edits to the settings. Without an onChanged hook the edit is dropped.
void SubCategoryRow::change(CategorySettings next) {
    if (hooks_.onChanged)
        hooks_.onChanged(std::move(next));
}

// Opens or closes the palette under the row. It goes by deleteLater(), as a colour picked in it
// leads here from its own callback, and the pointer is cleared at once so that the next call
// builds a new one.
void SubCategoryRow::togglePalette() {
    if (palette_) {
        palette_->deleteLater();
        palette_ = nullptr;
    } else {
        palette_ = new CategoryColorPalette(
            settings_.bucketEffectiveColor(category_, bucket_),
            [this](std::uint32_t argb) { selectColor(argb); }, [this] { inheritColor(); }, this);
        // The cast holds because the constructor gave the row a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->addWidget(palette_, 0, Qt::AlignHCenter);
    }
    colorCell_->update();
}

// Closes the palette before the change goes out. The test is needed because togglePalette() would
// otherwise open one.
void SubCategoryRow::selectColor(std::uint32_t argb) {
    if (palette_)
        togglePalette();
    change(sub_buckets::selectColor(settings_, bucket_, argb));
}

void SubCategoryRow::inheritColor() {
    if (palette_)
        togglePalette();
    change(sub_buckets::inheritColor(settings_, bucket_));
}

void SubCategoryRow::setMono(bool mono) {
    change(sub_buckets::setMono(settings_, bucket_, mono));
}

// No answer means the choice was dismissed and changes nothing; an empty string counts as an
// answer and is passed on.
void SubCategoryRow::applyTrackChoice(const std::optional<QString>& answer) {
    if (answer)
        change(sub_buckets::pickTrack(settings_, bucket_, answer));
}

// open() returns at once, and the answer comes later through the callback. The dialog belongs to
// the window, so the row may be deleted first; the QPointer is then null and the answer is
// dropped. The returned dialog deletes itself when closed.
TagPickerDialog* SubCategoryRow::editTags() {
    auto* dialog = new TagPickerDialog(
        category_, bucket_, settings_.bucketDisplayName(bucket_), settings_,
        [row = QPointer<SubCategoryRow>(this)](std::optional<sub_buckets::TagHomes> homes) {
            if (row && homes)
                row->change(sub_buckets::editTags(row->settings_, homes));
        },
        *window());
    dialog->open();
    return dialog;
}

SubRenameDialog* SubCategoryRow::rename() {
    // Null when the catalogue has no such entry. "Reset" is offered only for a catalogue bucket
    // that is not custom, with the catalogue's label as the hint.
    const SubCategory* entry = subcategoryById(bucket_);
    auto* dialog = new SubRenameDialog(
        settings_.bucketDisplayName(bucket_),
        entry && !settings_.isCustomBucket(bucket_) ? std::optional(entry->tagLabel) : std::nullopt,
        [row = QPointer<SubCategoryRow>(this)](std::optional<QString> name) {
            // An empty name passes this test and goes on to sub_buckets::rename(); only a
            // dismissed dialog changes nothing.
            if (row && name)
                row->change(sub_buckets::rename(row->settings_, row->bucket_, name));
        },
        *window(), hooks_.print);
    dialog->open();
    return dialog;
}

// Takes effect at once, without a question first.
void SubCategoryRow::deleteBucket() {
    change(sub_buckets::deleteBucket(settings_, category_, bucket_));
}

// ---- The list.

SubBucketList::SubBucketList(Category category, const CategorySettings& settings,
                             SubBucketHooks hooks, QWidget* parent)
    : QWidget(parent), category_(category), settings_(settings), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("subBucketList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    const QStringList buckets = settings_.orderedBucketIds(category_);
    // The index given to a row is its place in the ordered ids, which dropRow() and reorder()
    // count in. Dividers stand only between rows, so three buckets get two.
    for (int i = 0; i < buckets.size(); ++i) {
        if (i > 0)
            column->addWidget(indentedDivider(this));
        column->addWidget(new SubCategoryRow(
            category_, buckets[i], i, settings_, hooks_,
            [this](int from, QPoint release) { dropRow(from, release); }, this));
    }
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(CategoryGrid::lead + 24, 8, 0, 0);
    foot->setSpacing(10);
    add_ = new GhostAddButton([this] { createBucket(); }, this);
    foot->addWidget(add_);
    // The dropdown is made only when there are tags to offer; picking one sends the settings that
    // restoreTag() gives for it.
    const std::vector<SubCategory> unassigned = settings_.unassignedTags(category_);
    if (!unassigned.empty()) {
        unassigned_ = new UnassignedDropdown(
            settings_.getDisplayName(category_), unassigned,
            [this](const SubCategory& tag) {
                if (hooks_.onChanged)
                    hooks_.onChanged(sub_buckets::restoreTag(settings_, tag.tagId));
            },
            this);
        foot->addWidget(unassigned_);
    }
    foot->addStretch(1);
    column->addLayout(foot);
}

// Sorted by index and not by the order of the child list, as dropRow() needs the rows from top to
// bottom.
std::vector<SubCategoryRow*> SubBucketList::rows() const {
    const auto found = findChildren<SubCategoryRow*>(Qt::FindDirectChildrenOnly);
    std::vector<SubCategoryRow*> rows(found.begin(), found.end());
    std::sort(rows.begin(), rows.end(),
              [](SubCategoryRow* a, SubCategoryRow* b) { return a->index() < b->index(); });
    return rows;
}

// The time comes from the hook if one is set, so a caller can fix it, else from the system clock.
// Of the result only the settings are passed on.
void SubBucketList::createBucket() {
    const auto now = hooks_.now ? hooks_.now() : std::chrono::system_clock::now();
    if (hooks_.onChanged)
        hooks_.onChanged(sub_buckets::createBucket(settings_, category_, now).settings);
}

// `to` is a place between rows, from 0 before the first to the number of rows after the last, when
// called from dropRow().
void SubBucketList::reorder(int from, int to) {
    if (hooks_.onChanged)
        hooks_.onChanged(sub_buckets::reorder(settings_, category_, from, to));
}

void SubBucketList::dropRow(int index, QPoint release) {
    // The drop position: how many rows stand above the release point.
    int to = 0;
    // With centres at 100, 140 and 180, a release at 150 gives 2, one at 90 gives 0 and one at 200
    // gives 3. The dragged row is counted as well, so `to` refers to the list before it is taken
    // out. The last match wins, which is why the order of rows() matters.
    for (SubCategoryRow* row : rows()) {
        // Compared in global coordinates, as the release point is. An open palette makes its row
        // taller and so lowers this centre.
        const QPoint centre = row->mapToGlobal(row->rect().center());
        if (centre.y() < release.y())
            to = row->index() + 1;
    }
    reorder(index, to);
}

} // namespace mirelo
