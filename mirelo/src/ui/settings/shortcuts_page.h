// The shortcuts page: a fixed reference of the keys, whose actions belong to the timeline, the
// player and the home page.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace mirelo {

struct Shortcut {
    QString label;
    QStringList keys;
};

struct ShortcutGroup {
    QString title;
    std::vector<Shortcut> shortcuts;
};

// The groups in the order shown.
const std::vector<ShortcutGroup>& shortcutGroups();

class ShortcutsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr auto title = "Shortcuts";
    static constexpr int badgeGap = 4;

    explicit ShortcutsPage(QWidget* parent = nullptr);
};

} // namespace mirelo
