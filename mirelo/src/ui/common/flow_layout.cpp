/*
 * Places items in rows that wrap at the available width. One pass, arrange, does both measuring
 * and placing: heightForWidth runs it without moving anything, setGeometry runs it for real, so
 * the height promised and the height used follow the same line breaks. The item list is owned
 * here, and its order is the order of placement.
 */
#include "ui/common/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace mirelo {

FlowLayout::FlowLayout(QWidget* parent, int spacing, Qt::Alignment lineAlignment)
    : QLayout(parent), gap_(spacing), lineAlignment_(lineAlignment) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : items_)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout by counting up until it gets null, so an index past the end has to answer
    // null.
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    // Once out of the list the item belongs to the caller, and the destructor no longer deletes
    // it.
    items_.erase(items_.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line as wide as every item side by side.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : items_) {
        width += item->sizeHint().width() + (width > 0 ? gap_ : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Cut the items into lines that fit the width (an item wider than the width has a line
    // of its own).
    std::vector<std::vector<QLayoutItem*>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const int width = item->sizeHint().width();
        // With width 100, gap 10 and items of 40, 40 and 30, the first two reach 90; the third
        // would reach 130 and starts a new line.
        if (!lines.back().empty() && lineWidth + gap_ + width > area.width()) {
            lines.emplace_back();
            lineWidth = 0;
        }
        lineWidth += (lines.back().empty() ? 0 : gap_) + width;
        lines.back().push_back(item);
    }
    int y = area.y();
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        int width = 0;
        int height = 0;
        for (QLayoutItem* item : line) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        width += gap_ * int(line.size() - 1);
        int x = area.x();
        // A line wider than the area keeps its left edge instead of starting at a negative offset.
        if (lineAlignment_ & Qt::AlignHCenter)
            x += std::max(0, (area.width() - width) / 2);
        for (QLayoutItem* item : line) {
            const QSize size = item->sizeHint();
            if (apply)
                item->setGeometry(QRect(QPoint(x, y + (height - size.height()) / 2), size));
            x += size.width() + gap_;
        }
        y += height + gap_;
    }
    // The loop adds a gap after the last line too, taken back here: two lines of 20 with gap 10
    // advance y by 60 and use 50. Without visible items y has not moved and nothing is subtracted.
    const int used = y - area.y() - (y > area.y() ? gap_ : 0);
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}

} // namespace mirelo
