/*
 * Edits one bucket in a dialog and hands back a single optional answer: the edited value, or
 * nothing when the dialog is dismissed. The tag picker works on a draft of the tag homes; a chip
 * click changes the draft and rebuilds the chip sections from it, so the display is derived from
 * the draft and not patched. Both dialogs end in an answer() that sets a flag, runs the callback
 * and then closes, because closing emits finished(), which calls answer() again with nothing.
 * Applying the answer is left to the callback.
 */
#include "ui/settings/sub_bucket_dialogs.h"

#include "core/model/subcategory_catalog.h"
#include "ui/common/buttons.h"
#include "ui/common/flow_layout.h"
#include "ui/common/look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace mirelo {
namespace {

// The horizontal layout of a chip, which sizeHint() and paintEvent() both follow: padding, mark,
// gap, label, then a gap and the second text if there is one, then padding. A change to one of the
// two methods needs the same change in the other.
constexpr int chipHeight = 26;
constexpr int chipPadding = 10;
constexpr int markWidth = 10;
constexpr int chipGap = 6;
constexpr int pickerListHeight = 340;

// Measures as well as paints the label, so the fixed chip width matches the drawn text.
QFont chipFont() {
    return look::font(12.5);
}
QFont secondFont() {
    return look::font(11);
}

// Wraps, so a long bucket name makes the title taller within the fixed dialog width.
QLabel* dialogTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setFont(look::font(16, QFont::DemiBold));
    title->setWordWrap(true);
    look::setTextColour(*title, look::primaryText());
    return title;
}

} // namespace

// ---- Chips and sections.

PickerChip::PickerChip(QString label, QString second, ChipVariant variant, QWidget* parent)
    : QAbstractButton(parent), second_(std::move(second)), variant_(variant), hover_(*this, 120) {
    // The text comes before setFixedSize(), as sizeHint() measures text(). The size is taken once,
    // so a later setText() would not widen the chip.
    setText(std::move(label));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// A label 60 px wide gives 10 + 10 + 6 + 60 + 10 = 96; a second text of 40 px adds 6 + 40, which
// makes 142.
QSize PickerChip::sizeHint() const {
    int width =
        chipPadding + markWidth + chipGap + QFontMetrics(chipFont()).horizontalAdvance(text());
    if (!second_.isEmpty())
        width += chipGap + QFontMetrics(secondFont()).horizontalAdvance(second_);
    return {width + chipPadding, chipHeight};
}

// Sets only the target; paintEvent() blends its colours by the current hover_.value().
void PickerChip::enterEvent(QEnterEvent* event) {
    hover_.setTarget(true);
    QAbstractButton::enterEvent(event);
}

void PickerChip::leaveEvent(QEvent* event) {
    hover_.setTarget(false);
    QAbstractButton::leaveEvent(event);
}

void PickerChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal hovered = hover_.value();
    const QColor accent = QColor::fromRgba(look::accent);
    // Half a pixel in on each side, so the 1 px outline is centred on pixels and stays inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    QColor outline;
    QColor markColour;
    QColor textColour = look::primaryText();
    // As the hover value goes from 0 to 1, the accent fill of a here chip goes from 0.18 to 0.28
    // while its outline stays fixed. The other variants go from 0.05 to 0.10 white and fade
    // outline and mark towards the accent.
    if (variant_ == ChipVariant::here) {
        fill = look::withOpacity(look::accent, 0.18 + 0.1 * hovered);
        outline = look::withOpacity(look::accent, 0.55);
        markColour = look::primaryText();
    } else {
        fill = look::white(0.05 + 0.05 * hovered);
        outline = look::mix(look::white(0.14), accent, hovered);
        markColour = look::mix(look::secondaryText(), accent, hovered);
        if (variant_ == ChipVariant::elsewhere)
            textColour = look::secondaryText();
    }
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    // The mark takes 10 to 20 and the label starts at 26. With a label of 60 px the second text
    // starts at 26 + 60 + 6 = 92.
    qreal x = chipPadding;
    painter.setFont(look::font(13, QFont::DemiBold));
    painter.setPen(markColour);
    painter.drawText(QRectF(x, 0, markWidth, height()), Qt::AlignCenter,
                     variant_ == ChipVariant::here ? QStringLiteral("\u00D7")
                                                   : QStringLiteral("+"));
    x += markWidth + chipGap;
    painter.setFont(chipFont());
    painter.setPen(textColour);
    // Measured in fractions, unlike in sizeHint(); the extra pixel in the box below keeps rounding
    // from cutting the last letter.
    const qreal labelWidth = QFontMetricsF(chipFont()).horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    if (!second_.isEmpty()) {
        x += labelWidth + chipGap;
        painter.setFont(secondFont());
        painter.setPen(look::disabledText());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         second_);
    }
}

// Takes over the chips: they may come without a parent and get one here. `chips` is moved from in
// the initialiser list, so the body has to read chips_.
PickerSection::PickerSection(const QString& title, std::vector<PickerChip*> chips,
                             const QString& placeholder, QWidget* parent)
    : QWidget(parent), title_(title), chips_(std::move(chips)), placeholder_(placeholder) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(title.toUpper(), this);
    heading->setFont(look::font(10.5, QFont::DemiBold, 0.06));
    look::setTextColour(*heading, look::disabledText());
    column->addWidget(heading);
    // Without chips the placeholder label is the whole content, and no flow layout is made.
    if (chips_.empty()) {
        auto* empty = new QLabel(placeholder_, this);
        empty->setObjectName(QStringLiteral("placeholder"));
        QFont italic = look::font(12.5);
        italic.setItalic(true);
        empty->setFont(italic);
        look::setTextColour(*empty, look::disabledText());
        column->addWidget(empty);
        return;
    }
    auto* holder = new QWidget(this);
    auto* flow = new FlowLayout(holder, chipGap);
    // The holder becomes the owner, so deleting the section deletes its chips too.
    for (PickerChip* chip : chips_) {
        chip->setParent(holder);
        flow->addWidget(chip);
    }
    column->addWidget(holder);
}

QString PickerSection::placeholderText() const {
    return chips_.empty() ? placeholder_ : QString();
}

// ---- The tag picker.

TagPickerDialog::TagPickerDialog(Category category, QString bucket, QString bucketName,
                                 const CategorySettings& settings, OnAnswer onAnswer,
                                 QWidget& window)
    : QDialog(&window), category_(category), bucket_(std::move(bucket)),
      bucketName_(std::move(bucketName)), settings_(settings), onAnswer_(std::move(onAnswer)),
      draft_(settings.tagHome) {
    // The dialog deletes itself once closed, so a pointer to it must not be kept beyond that.
    // settings_ stays as it was at opening; taps change only draft_.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Subcategory tags"));
    setFixedWidth(width);
    auto* title = dialogTitle(titleText(), this);
    title->setObjectName(QStringLiteral("pickerTitle"));
    auto* line = new QLabel(lineText(), this);
    line->setObjectName(QStringLiteral("pickerLine"));
    line->setWordWrap(true);
    line->setFont(look::font(12.5));
    look::setTextColour(*line, look::secondaryText());

    // Made without a parent; setWidget() below makes the scroll area its owner.
    auto* list = new QWidget;
    sectionColumn_ = new QVBoxLayout(list);
    sectionColumn_->setContentsMargins(0, 4, 0, 4);
    sectionColumn_->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->setMinimumHeight(pickerListHeight);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // reject() is not overridden: it closes the dialog, and finished() then brings the empty
    // answer. Escape and the window's close button take the same way.
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [this] { reject(); }, TarvoButtonVariant::secondary, this));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Done"), [this] { accept(); }, TarvoButtonVariant::primary, this));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    column->addWidget(title);
    column->addWidget(line);
    column->addWidget(scroll, 1);
    column->addLayout(buttons);
    // Needs sectionColumn_, so it has to follow the setup of the scroll area.
    rebuildSections();
    // Answered once: the draft through "Done", nothing when closed any other way.
    connect(this, &QDialog::finished, this, [this] { answer(std::nullopt); });
}

QString TagPickerDialog::titleText() const {
    return QStringLiteral("What lands in \u201C%1\u201D?").arg(bucketName_);
}

QString TagPickerDialog::lineText() const {
    return QStringLiteral("Click a subcategory to move it. Anything left in %1 General follows "
                          "the macro settings.")
        .arg(settings_.getDisplayName(category_));
}

// Children are listed in the order they were created, which is the order rebuildSections() adds
// them to the column.
std::vector<PickerSection*> TagPickerDialog::sections() const {
    if (!sections_)
        return {};
    const auto found = sections_->findChildren<PickerSection*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

// The draft is replaced as a whole, and the sections are regrouped from it; the caller hears
// nothing until "Done".
void TagPickerDialog::tap(const QString& tag) {
    draft_ = sub_buckets::tapTag(draft_, bucket_, tag);
    rebuildSections();
}

// The base accept() is not called, as answer() closes the dialog through done().
void TagPickerDialog::accept() {
    answer(draft_);
}

// On "Done" this runs twice: first with the draft, which sets answered_, calls back and closes;
// the finished() from that closing calls it with nothing, and the flag ends it there. On "Cancel"
// it runs once, from finished().
void TagPickerDialog::answer(std::optional<sub_buckets::TagHomes> homes) {
    if (answered_)
        return;
    answered_ = true;
    // Read before the value is moved into the callback.
    const bool accepted = homes.has_value();
    if (onAnswer_)
        onAnswer_(std::move(homes));
    // When finished() leads here the dialog is already hidden, so done() is not called a second
    // time. A dialog that was not shown gives its answer without being closed.
    if (isVisible())
        QDialog::done(accepted ? QDialog::Accepted : QDialog::Rejected);
}

void TagPickerDialog::rebuildSections() {
    if (sections_) {
        // Out of the layout at once; deleted later, as a chip of it may be in its click.
        sectionColumn_->removeWidget(sections_);
        sections_->hide();
        sections_->deleteLater();
    }
    // Filled without a parent and attached by the last line, which makes the scrolled widget its
    // owner. From here sections() sees only the new sections, although the old ones may still
    // await deletion.
    sections_ = new QWidget;
    auto* column = new QVBoxLayout(sections_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    const sub_buckets::TagPickerGroups groups = sub_buckets::groupTags(category_, bucket_, draft_);
    // Names of the other buckets as they would read with the draft.
    CategorySettings drafted = settings_;
    // Without this a tag's second text would name its home as saved, not as drafted.
    drafted.tagHome = draft_;
    // The chips have no parent yet; each list goes straight into a PickerSection, which adopts
    // them.
    const auto chipsOf = [&](const std::vector<SubCategory>& tags, ChipVariant variant) {
        std::vector<PickerChip*> chips;
        for (const SubCategory& tag : tags) {
            const QString second = variant == ChipVariant::elsewhere
                                       ? QStringLiteral("\u00B7 ") +
                                             drafted.bucketDisplayName(drafted.tagHomeOf(tag.tagId))
                                       : QString();
            auto* chip = new PickerChip(tag.tagLabel, second, variant);
            chip->setObjectName(tag.tagId);
            // The id is captured by value, as `groups` ends with this function while the chip
            // lives on.
            connect(chip, &QAbstractButton::clicked, this, [this, id = tag.tagId] { tap(id); });
            chips.push_back(chip);
        }
        return chips;
    };
    column->addWidget(new PickerSection(
        QStringLiteral("In this subcategory"), chipsOf(groups.here, ChipVariant::here),
        QStringLiteral("Nothing yet \u2014 click below to add."), sections_));
    column->addWidget(new PickerSection(
        QStringLiteral("In %1 General").arg(settings_.getDisplayName(category_)),
        chipsOf(groups.general, ChipVariant::general), QStringLiteral("\u2014"), sections_));
    // The first two sections stay with a placeholder when empty, but this one is left out, so
    // sections() gives two or three.
    if (!groups.elsewhere.empty())
        column->addWidget(new PickerSection(QStringLiteral("In other subcategories"),
                                            chipsOf(groups.elsewhere, ChipVariant::elsewhere),
                                            QStringLiteral("\u2014"), sections_));
    // Takes the spare height, so short sections stay at the top of the scroll area.
    column->addStretch(1);
    sectionColumn_->addWidget(sections_);
}

// ---- The rename dialog.

SubRenameDialog::SubRenameDialog(const QString& current,
                                 const std::optional<QString>& catalogueLabel, OnAnswer onAnswer,
                                 QWidget& window, PrintFn print)
    : QDialog(&window), onAnswer_(std::move(onAnswer)), hasReset_(catalogueLabel.has_value()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rename subcategory"));
    // The test is strict: a window exactly 500 wide gets the 280 px dialog.
    setFixedWidth(window.width() > 500 ? 360 : 280);
    field_ = new QLineEdit(current, this);
    // Visible only while the field is empty.
    field_->setPlaceholderText(catalogueLabel.value_or(QStringLiteral("Subcategory name")));
    field_->setFont(look::font(14));
    // Connected after the field got `current`, so the initial text is not printed, only later
    // changes.
    connect(field_, &QLineEdit::textChanged, this, [print = std::move(print)](const QString& text) {
        print(QStringLiteral("[SubRename] text=\"%1\"").arg(text));
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { save(); });
    auto* buttons = new QHBoxLayout;
    if (hasReset_)
        buttons->addWidget(new TarvoTextButton(
            QStringLiteral("Reset"), [this] { reset(); }, TarvoButtonVariant::secondary, this));
    buttons->addStretch(1);
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [this] { reject(); }, TarvoButtonVariant::secondary, this));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Save"), [this] { save(); }, TarvoButtonVariant::primary, this));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);
    column->addWidget(dialogTitle(QStringLiteral("Rename subcategory"), this));
    column->addWidget(field_);
    column->addLayout(buttons);
    field_->setFocus();
    connect(this, &QDialog::finished, this, [this] { answer(std::nullopt); });
}

// The text goes out untrimmed. An emptied field gives an empty string, the same answer as reset().
void SubRenameDialog::save() {
    answer(field_->text());
}

// An empty string is still an answer, unlike the missing value that "Cancel" gives, so the
// callback can tell the two apart.
void SubRenameDialog::reset() {
    answer(QString());
}

// Works as in the tag picker: the flag is set before the callback and before done(), so the
// finished() that follows cannot send a second, empty answer.
void SubRenameDialog::answer(std::optional<QString> text) {
    if (answered_)
        return;
    answered_ = true;
    const bool given = text.has_value();
    if (onAnswer_)
        onAnswer_(std::move(text));
    if (isVisible())
        QDialog::done(given ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace mirelo
