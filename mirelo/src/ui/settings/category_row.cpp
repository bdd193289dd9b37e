/*
 * Builds and paints one category's settings row with its colour palette, rename dialog and
 * template-track button, plus the cells and column grid they are made of. Each edit follows one
 * path: copy settings_, change the entry for this category in the copy, and hand the whole copy to
 * onChanged_; settings_ itself is not altered by the edit. The row's palette reports a colour to
 * handleColorSelection(), the dialog calls its own onChanged_, and a track choice comes back
 * through applyTrackChoice(). Drags and track-button clicks are only passed on to the callbacks
 * given to the constructor.
 */
#include "ui/settings/category_row.h"

#include "core/model/subcategory_catalog.h"
#include "core/operations/color_mapping.h"
#include "ui/common/glyphs.h"
#include "ui/common/look.h"
#include "ui/settings/category_colors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace mirelo {
namespace {

constexpr QRgb defaultStyleBlue = 0xFF2F6FDE;
constexpr qreal swatchSide = 16;

// Only the palette style shows the category's stored colour; the other styles ignore the colour
// argument.
QColor swatchColour(ColorStyle style, Color colour) {
    switch (style) {
    case ColorStyle::defaultColoryStyle:
        return QColor::fromRgba(defaultStyleBlue);
    case ColorStyle::colorPalette:
        return QColor::fromRgba(colour.argb);
    case ColorStyle::none:
        return QColor(Qt::black);
    }
    // Reached only by a value outside the enumerators; it also gives every path a return.
    return QColor(Qt::black);
}

} // namespace

// ---- The shared cells.

void paintTurnedGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour,
                      qreal degrees) {
    painter.save();
    // rotate() turns about the origin, so the origin is moved to the box's centre and the box is
    // shifted back around it. Without that the glyph would swing away from its place.
    painter.translate(box.center());
    painter.rotate(degrees);
    paintGlyph(painter, glyph, box.translated(-box.center()), colour);
    painter.restore();
}

void paintColorCell(QPainter& painter, const QRect& rect, const QColor& swatch, bool outlined,
                    qreal corner, bool open) {
    // Swatch, gap and chevron are centred as one block of 16 + 6 + 12 = 34. With the cell's centre
    // at x = 49 the swatch runs from 32 to 48 and the chevron from 54 to 66.
    const qreal width = swatchSide + 6 + 12;
    const qreal left = rect.center().x() - width / 2;
    const QRectF box(left, rect.center().y() - swatchSide / 2, swatchSide, swatchSide);
    painter.setPen(outlined ? QPen(look::white(0.5), 1) : Qt::NoPen);
    painter.setBrush(swatch);
    painter.drawRoundedRect(box, corner, corner);
    // The glyph points right and positive angles turn clockwise, so 90 points it down while closed
    // and -90 up while open.
    paintTurnedGlyph(painter, Glyph::chevronRight,
                     QRectF(box.right() + 6, rect.center().y() - 6, 12, 12),
                     open ? look::primaryText() : look::secondaryText(), open ? -90 : 90);
}

PaintedCell::PaintedCell(Paint paint, Qt::CursorShape cursor, QWidget* parent)
    : QAbstractButton(parent), paint_(std::move(paint)) {
    setCursor(cursor);
    // Hover tracking repaints the cell when the pointer enters or leaves, which keeps the
    // underMouse() flag passed to paint_ current on screen.
    setAttribute(Qt::WA_Hover);
}

void PaintedCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_(painter, rect(), underMouse());
}

DragGrip::DragGrip(std::function<void(QPoint)> onReleased, QWidget* parent,
                   std::function<void(bool)> onHeld)
    : QWidget(parent), onReleased_(std::move(onReleased)), onHeld_(std::move(onHeld)) {
    setCursor(Qt::OpenHandCursor);
    setMinimumWidth(16);
}

void DragGrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look::white(pressed_ ? 0.7 : 0.35));
    const QPointF centre = QRectF(rect()).center();
    // Three lines of two dots, 5 apart both ways, around the centre.
    for (int line = -1; line <= 1; ++line)
        for (int side : {-1, 1})
            painter.drawEllipse(centre + QPointF(side * 2.5, line * 5.0), 1.4, 1.4);
}

void DragGrip::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    setCursor(Qt::ClosedHandCursor);
    update();
    if (onHeld_)
        onHeld_(true);
    // The grip takes the press itself, so Qt also sends it the matching release, even when the
    // pointer has left it by then.
    event->accept();
}

void DragGrip::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    setCursor(Qt::OpenHandCursor);
    update();
    // The end of the hold is reported before the drop, so a receiver has left its held state when
    // the release position arrives.
    if (onHeld_)
        onHeld_(false);
    // The position is global because the drop usually lies outside the grip. No distance is
    // checked: a press released on the spot is reported too.
    if (onReleased_)
        onReleased_(event->globalPosition().toPoint());
}

void layOutCategoryGrid(QHBoxLayout& row, QWidget* lead, const std::array<QWidget*, 6>& columns,
                        QWidget* tail) {
    row.setContentsMargins(0, 0, 0, 0);
    row.setSpacing(0);
    // A missing lead or tail still takes its fixed width, so grids with and without them keep
    // their columns in line.
    if (lead) {
        lead->setFixedWidth(CategoryGrid::lead);
        row.addWidget(lead);
    } else {
        row.addSpacing(CategoryGrid::lead);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // An empty column gets a blank widget, because leaving it out would spread its share over
        // the others and shift them.
        QWidget* cell = columns[i] ? columns[i] : new QWidget;
        // With the Ignored policy a cell's own width hint does not count, so the shares alone
        // divide the width and a long name cannot push its column wider than in another row.
        cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
        row.addWidget(cell, CategoryGrid::shares[i]);
    }
    if (tail) {
        tail->setFixedWidth(CategoryGrid::tail);
        row.addWidget(tail);
    } else {
        row.addSpacing(CategoryGrid::tail);
    }
}

AssignmentSummary assignmentSummary(Category category, const CategorySettings& settings) {
    const int total = int(subcategoriesFor(category).size());
    // Without subcategories there is nothing to count, so the text is a dash and the tooltip stays
    // empty.
    if (total == 0)
        return {QStringLiteral("\u2014"), QString()};
    // With 12 subcategories and 3 unassigned tags this gives 9: the text reads "9/12 assigned" and
    // the tooltip adds that the rest follows the macro settings. At 12 of 12 that addition is left
    // out.
    const int assigned = total - int(settings.unassignedTags(category).size());
    QString tooltip =
        QStringLiteral("%1 of %2 subcategories assigned below").arg(assigned).arg(total);
    if (assigned < total)
        tooltip += QStringLiteral(" \u2014 the rest follows the %1 macro settings")
                       .arg(settings.getDisplayName(category));
    return {QStringLiteral("%1/%2 assigned").arg(assigned).arg(total), tooltip};
}

// ---- The palette.

CategoryColorPalette::CategoryColorPalette(Color current,
                                           std::function<void(std::uint32_t)> onSelected,
                                           Action onInherit, QWidget* parent)
    : QWidget(parent), current_(current), onSelected_(std::move(onSelected)) {
    grid_ = new QWidget(this);
    // The grid widget only reserves the space. The palette paints the swatches and handles their
    // clicks itself, so mouse events have to pass through to it.
    grid_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    const auto variantFor = [&](std::uint32_t value) {
        return current_.argb == value ? TarvoButtonVariant::primary : TarvoButtonVariant::secondary;
    };
    // The Inherit button exists only when the caller supplies an action for it.
    if (onInherit)
        buttons->addWidget(new TarvoTextButton(QStringLiteral("Inherit"), std::move(onInherit),
                                               TarvoButtonVariant::secondary, this));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("None"), [this] { onSelected_(noneColorValue()); },
        variantFor(noneColorValue()), this));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Default"), [this] { onSelected_(defaultColorValue()); },
        variantFor(defaultColorValue()), this));
    buttons->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(grid_, 1);
    row->addLayout(buttons);
    setCursor(Qt::PointingHandCursor);
    // Deferred to the next turn of the event loop, when the code that creates the palette has
    // finished placing it in its layout.
    QTimer::singleShot(0, this, [this] { fitWidth(); });
    // The width depends on the window, so its resizes are watched. Without a parent, window()
    // would be the palette itself.
    if (parent)
        window()->installEventFilter(this);
}

void CategoryColorPalette::fitWidth() {
    // A share of the window's width, but not below 320.
    setFixedWidth(std::max(320, int(window()->width() * windowShare)));
    // Rounds up, so colours left over after the last full line get a line of their own.
    const int lines = (int(orderedColors().size()) + perLine - 1) / perLine;
    grid_->setMinimumHeight(lines * cellSide());
}

bool CategoryColorPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize)
        fitWidth();
    // The resize is only observed; passing it on lets the window handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void CategoryColorPalette::resizeEvent(QResizeEvent*) {
    // The cell side comes from the grid's width, so a new width also changes the height the lines
    // need.
    const int lines = (int(orderedColors().size()) + perLine - 1) / perLine;
    grid_->setMinimumHeight(lines * cellSide());
}

int CategoryColorPalette::cellSide() const {
    // Whole pixels, with a floor of 8 that keeps swatches visible while the grid is still very
    // narrow.
    return std::max(8, grid_->width() / perLine);
}

// The rectangle is in the palette's coordinates and serves both painting and hit testing, so a
// click lands on the swatch that is drawn there. For a cell side of 18 the gap is 3, which leaves
// a 15-pixel swatch set in by 1.
QRect CategoryColorPalette::swatchRect(int index) const {
    const int side = cellSide();
    const int gap = std::max(2, side / 6);
    const QPoint origin = grid_->geometry().topLeft();
    return QRect(origin.x() + (index % perLine) * side + gap / 2,
                 origin.y() + (index / perLine) * side + gap / 2, side - gap, side - gap);
}

void CategoryColorPalette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colours = orderedColors();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const QRectF swatch = swatchRect(int(i));
        painter.setPen(colours[i].first == current_.argb ? QPen(Qt::white, 2) : Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colours[i].first));
        painter.drawRoundedRect(swatch, 2, 2);
    }
}

void CategoryColorPalette::mouseReleaseEvent(QMouseEvent* event) {
    const auto& colours = orderedColors();
    for (std::size_t i = 0; i < colours.size(); ++i)
        if (swatchRect(int(i)).contains(event->position().toPoint())) {
            onSelected_(colours[i].first);
            return;
        }
}

// ---- The rename dialog.

RenameCategoryDialog::RenameCategoryDialog(Category category, const CategorySettings& settings,
                                           std::function<void(CategorySettings)> onChanged,
                                           QWidget& window)
    : QDialog(&window), category_(category), settings_(settings), onChanged_(std::move(onChanged)) {
    setWindowTitle(QStringLiteral("Rename category"));
    // The dialog deletes itself once accepted or rejected, so a pointer to it must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(window.width() > 500 ? 360 : 280);
    auto* title = new QLabel(QStringLiteral("Rename category"), this);
    title->setFont(look::font(16, QFont::DemiBold));
    look::setTextColour(*title, look::primaryText());
    field_ = new QLineEdit(settings.getDisplayName(category), this);
    field_->setPlaceholderText(QStringLiteral("New category name"));
    field_->setMaxLength(maxLength);
    field_->setFont(look::font(14));
    connect(field_, &QLineEdit::returnPressed, this, [this] { submitAndClose(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [this] { reject(); }, TarvoButtonVariant::secondary, this));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Ok"), [this] { submitAndClose(); }, TarvoButtonVariant::primary, this));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);
    column->addWidget(title);
    column->addWidget(field_);
    column->addLayout(buttons);
    field_->setFocus();
}

void RenameCategoryDialog::submitAndClose() {
    const QString name = field_->text().trimmed();
    CategorySettings next = settings_;
    // A name that is empty after trimming removes the custom entry instead of storing an empty
    // name.
    if (name.isEmpty())
        next.customNames.remove(category_);
    else
        next.customNames.set(category_, name);
    // The callback is called without a check, so it must be set; it runs before the dialog closes.
    onChanged_(std::move(next));
    accept();
}

// ---- The template-track button.

TemplateTrackButton::TemplateTrackButton(std::optional<QString> track,
                                         std::optional<Color> trackColor, QWidget* parent)
    : QAbstractButton(parent), track_(std::move(track)), trackColor_(trackColor) {
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The label cuts long names, so the tooltip carries the full one.
    if (track_)
        setToolTip(*track_);
}

void TemplateTrackButton::setOpening(bool opening) {
    opening_ = opening;
    // Disabled while opening, so a second click cannot start the action again.
    setEnabled(!opening);
    update();
}

QString TemplateTrackButton::label() const {
    return opening_ ? QStringLiteral("Opening\u2026") : trackButtonText(track_);
}

void TemplateTrackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look::white(0.12), 1));
    painter.setBrush(look::white(underMouse() && isEnabled() ? 0.08 : 0.04));
    painter.drawRoundedRect(box, 6, 6);
    const QRectF icon(8, (height() - 14) / 2.0, 14, 14);
    // Opening takes precedence over a chosen track, here as in label(): first the progress arc,
    // then the ringed check mark, then the crossed circle for no track.
    if (opening_) {
        painter.setPen(QPen(look::secondaryText(), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: from twelve o'clock, three quarters of a
        // circle counter-clockwise.
        painter.drawArc(icon.adjusted(1, 1, -1, -1), 90 * 16, 270 * 16);
    } else if (track_) {
        const QColor colour =
            trackColor_ ? QColor::fromRgba(trackColor_->argb) : QColor(0xC8, 0xC8, 0xC8);
        painter.setPen(QPen(colour, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(icon.adjusted(0.7, 0.7, -0.7, -0.7));
        paintGlyph(painter, Glyph::check, icon.adjusted(2.5, 2.5, -2.5, -2.5), colour);
    } else {
        painter.setPen(QPen(look::disabledText(), 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(icon.adjusted(0.7, 0.7, -0.7, -0.7));
        painter.drawLine(icon.topLeft() + QPointF(3.5, 10.5), icon.topLeft() + QPointF(10.5, 3.5));
    }
    painter.setFont(look::font(12));
    painter.setPen(track_ && !opening_ ? look::primaryText() : look::secondaryText());
    // The text starts at 28: the icon's left edge of 8, its width of 14 and a gap of 6.
    painter.drawText(rect().adjusted(28, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, label());
}

// ---- The row.

CategoryRow::CategoryRow(Category category, int index, const ImportSettings& settings,
                         OnChanged onChanged, std::optional<Color> trackColor,
                         OnTrackButton onTrackButton, OnDragged onDragged, QWidget* parent)
    : QWidget(parent), category_(category), index_(index), settings_(settings.categorySettings),
      onChanged_(std::move(onChanged)) {
    const bool expanded = settings_.isMacroExpanded(category);
    // The lambda holds expanded by value, so this cell keeps the arrow direction it was built
    // with; the click below asks for the opposite state.
    chevron_ = new PaintedCell(
        [expanded](QPainter& painter, const QRect& rect, bool hovered) {
            paintTurnedGlyph(painter, Glyph::chevronRight,
                             QRectF(rect.center().x() - 8, rect.center().y() - 8, 16, 16),
                             hovered ? look::primaryText() : look::secondaryText(),
                             expanded ? 90 : 0);
        },
        Qt::PointingHandCursor, this);
    connect(chevron_, &QAbstractButton::clicked, this, [this, expanded] {
        CategorySettings next = settings_;
        next.macroExpanded.set(category_, !expanded);
        onChanged_(std::move(next));
    });

    auto* grip = new DragGrip(
        [this, onDragged = std::move(onDragged)](QPoint release) {
            if (onDragged)
                onDragged(index_, release);
        },
        this);

    const QString displayName = settings_.getDisplayName(category);
    name_ = new PaintedCell(
        [displayName](QPainter& painter, const QRect& rect, bool hovered) {
            painter.setFont(look::font(14, QFont::DemiBold));
            painter.setPen(hovered ? QColor::fromRgba(look::lightText) : look::primaryText());
            painter.drawText(
                rect, Qt::AlignCenter,
                painter.fontMetrics().elidedText(displayName, Qt::ElideRight, rect.width() - 4));
        },
        Qt::IBeamCursor, this);
    name_->setToolTip(QStringLiteral("Rename %1").arg(displayName));
    connect(name_, &QAbstractButton::clicked, this, [this] { showRenameDialog(); });

    const QColor swatch = swatchColour(settings.colorStyle, settings_.colorOf(category));
    const bool outlined = settings.colorStyle != ColorStyle::colorPalette;
    // The swatch is fixed at construction, but the open state is asked for at each paint, so
    // togglePalette() only needs to repaint this cell.
    colorCell_ = new PaintedCell(
        [this, swatch, outlined](QPainter& painter, const QRect& rect, bool) {
            paintColorCell(painter, rect, swatch, outlined, 3, isPaletteOpen());
        },
        Qt::PointingHandCursor, this);
    connect(colorCell_, &QAbstractButton::clicked, this, [this] { togglePalette(); });

    const AssignmentSummary summary = assignmentSummary(category, settings_);
    auto* recognition = new QLabel(summary.text, this);
    recognition->setAlignment(Qt::AlignCenter);
    recognition->setFont(look::font(12));
    look::setTextColour(*recognition, look::secondaryText());
    recognition->setToolTip(summary.tooltip);
    recognition_ = recognition;

    // A null pointer means no track is chosen for this category, which the button receives as an
    // empty optional.
    const QString* track = settings_.selectedProToolsTracks.find(category);
    trackButton_ =
        new TemplateTrackButton(track ? std::optional(*track) : std::nullopt, trackColor, this);
    connect(trackButton_, &QAbstractButton::clicked, this,
            [this, onTrackButton = std::move(onTrackButton)] {
                if (onTrackButton)
                    onTrackButton(*this);
            });
    // The grid stretches its cells, so the fixed-size button sits centred in a wrapper; the
    // checkbox below gets the same.
    auto* trackCell = new QWidget(this);
    auto* trackLayout = new QHBoxLayout(trackCell);
    trackLayout->setContentsMargins(0, 0, 0, 0);
    trackLayout->addWidget(trackButton_, 0, Qt::AlignCenter);

    mono_ = new SmallCheckbox(
        settings_.isMonoToStereo(category),
        [this](bool on) {
            CategorySettings next = settings_;
            next.monoToStereo.set(category_, on);
            onChanged_(std::move(next));
        },
        this);
    auto* monoCell = new QWidget(this);
    auto* monoLayout = new QHBoxLayout(monoCell);
    monoLayout->setContentsMargins(0, 0, 0, 0);
    monoLayout->addWidget(mono_, 0, Qt::AlignCenter);

    // The cells sit in a line of fixed height inside a column, which leaves room for
    // togglePalette() to add the palette underneath.
    auto* line = new QWidget(this);
    line->setFixedHeight(height);
    auto* grid = new QHBoxLayout(line);
    layOutCategoryGrid(*grid, chevron_,
                       {grip, name_, colorCell_, recognition_, trackCell, monoCell});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(line);
}

void CategoryRow::togglePalette() {
    if (palette_) {
        // Closing can be started from the palette's own mouse handler, so it is deleted later
        // rather than in the middle of that call. Clearing the pointer at once lets the next
        // toggle open a new one.
        palette_->deleteLater();
        palette_ = nullptr;
    } else {
        palette_ = new CategoryColorPalette(
            settings_.colorOf(category_),
            [this](std::uint32_t argb) { handleColorSelection(argb); }, {}, this);
        // The cast relies on the constructor having installed a QVBoxLayout on the row.
        static_cast<QVBoxLayout*>(layout())->addWidget(palette_, 0, Qt::AlignHCenter);
    }
    colorCell_->update();
}

void CategoryRow::handleColorSelection(std::uint32_t argb) {
    CategorySettings next = settings_;
    next.colors.set(category_, Color{argb});
    // The Pro Tools colour changes only when the value maps to a cell; otherwise the stored entry
    // stays as it was.
    if (auto cell = proToolsColorForValue(argb))
        next.proToolsColors.set(category_, *cell);
    // The palette closes before the change is announced, so nothing in the row is touched after
    // onChanged_ returns.
    if (palette_)
        togglePalette();
    onChanged_(std::move(next));
}

void CategoryRow::applyTrackChoice(const std::optional<QString>& answer) {
    // No answer changes nothing, an empty string removes the chosen track, and other text is
    // stored as the track's name.
    if (!answer)
        return;
    CategorySettings next = settings_;
    if (answer->isEmpty())
        next.selectedProToolsTracks.remove(category_);
    else
        next.selectedProToolsTracks.set(category_, *answer);
    onChanged_(std::move(next));
}

RenameCategoryDialog* CategoryRow::showRenameDialog() {
    auto* dialog = new RenameCategoryDialog(category_, settings_, onChanged_, *window());
    // open() returns at once with the dialog modal to its window, so the result arrives through
    // onChanged_ and not through the returned pointer.
    dialog->open();
    return dialog;
}

} // namespace mirelo
