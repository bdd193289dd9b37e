// How the splitter shows a category (its own fixed label, code and colour, whatever the user's
// category colours are), and the check-box row of one category in an output's panel.
#pragma once

#include "core/model/categories.h"
#include "ui/splitter/hover_control.h"

#include <QColor>
#include <QString>

namespace mirelo {

struct CategoryDisplay {
    const char* label;
    const char* code;
    QRgb color;
};
const CategoryDisplay& categoryDisplay(Category category);

// "1 clip", "2 clips".
QString clipCountText(int clips);

// A check box, the category's dot, "<label> · <code>" and the clip count at the right end. A row
// without clips is drawn dimmed and ignores taps.
class CategoryCheckboxRow : public HoverControl {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;

    CategoryCheckboxRow(Category category, bool checked, bool highlighted, int clipCount,
                        std::function<void()> onTap, QWidget* parent = nullptr);

    Category category() const { return category_; }
    bool isChecked() const { return checked_; }
    bool isHighlighted() const { return highlighted_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Category category_;
    bool checked_;
    bool highlighted_;
    int clipCount_;
};

// The square check box of the page: the accent with a tick when on, a light outline when off.
void paintSquareCheck(QPainter& painter, const QRectF& box, bool on);

} // namespace mirelo
