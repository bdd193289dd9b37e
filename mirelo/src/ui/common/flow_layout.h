// A layout that places its items left to right and wraps them onto further lines, each line
// centred or left-aligned; its height follows its width.
#pragma once

#include <QLayout>

#include <vector>

namespace mirelo {

class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing, Qt::Alignment lineAlignment = Qt::AlignLeft);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect`; moves them only when `apply`. Answers the height used.
    int arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> items_;
    int gap_;
    Qt::Alignment lineAlignment_;
};

} // namespace mirelo
