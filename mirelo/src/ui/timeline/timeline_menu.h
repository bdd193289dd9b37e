// The look of the timeline's context menus (the track header's and the clip's): the dialog
// ground, white entries, dimmed disabled ones, red destructive ones, and the small icons the
// entries carry.
#pragma once

#include "core/model/color.h"
#include "ui/common/glyphs.h"

#include <QIcon>
#include <QMenu>

namespace mirelo {

class TimelineMenu : public QMenu {
    Q_OBJECT
public:
    explicit TimelineMenu(QWidget* parent = nullptr);
    explicit TimelineMenu(const QString& title, QWidget* parent = nullptr);

    // An entry; `shortcutLabel` is shown at its end. Without an action it is disabled.
    QAction* addEntry(const QString& text, const QIcon& icon, std::function<void()> action,
                      const QString& shortcutLabel = {});
    // An entry drawn in red, for what deletes.
    QAction* addDangerEntry(const QString& text, Glyph glyph, std::function<void()> action);
    TimelineMenu* addSubmenu(const QString& title, const QIcon& icon);

    // An entry's text without the label at its end.
    static QString entryText(const QAction& action);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// A glyph in the entries' colour, or in `colour`.
QIcon menuGlyphIcon(Glyph glyph, const QColor& colour);
QIcon menuGlyphIcon(Glyph glyph);
// A rounded square of a category colour: `size` wide, corners of `radius`.
QIcon colourSquareIcon(Color colour, int size, qreal radius);

} // namespace mirelo
