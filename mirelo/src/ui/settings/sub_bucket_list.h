// The sub-category rows of an expanded category on the categories page: one row per bucket
// (name, colour, the tags it collects, template track, mono to stereo, remove), then "New
// subcategory" and the tags no bucket holds. The widgets own no settings: every edit is one of
// the pure edits of core/operations/sub_buckets.h, handed to the owner as a whole new value.
#pragma once

#include "core/model/categories_settings.h"
#include "core/support/print.h"
#include "ui/common/buttons.h"

#include <QAbstractButton>
#include <QFrame>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mirelo {

class CategoryColorPalette;
class SubRenameDialog;
class TagPickerDialog;
class TemplateTrackButton;

// A tag's label on a chip: whole up to 14 characters, else its first 13 and "…".
inline constexpr int tagChipLabelLimit = 14;
QString tagChipLabel(const QString& label);

// What the recognition cell of a bucket shows: the first two tags' chips and "+<others>"
// when there are more; the tooltip lists every label.
struct TagChipTexts {
    QStringList chips;
    QString tooltip;
};
TagChipTexts tagChipTexts(const std::vector<SubCategory>& tags);

// The note above the unassigned tags' menu.
QString unassignedNote(const QString& categoryDisplayName);

// What the rows reach outside themselves.
struct SubBucketHooks {
    std::function<void(CategorySettings)> onChanged;
    // The template-track button of `bucket` was tapped.
    std::function<void(const QString& bucket)> onTrackButton;
    // The colour of a cached template track, none when the cache has none.
    std::function<std::optional<Color>(const QString& track)> trackColor;
    // The time a new bucket's id is made from.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    PrintFn print = printToStdout;
};

// The recognition cell: "+ Assign" without tags, else the chips, wrapped and centred. A tap
// anywhere on it runs the action.
class TagChips : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr auto emptyText = "+ Assign";
    static constexpr auto emptyTip = "Choose what lands here";

    TagChips(const std::vector<SubCategory>& tags, QWidget* parent = nullptr);

    // The chips' texts; empty for "+ Assign".
    const QStringList& chips() const { return texts_.chips; }
    // Where each chip is painted in a cell `width` wide, line by line.
    std::vector<QRect> chipRects(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TagChipTexts texts_;
};

// The bucket's name (a tap renames it), with an amber warning when nothing lands in it.
class BucketNameCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr auto warningTip = "Nothing lands here yet \u2014 click the RECOGNITION cell "
                                       "to choose what this subcategory collects.";

    BucketNameCell(QString name, bool warning, QWidget* parent = nullptr);

    bool hasWarning() const { return warning_; }
    // Where the warning is painted; empty without one.
    QRectF warningRect() const;
    QSize sizeHint() const override { return {120, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

    // The name as painted: cut with an ellipsis when the cell is too narrow.
    QString shownName() const;

private:
    QRectF nameRect() const;

    bool warning_;
};

// A small outlined button with a "+" and a text; the outline takes the accent under the pointer.
class GhostAddButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GhostAddButton(Action onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A bin that turns red under the pointer.
class TrashButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr auto tip = "Remove this subcategory \u2014 its contents go back to unassigned";

    explicit TrashButton(Action onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "<n> unassigned" with a down arrow; a tap opens (or closes) a menu that lists the tags under
// a note, and choosing one hands it to the callback.
class UnassignedDropdown : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize itemSize{220, 32};

    UnassignedDropdown(const QString& categoryDisplayName, std::vector<SubCategory> tags,
                       std::function<void(const SubCategory&)> onSelected,
                       QWidget* parent = nullptr);
    ~UnassignedDropdown() override;

    bool isMenuOpen() const;
    // The open menu, or null.
    QFrame* menu() const { return menu_; }
    // The menu's items, in order.
    std::vector<QAbstractButton*> items() const;
    QString noteText() const;
    void toggleMenu();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString categoryName_;
    std::vector<SubCategory> tags_;
    std::function<void(const SubCategory&)> onSelected_;
    QFrame* menu_ = nullptr;
};

class SubCategoryRow : public QWidget {
    Q_OBJECT
public:
    using OnDragged = std::function<void(int index, QPoint release)>;

    static constexpr int height = 40;
    static constexpr QSize trackButtonSize{130, 26};

    SubCategoryRow(Category category, QString bucket, int index, const CategorySettings& settings,
                   const SubBucketHooks& hooks, OnDragged onDragged, QWidget* parent = nullptr);

    Category category() const { return category_; }
    const QString& bucket() const { return bucket_; }
    int index() const { return index_; }
    const CategorySettings& settings() const { return settings_; }
    BucketNameCell& nameCell() const { return *name_; }
    QAbstractButton& colorCell() const { return *colorCell_; }
    TagChips& chips() const { return *chips_; }
    TemplateTrackButton& trackButton() const { return *trackButton_; }
    SmallCheckbox& mono() const { return *mono_; }
    TrashButton& trash() const { return *trash_; }
    bool isPaletteOpen() const { return palette_ != nullptr; }
    CategoryColorPalette* palette() const { return palette_; }

    void togglePalette();
    void selectColor(std::uint32_t argb);
    void inheritColor();
    void setMono(bool mono);
    // The track picker's answer for this bucket.
    void applyTrackChoice(const std::optional<QString>& answer);
    TagPickerDialog* editTags();
    SubRenameDialog* rename();
    void deleteBucket();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void change(CategorySettings next);

    Category category_;
    QString bucket_;
    int index_;
    CategorySettings settings_;
    SubBucketHooks hooks_;
    bool held_ = false;
    BucketNameCell* name_;
    QAbstractButton* colorCell_;
    TagChips* chips_;
    TemplateTrackButton* trackButton_;
    SmallCheckbox* mono_;
    TrashButton* trash_;
    CategoryColorPalette* palette_ = nullptr;
};

class SubBucketList : public QWidget {
    Q_OBJECT
public:
    SubBucketList(Category category, const CategorySettings& settings, SubBucketHooks hooks,
                  QWidget* parent = nullptr);

    Category category() const { return category_; }
    std::vector<SubCategoryRow*> rows() const;
    GhostAddButton& addButton() const { return *add_; }
    // Null when every tag of the category is in a bucket.
    UnassignedDropdown* unassigned() const { return unassigned_; }

    void createBucket();
    // Moves the row at position `from` to the drop position `to`.
    void reorder(int from, int to);

private:
    void dropRow(int index, QPoint release);

    Category category_;
    CategorySettings settings_;
    SubBucketHooks hooks_;
    GhostAddButton* add_;
    UnassignedDropdown* unassigned_ = nullptr;
};

} // namespace mirelo
