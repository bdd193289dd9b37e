/*
 * Builds the widgets that settings pages are stacked from. A page starts with buildPageColumn and
 * adds SettingsBlocks to that column; a block hands its rows to a RowsBox, which becomes their
 * parent and paints the box and dividers behind them. Checkbox and dropdown rows put their texts
 * on the left and a control on the right, and pass the caller's callback on to that control.
 * Whether a row is enabled is settled once, in its constructor, so a change of that state needs a
 * new row.
 */
#include "ui/settings/settings_rows.h"

#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QAbstractItemView>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mirelo {
namespace {

// Used for the side margins of the rows and for both ends of the dividers, so that the lines start
// and stop level with the row contents.
constexpr int kRowPadding = 14;
constexpr qreal kDisabledOpacity = 0.35;

// The rounded box of a block's rows, with the dividers painted between them.
class RowsBox : public QWidget {
public:
    // Takes over the rows as children, so they are deleted with the box. The order of the vector
    // is both the layout order and the order the painting relies on.
    RowsBox(const std::vector<QWidget*>& rows, QWidget* parent) : QWidget(parent), rows_(rows) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1); // room for the divider
        for (QWidget* row : rows) {
            row->setParent(this);
            column->addWidget(row);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        look::paintContentBox(painter, QRectF(rect()));
        painter.setPen(QPen(look::white(0.07), 1));
        // Starts at 1 because a divider belongs above each row but the first. The line runs
        // through the middle of the 1 px gap: with a first row 50 px high the second row's top is
        // 51, the gap covers 50 to 51, and y is 50.5.
        for (std::size_t i = 1; i < rows_.size(); ++i) {
            const qreal y = rows_[i]->geometry().top() - 0.5;
            painter.drawLine(QPointF(kRowPadding, y), QPointF(width() - kRowPadding, y));
        }
    }

private:
    std::vector<QWidget*> rows_;
};

QLabel* text(const QString& content, qreal size, QFont::Weight weight, const QColor& colour,
             QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(look::font(size, weight));
    look::setTextColour(*label, colour);
    return label;
}

} // namespace

// The left padding of an item leaves room for the check mark: the indicator starts at 8 px and is
// 14 px wide, so it ends at 22, 8 px before the text at 30.
QString settingsMenuStyle() {
    return QStringLiteral(
        "QMenu { color: #F2F2F3; background: #25282E; border: 1px solid rgba(255, 255, 255, 31);"
        " padding: 4px; }"
        "QMenu::item { padding: 6px 18px 6px 30px; border-radius: 4px; }"
        "QMenu::item:selected { background: rgba(255, 255, 255, 20); }"
        "QMenu::separator { height: 1px; background: rgba(255, 255, 255, 20); margin: 4px 6px; }"
        "QMenu::indicator { width: 14px; height: 14px; left: 8px; }"
        "QMenu::icon { padding-left: 8px; }");
}

QLabel* buildPageTitle(const QString& title, QWidget* parent) {
    return text(title, 20, QFont::Bold, look::primaryText(), parent);
}

// Installs the column as the layout of the page, so the page must not have a layout yet. Spacing
// is 0 because blocks bring their own gap below; a page that should stay packed at the top ends
// the column with a stretch.
QVBoxLayout* buildPageColumn(QWidget& page, const QString& title) {
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildPageTitle(title, &page));
    column->addSpacing(20);
    return column;
}

// The parameter `rows` is moved from in the initialiser list, so the body has to read the member
// `rows_`.
SettingsBlock::SettingsBlock(const QString& title, std::vector<QWidget*> rows, QWidget* parent)
    : QWidget(parent), title_(title), rows_(std::move(rows)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, gapBelow);
    column->setSpacing(8);
    // Without a title no label is added at all, since an empty one would still take a line of
    // height and the 8 px spacing.
    if (!title_.isEmpty())
        column->addWidget(text(title_, 13, QFont::DemiBold, look::secondaryText(), this));
    column->addWidget(new RowsBox(rows_, this));
}

// Changes the opacity and nothing else; the row constructors close the control themselves. The
// effect covers the row with its children, and the row owns it. Passing true leaves the row as it
// is, so it does not lift an earlier dimming.
void dimWhenDisabled(QWidget& row, bool enabled) {
    if (enabled)
        return;
    auto* effect = new QGraphicsOpacityEffect(&row);
    effect->setOpacity(kDisabledOpacity);
    row.setGraphicsEffect(effect);
}

CheckboxRow::CheckboxRow(const QString& description, const QString& label,
                         std::function<void(bool)> onChanged, bool value, bool enabled,
                         QWidget* parent)
    : QWidget(parent), label_(label), description_(description), enabled_(enabled) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(text(label, 14, QFont::Normal, look::primaryText(), this));
    auto* under = text(description, 12, QFont::Normal, look::secondaryText(), this);
    under->setWordWrap(true);
    texts->addWidget(under);
    // A disabled row hands over no callback, so the caller's function can't be reached through
    // this checkbox.
    checkbox_ = new SmallCheckbox(value, enabled ? std::move(onChanged) : nullptr, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadding, 12, kRowPadding, 12);
    row->setSpacing(24);
    // The stretch of 1 gives the texts the spare width, which keeps the control at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(checkbox_, 0, Qt::AlignVCenter);
    dimWhenDisabled(*this, enabled);
}

TarvoDropdownButton::TarvoDropdownButton(DropdownItems items, const QVariant& value,
                                         std::function<void(const QVariant&)> onChanged,
                                         QWidget* parent)
    : QComboBox(parent), onChanged_(std::move(onChanged)) {
    setFont(look::font(13));
    setCursor(Qt::PointingHandCursor);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumWidth(180);
    setStyleSheet(
        QStringLiteral("QComboBox { color: #F2F2F3; background: rgba(255, 255, 255, 15);"
                       " border: 1px solid rgba(255, 255, 255, 31); border-radius: 6px;"
                       " padding: 5px 28px 5px 10px; }"
                       "QComboBox:hover { border-color: rgba(255, 255, 255, 64); }"
                       "QComboBox:disabled { color: rgba(242, 242, 243, 140); }"
                       "QComboBox::drop-down { border: none; width: 18px; }"
                       "QComboBox QAbstractItemView { color: #F2F2F3; background: #25282E;"
                       " border: 1px solid rgba(255, 255, 255, 31); selection-background-color: "
                       "rgba(255, 255, 255, 31); outline: none; }"));
    for (const auto& [itemValue, shown] : items)
        addItem(shown, itemValue);
    // findData gives -1 for an unknown value, which falls back to the first item. With the values
    // 1, 2 and 3, a value of 2 selects index 1, while 9 selects index 0. An empty list stays
    // without a current item.
    const int at = findData(value);
    setCurrentIndex(at >= 0 ? at : 0);
    // `activated` is sent for a user's choice, even of the item already shown, but not for
    // setCurrentIndex. The owner can therefore set the index without getting its own change back
    // through the callback.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (onChanged_)
            onChanged_(itemData(index));
    });
}

void TarvoDropdownButton::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    // The chevron the style sheet leaves out, pointing down.
    QPainter painter(this);
    // Moves the origin to the chevron's centre, so that the quarter turn spins the glyph in place.
    // At the minimum width of 180 the centre is at x = 164 and the glyph spans 158 to 170, inside
    // the 28 px of right padding that starts at 152.
    painter.translate(width() - 16, height() / 2.0);
    painter.rotate(90);
    paintGlyph(painter, Glyph::chevronRight, QRectF(-6, -6, 12, 12),
               isEnabled() ? look::secondaryText() : look::disabledText());
}

// Setting the index alone would not notify anyone, so `activated` is emitted by hand and the
// callback runs as after a click. An unknown value or a disabled control changes nothing and calls
// nothing.
void TarvoDropdownButton::choose(const QVariant& value) {
    const int at = findData(value);
    if (at < 0 || !isEnabled())
        return;
    setCurrentIndex(at);
    Q_EMIT activated(at);
}

DropdownRow::DropdownRow(const QString& label, DropdownItems items,
                         std::function<void(const QVariant&)> onChanged, const QVariant& value,
                         bool enabled, std::optional<QString> infoTooltip, QWidget* parent)
    : QWidget(parent), label_(label), enabled_(enabled) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // A description makes the text two-part, with the lower part free to wrap; without one the
    // label has to fit a single line and is cut when it is too long.
    if (infoTooltip) {
        texts->addWidget(text(label, 14, QFont::Normal, look::primaryText(), this));
        auto* under = text(*infoTooltip, 12, QFont::Normal, look::secondaryText(), this);
        under->setWordWrap(true);
        texts->addWidget(under);
    } else {
        auto* line = buildEllipsisText(label, look::primaryText(), this);
        line->setFont(look::font(14));
        texts->addWidget(line);
    }
    dropdown_ = new TarvoDropdownButton(std::move(items), value, std::move(onChanged), this);
    dropdown_->setEnabled(enabled);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadding, 12, kRowPadding, 12);
    row->setSpacing(24);
    row->addLayout(texts, 1);
    row->addWidget(dropdown_, 0, Qt::AlignVCenter);
    dimWhenDisabled(*this, enabled);
}

// The fixed policy makes layouts keep to sizeHint, so a badge does not stretch with its row.
KeyBadge::KeyBadge(QString key, QWidget* parent) : QWidget(parent), key_(std::move(key)) {
    setFont(look::font(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    // Adds 14 px around the text, but is never narrower than 24, so that short keys get badges of
    // equal width: a text 8 px wide gives 22 and is raised to 24, one of 20 px gives 34.
    return {std::max(24, metrics.horizontalAdvance(key_) + 14), 22};
}

void KeyBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::white(0.14), 1));
    painter.setBrush(look::white(0.06));
    // The half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp and is not
    // clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setPen(look::primaryText());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, key_);
}

} // namespace mirelo
