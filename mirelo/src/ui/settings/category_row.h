// One top-level category of the categories page: expand chevron, drag grip, name (a tap
// renames), colour swatch with its palette, assignment summary, template-track button and
// mono-to-stereo switch. The row owns no settings: each edit hands the owner a copy of the
// category settings with one or two maps changed.
#pragma once

#include "core/model/categories_settings.h"
#include "core/model/import_settings.h"
#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPainter;

namespace mirelo {

// The column grid shared by the header, the category rows and the sub-category rows: a fixed
// lead, six proportional columns (grip, name, colour, recognition, template track, mono to
// stereo), a fixed tail.
struct CategoryGrid {
    static constexpr int lead = 24;
    static constexpr int tail = 46;
    static constexpr std::array<int, 6> shares{2, 35, 20, 28, 33, 15};
};
// Lays `lead`, `columns` and `tail` (any may be null: an empty cell) out on the grid in `row`.
void layOutCategoryGrid(QHBoxLayout& row, QWidget* lead, const std::array<QWidget*, 6>& columns,
                        QWidget* tail = nullptr);

// A glyph turned by `degrees` about its box's centre.
void paintTurnedGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour,
                      qreal degrees);
// The colour cell of a row: a swatch with corners of `corner`, then an arrow that points up
// (bright) while the palette is open and down (dim) while closed.
void paintColorCell(QPainter& painter, const QRect& rect, const QColor& swatch, bool outlined,
                    qreal corner, bool open);

// A cell that is one click target painted by `paint`.
class PaintedCell : public QAbstractButton {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter&, const QRect&, bool hovered)>;
    PaintedCell(Paint paint, Qt::CursorShape cursor, QWidget* parent);
    QSize sizeHint() const override { return {24, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Paint paint_;
};

// The grip of a row: pressing it and releasing elsewhere reports the release point (global);
// `onHeld` hears when it is pressed and let go.
class DragGrip : public QWidget {
    Q_OBJECT
public:
    DragGrip(std::function<void(QPoint)> onReleased, QWidget* parent,
             std::function<void(bool)> onHeld = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(QPoint)> onReleased_;
    std::function<void(bool)> onHeld_;
    bool pressed_ = false;
};

// The colour chooser: every palette colour, 23 to a line, with "Inherit" (only given an
// inherit action), "None" and "Default" beside the grid.
class CategoryColorPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr int perLine = 23;
    static constexpr qreal windowShare = 0.4;

    CategoryColorPalette(Color current, std::function<void(std::uint32_t)> onSelected,
                         Action onInherit = {}, QWidget* parent = nullptr);

    Color current() const { return current_; }
    // The swatch of palette entry `index` (table order) in this widget's coordinates.
    QRect swatchRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitWidth();
    int cellSide() const;

    Color current_;
    std::function<void(std::uint32_t)> onSelected_;
    QWidget* grid_;
};

// Asks for a category's new display name: at most 20 characters, trimmed; blank brings the
// built-in name back. Shown window-modal; the answer goes to `onChanged`.
class RenameCategoryDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxLength = 20;

    RenameCategoryDialog(Category category, const CategorySettings& settings,
                         std::function<void(CategorySettings)> onChanged, QWidget& window);

    QLineEdit& field() const { return *field_; }
    // "Ok" and Enter: stores the trimmed text (or drops the custom name) and closes.
    void submitAndClose();

private:
    Category category_;
    CategorySettings settings_;
    std::function<void(CategorySettings)> onChanged_;
    QLineEdit* field_;
};

// The template-track button: the category's track (or "Select track"), a check coloured with
// the track's colour when one is set; disabled with "Opening…" while the template opens.
class TemplateTrackButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize size{130, 28};

    TemplateTrackButton(std::optional<QString> track, std::optional<Color> trackColor,
                        QWidget* parent = nullptr);

    void setOpening(bool opening);
    bool isOpening() const { return opening_; }
    // What the button shows.
    QString label() const;
    QSize sizeHint() const override { return size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> track_;
    std::optional<Color> trackColor_;
    bool opening_ = false;
};

class CategoryRow : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(CategorySettings)>;
    // The template-track button was tapped.
    using OnTrackButton = std::function<void(CategoryRow&)>;
    // The grip was pressed at `press` (global) and released at `release` (global).
    using OnDragged = std::function<void(int index, QPoint release)>;

    static constexpr int height = 48;

    CategoryRow(Category category, int index, const ImportSettings& settings, OnChanged onChanged,
                std::optional<Color> trackColor, OnTrackButton onTrackButton, OnDragged onDragged,
                QWidget* parent = nullptr);

    Category category() const { return category_; }
    int index() const { return index_; }
    const CategorySettings& settings() const { return settings_; }
    bool isPaletteOpen() const { return palette_ != nullptr; }
    TemplateTrackButton& trackButton() const { return *trackButton_; }
    QAbstractButton& nameButton() const { return *name_; }
    QAbstractButton& colorCell() const { return *colorCell_; }
    QAbstractButton& chevron() const { return *chevron_; }
    QWidget& recognition() const { return *recognition_; }
    SmallCheckbox& monoToStereo() const { return *mono_; }
    CategoryColorPalette* palette() const { return palette_; }

    void togglePalette();
    // The palette's choice: the colour and, for a palette cell, the Pro Tools colour.
    void handleColorSelection(std::uint32_t argb);
    // The track picker's answer: none changes nothing, "" forgets the track.
    void applyTrackChoice(const std::optional<QString>& answer);
    RenameCategoryDialog* showRenameDialog();

private:
    Category category_;
    int index_;
    CategorySettings settings_;
    OnChanged onChanged_;
    QAbstractButton* chevron_;
    QAbstractButton* name_;
    QAbstractButton* colorCell_;
    QWidget* recognition_;
    TemplateTrackButton* trackButton_;
    SmallCheckbox* mono_;
    CategoryColorPalette* palette_ = nullptr;
};

// The recognition cell's texts: "<assigned>/<total> assigned" (or "—" without catalogue
// entries) and its tooltip.
struct AssignmentSummary {
    QString text;
    QString tooltip;
};
AssignmentSummary assignmentSummary(Category category, const CategorySettings& settings);

} // namespace mirelo
