// The building blocks of the settings pages: a page title, a titled block of rows in one
// rounded box, the checkbox row and the dropdown row, the app's dropdown control and the key
// badge of the shortcuts.
#pragma once

#include <QComboBox>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace mirelo {

class SmallCheckbox;

// The style of the pop-up menus of the settings pages.
QString settingsMenuStyle();

// A page's title: 20 bold, light.
QLabel* buildPageTitle(const QString& text, QWidget* parent);

// The column a page is laid out in: its title, then what the page adds, then the rest empty.
QVBoxLayout* buildPageColumn(QWidget& page, const QString& title);

// A titled group of rows: the title small and semi-bold (none when empty), the rows in one
// rounded box with a thin divider between consecutive rows, a fixed gap below.
class SettingsBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int gapBelow = 24;

    SettingsBlock(const QString& title, std::vector<QWidget*> rows, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const std::vector<QWidget*>& rows() const { return rows_; }

private:
    QString title_;
    std::vector<QWidget*> rows_;
};

// A row drawn at 35 % opacity and closed to input when not enabled.
void dimWhenDisabled(QWidget& row, bool enabled);

// The label with the description in smaller, dimmer text under it, and a small checkbox at the
// right. Not enabled: dimmed, and the checkbox ignores clicks.
class CheckboxRow : public QWidget {
    Q_OBJECT
public:
    CheckboxRow(const QString& description, const QString& label,
                std::function<void(bool)> onChanged, bool value, bool enabled = true,
                QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    const QString& description() const { return description_; }
    bool isRowEnabled() const { return enabled_; }
    SmallCheckbox& checkbox() const { return *checkbox_; }

private:
    QString label_;
    QString description_;
    bool enabled_;
    SmallCheckbox* checkbox_;
};

// The items of a dropdown: value and display text, in the order shown.
using DropdownItems = std::vector<std::pair<QVariant, QString>>;

// The app's dropdown control: a compact field showing the current item's text that opens the
// list of items. It shows the value it is given (the first item when the value is none of
// them); a choice of the user goes to the callback, and the owner sets the value.
class TarvoDropdownButton : public QComboBox {
    Q_OBJECT
public:
    TarvoDropdownButton(DropdownItems items, const QVariant& value,
                        std::function<void(const QVariant&)> onChanged, QWidget* parent = nullptr);

    QVariant value() const { return currentData(); }
    // Picks the item of `value` as the user would; nothing when there is none.
    void choose(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const QVariant&)> onChanged_;
};

// The label (one line cut with an ellipsis and the whole text as a tooltip, or, given
// `infoTooltip`, with that text under it as a description) and the dropdown at the right.
// Not enabled: dimmed, and the dropdown does not open.
class DropdownRow : public QWidget {
    Q_OBJECT
public:
    DropdownRow(const QString& label, DropdownItems items,
                std::function<void(const QVariant&)> onChanged, const QVariant& value,
                bool enabled = true, std::optional<QString> infoTooltip = std::nullopt,
                QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    bool isRowEnabled() const { return enabled_; }
    TarvoDropdownButton& dropdown() const { return *dropdown_; }

private:
    QString label_;
    bool enabled_;
    TarvoDropdownButton* dropdown_;
};

// A key of a shortcut: its symbol in a small rounded badge.
class KeyBadge : public QWidget {
    Q_OBJECT
public:
    explicit KeyBadge(QString key, QWidget* parent = nullptr);
    const QString& key() const { return key_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString key_;
};

} // namespace mirelo
