/*
 * Shows the dialogs that rename one track, create a track or rename several at once, and applies
 * the result through the partners passed in. The openers at the end choose and open a dialog
 * without blocking; it deletes itself when closed. Input ends in a submitAndClose, which reads the
 * project at that moment and not as it was at opening. In the batch dialog, edits lead to refresh,
 * and the list, the button's state and the final renames all come from the same preview(), so what
 * is shown is what gets applied.
 */
#include "ui/timeline/track_dialogs.h"

#include "core/operations/track_headers.h"
#include "ui/common/buttons.h"
#include "ui/common/look.h"
#include "ui/timeline/timeline_menu.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace mirelo {
namespace {

constexpr int labelWidth = 130;
constexpr int previewHeight = 150;
// The order of the entries in the category box. The category itself travels as item data, so this
// order can change freely.
constexpr std::array<Category, 3> creatableCategories{Category::speech, Category::music,
                                                      Category::sfx};

QLabel* dialogTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setFont(look::font(16, QFont::Bold));
    look::setTextColour(*title, look::primaryText());
    return title;
}

// "Cancel" and the action, right-aligned.
QHBoxLayout* dialogButtons(QDialog& dialog, const QString& action, Action onAction,
                           TarvoTextButton** actionButton = nullptr) {
    // The layout has no parent yet; the caller's addLayout takes it over. The buttons are children
    // of the dialog, so the captured reference lives as long as they do.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [&dialog] { dialog.reject(); }, TarvoButtonVariant::secondary,
        &dialog));
    auto* button =
        new TarvoTextButton(action, std::move(onAction), TarvoButtonVariant::primary, &dialog);
    buttons->addWidget(button);
    // Filled in for a caller that restyles the button later, as the batch dialog does.
    if (actionButton)
        *actionButton = button;
    return buttons;
}

// A rounded box of rows, each a label 130 wide and its control.
class FieldBox : public QWidget {
public:
    explicit FieldBox(QWidget* parent) : QWidget(parent) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(12, 6, 12, 6);
        column_->setSpacing(0);
    }
    // Adds a thin line above the row unless it is the first. The control becomes a child of this
    // box, whatever its parent was, and would be deleted with it; showMethod depends on both
    // facts.
    void addRow(const QString& label, QWidget* control) {
        if (column_->count() > 0) {
            auto* rule = new QFrame(this);
            rule->setFixedHeight(1);
            rule->setStyleSheet(
                QStringLiteral("background: rgba(255, 255, 255, 15); border: none;"));
            column_->addWidget(rule);
        }
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 6, 0, 6);
        auto* text = new QLabel(label, this);
        text->setFixedWidth(labelWidth);
        text->setFont(look::font(13));
        look::setTextColour(*text, look::secondaryText());
        line->addWidget(text);
        line->addWidget(control, 1);
        column_->addLayout(line);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        look::paintContentBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QVBoxLayout* column_;
};

QLineEdit* rightAlignedField(const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setAlignment(Qt::AlignRight);
    // The limit for track names also holds for the batch dialog's fields, since they are made here
    // too.
    field->setMaxLength(AddTrackDialog::maxNameLength);
    field->setFont(look::font(13));
    return field;
}

} // namespace

// ---- Rename one track.

RenameTrackDialog::RenameTrackDialog(const QString& trackName, TrackId trackId,
                                     TrackDialogPartners partners, QWidget& window)
    : QDialog(&window), trackId_(std::move(trackId)), partners_(std::move(partners)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rename track"));
    // A narrow window gets a narrower dialog: 360 pixels above a window width of 500, else 280.
    setFixedWidth(window.width() > 500 ? 360 : 280);
    field_ = new QLineEdit(trackName, this);
    field_->setPlaceholderText(QStringLiteral("Track name"));
    field_->setFont(look::font(14));
    connect(field_, &QLineEdit::returnPressed, this, [this] { submitAndClose(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);
    column->addWidget(dialogTitle(QStringLiteral("Rename track"), this));
    column->addWidget(field_);
    column->addLayout(dialogButtons(*this, QStringLiteral("Ok"), [this] { submitAndClose(); }));
    field_->setFocus();
}

void RenameTrackDialog::submitAndClose() {
    // The project is asked for again here because it may be gone by now; then the dialog just
    // closes. The tracks and the stereo categories go along so that headerRowRenames can work out
    // the renames for the header row, which may be none.
    if (const Project* project = partners_.project.project()) {
        const auto renames = headerRowRenames(trackId_, field_->text(), project->tracks(),
                                              partners_.settings.value().stereoCategories());
        if (!renames.isEmpty())
            partners_.project.renameTracks(renames);
    }
    accept();
}

// ---- Create a track.

AddTrackDialog::AddTrackDialog(TrackDialogPartners partners, std::optional<int> initialChannelCount,
                               std::function<void(const Track&)> onTrackCreated, QWidget& window)
    : QDialog(&window), partners_(std::move(partners)), initialChannelCount_(initialChannelCount),
      onTrackCreated_(std::move(onTrackCreated)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Create new track"));
    setFixedWidth(480);
    auto* box = new FieldBox(this);
    name_ = rightAlignedField(QStringLiteral("Name"), box);
    connect(name_, &QLineEdit::returnPressed, this, [this] { submitAndClose(); });
    box->addRow(QStringLiteral("Name"), name_);
    category_ = new QComboBox(box);
    const CategorySettings& categories = partners_.settings.value().categorySettings;
    // The category is stored as an int in the item's data and cast back in submitAndClose.
    for (const Category category : creatableCategories)
        category_->addItem(colourSquareIcon(categories.colorOf(category), 14, 3),
                           categories.getDisplayName(category), int(category));
    box->addRow(QStringLiteral("Track category"), category_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);
    column->addWidget(dialogTitle(QStringLiteral("Create new track"), this));
    column->addWidget(box);
    column->addLayout(dialogButtons(*this, QStringLiteral("Create"), [this] { submitAndClose(); }));
    name_->setFocus();
}

void AddTrackDialog::submitAndClose() {
    const QString name = name_->text().trimmed();
    // A name of spaces alone counts as empty. The dialog then stays open and nothing is created.
    if (name.isEmpty())
        return;
    const Project* project = partners_.project.project();
    // The place depends on the track selected at the moment of creation, not on the one selected
    // when the dialog opened.
    const qsizetype position = addTrackPosition(project ? project->tracks() : QList<Track>{},
                                                partners_.view.value().selectedTrackId());
    // An audio track with two channels unless the opener gave a count. The same object goes to the
    // project and to the callback, so both see the same track.
    const Track track(name, Category(category_->currentData().toInt()), MediaType::audio,
                      initialChannelCount_.value_or(2));
    partners_.project.addTrackInPosition(track, position);
    accept();
    // Runs last, when the track has been handed over and the dialog accepted. Reading the member
    // here is possible because deletion on close is deferred to the event loop.
    if (onTrackCreated_)
        onTrackCreated_(track);
}

// ---- Rename several tracks.

BatchRenameTracksDialog::BatchRenameTracksDialog(QList<Track> rows, TrackDialogPartners partners,
                                                 QWidget& window)
    : QDialog(&window), rows_(std::move(rows)), partners_(std::move(partners)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rename tracks"));
    setFixedWidth(480);
    // names_ runs parallel to rows_: index i means the same row in both, and in the result of
    // preview(). The names are those from the opening and serve as the base of every preview.
    for (const Track& row : rows_)
        names_.append(row.name());
    if (const Project* project = partners_.project.project())
        taken_ = batchTakenNames(rows_, project->tracks(),
                                 partners_.settings.value().stereoCategories());

    auto* methodBox = new FieldBox(this);
    // The chosen index is cast to BatchRenameMode, so the labels must stay in the order of its
    // enumerators. The same holds for the placement and format boxes below and their enums.
    method_ = choice(
        {QStringLiteral("Replace Text"), QStringLiteral("Add Text"), QStringLiteral("Format")});
    methodBox->addRow(QStringLiteral("Method"), method_);
    // choice() has already connected refresh, so a new method refreshes once with the old box in
    // place and again at the end of showMethod.
    connect(method_, &QComboBox::currentIndexChanged, this, [this] { showMethod(); });

    find_ = textField(QStringLiteral("text to find"));
    replace_ = textField(QStringLiteral("replacement"));
    addText_ = textField(QStringLiteral("text to add"));
    addPlace_ = choice({QStringLiteral("after name"), QStringLiteral("before name")});
    formatKind_ = choice({QStringLiteral("Name and Index"), QStringLiteral("Name and Counter")});
    customName_ = textField(QStringLiteral("empty = keep current names"));
    startNumber_ = textField(QString());
    startNumber_->setText(QStringLiteral("1"));
    // Keeps out letters, but an empty field or a lone minus sign can still stand there while
    // typing. Return is not reported for such unfinished text, yet the preview reads it, so
    // batchStartNumber receives it as it is.
    startNumber_->setValidator(new QIntValidator(startNumber_));
    numberPlace_ = choice({QStringLiteral("after name"), QStringLiteral("before name")});

    previewList_ = new QWidget;
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(previewHeight);
    // The scroll area takes ownership of the list, which was made without a parent.
    scroll->setWidget(previewList_);
    new QVBoxLayout(previewList_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    column->addWidget(dialogTitle(QStringLiteral("Rename %1 Tracks").arg(rows_.size()), this));
    column->addWidget(methodBox);
    // A slot that keeps the place between the method row and the preview, so that showMethod can
    // swap its box without disturbing the rest.
    methodColumn_ = new QVBoxLayout;
    column->addLayout(methodColumn_);
    column->addWidget(scroll);
    column->addLayout(dialogButtons(
        *this, QStringLiteral("Rename"),
        [this] {
            // Drawn secondary and inert while no name would change.
            if (canRename())
                submitAndClose();
        },
        &rename_));
    // Comes last because it needs the controls, methodColumn_ and the rename button, which
    // dialogButtons has just stored.
    showMethod();
}

QLineEdit* BatchRenameTracksDialog::textField(const QString& hint) {
    auto* field = rightAlignedField(hint, this);
    connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field, &QLineEdit::returnPressed, this, [this] { submitAndClose(); });
    return field;
}

QComboBox* BatchRenameTracksDialog::choice(const QStringList& labels) {
    auto* box = new QComboBox(this);
    // The items go in before the connection, so the first selection does not set off a refresh.
    box->addItems(labels);
    connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    return box;
}

// The text fields of the current method, in order; showMethod focuses the first, so a method's
// list must not be empty.
QList<QLineEdit*> BatchRenameTracksDialog::fields() const {
    switch (BatchRenameMode(method_->currentIndex())) {
    case BatchRenameMode::replaceText:
        return {find_, replace_};
    case BatchRenameMode::addText:
        return {addText_};
    case BatchRenameMode::format:
        return {customName_, startNumber_};
    }
    return {};
}

void BatchRenameTracksDialog::showMethod() {
    // The controls move to the new box; their texts stay as typed.
    QWidget* const controls[] = {find_,       replace_,    addText_,     addPlace_,
                                 formatKind_, customName_, startNumber_, numberPlace_};
    // The controls are shared by all methods and created once. They must leave the old box before
    // it is deleted below, or they would be deleted with it and the members would dangle.
    for (QWidget* control : controls) {
        control->hide();
        control->setParent(this);
    }
    // Null on the first call, from the constructor.
    if (methodBox_) {
        methodColumn_->removeWidget(methodBox_);
        methodBox_->deleteLater();
    }
    auto* box = new FieldBox(this);
    switch (BatchRenameMode(method_->currentIndex())) {
    case BatchRenameMode::replaceText:
        box->addRow(QStringLiteral("Find"), find_);
        box->addRow(QStringLiteral("Replace with"), replace_);
        break;
    case BatchRenameMode::addText:
        box->addRow(QStringLiteral("Text"), addText_);
        box->addRow(QStringLiteral("Placement"), addPlace_);
        break;
    case BatchRenameMode::format:
        box->addRow(QStringLiteral("Name format"), formatKind_);
        box->addRow(QStringLiteral("Custom name"), customName_);
        box->addRow(QStringLiteral("Start numbers at"), startNumber_);
        box->addRow(QStringLiteral("Number goes"), numberPlace_);
        break;
    }
    // addRow has made the new box the parent of the controls in use; the others still belong to
    // the dialog and stay hidden. The used ones must be shown explicitly, because a widget hidden
    // by hide() does not reappear with its parent.
    for (QWidget* control : controls)
        control->setVisible(control->parentWidget() == box);
    methodBox_ = box;
    methodColumn_->addWidget(box);
    // Shown now, not on the next turn of the event loop, so the focus can go to its first field.
    box->setVisible(isVisible());
    fields().front()->setFocus();
    refresh();
}

// Reads every control, including those parked for other methods; the mode tells which of the
// values apply.
BatchRenameSpec BatchRenameTracksDialog::options() const {
    BatchRenameSpec options;
    options.mode = BatchRenameMode(method_->currentIndex());
    options.find = find_->text();
    options.replace = replace_->text();
    options.text = addText_->text();
    options.position = BatchTextPosition(addPlace_->currentIndex());
    options.formatKind = BatchFormatKind(formatKind_->currentIndex());
    options.customName = customName_->text();
    options.startNumber = batchStartNumber(startNumber_->text());
    options.numberPosition = BatchTextPosition(numberPlace_->currentIndex());
    return options;
}

QStringList BatchRenameTracksDialog::preview() const {
    // The taken names go into the second step, which settles clashes after the plain renaming.
    // Callers index the result alongside names_, so it has to keep one entry per row in the same
    // order.
    return uniquifyBatchNames(computeBatchRenames(names_, options()), taken_);
}

bool BatchRenameTracksDialog::canRename() const {
    return preview() != names_;
}

void BatchRenameTracksDialog::refresh() {
    // The fields report their first texts while the dialog is still being built.
    if (!rename_)
        return;
    const QStringList next = preview();
    auto* column = static_cast<QVBoxLayout*>(previewList_->layout());
    // takeAt gives null once the layout is empty, which ends the loop. A layout item does not own
    // its widget, so both are deleted. Deleting at once is possible because refresh is called from
    // the input controls, never from a preview row.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(4);
    for (qsizetype i = 0; i < names_.size(); ++i) {
        auto* line = new QWidget(previewList_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* before = new QLabel(names_[i], line);
        before->setFont(look::font(12.5));
        look::setTextColour(*before, look::disabledText());
        auto* arrow = new QLabel(QStringLiteral("\u2192"), line);
        look::setTextColour(*arrow, look::disabledText());
        // Changed rows stand out by a heavier, brighter new name; unchanged ones stay as dim as
        // the old name.
        const bool changed = next[i] != names_[i];
        auto* after = new QLabel(next[i], line);
        after->setObjectName(QStringLiteral("previewName"));
        after->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        after->setFont(look::font(12.5, changed ? QFont::Medium : QFont::Normal));
        look::setTextColour(*after, changed ? look::primaryText() : look::disabledText());
        row->addWidget(before, 1);
        row->addWidget(arrow);
        row->addWidget(after, 1);
        column->addWidget(line);
    }
    rename_->setVariant(canRename() ? TarvoButtonVariant::primary : TarvoButtonVariant::secondary);
}

// Passes on just the rows whose name differs: if the names "Gtr 1" and "Bass" become "Guitar 1"
// and "Bass", the map holds one entry. With no difference, as when Return is pressed on an
// untouched dialog, it closes without calling the project.
void BatchRenameTracksDialog::submitAndClose() {
    const QStringList next = preview();
    QMap<TrackId, QString> rowNames;
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (next[i] != names_[i])
            rowNames.insert(rows_[i].id(), next[i]);
    if (!rowNames.isEmpty()) {
        if (const Project* project = partners_.project.project())
            partners_.project.renameTracks(headerRowsRenames(
                rowNames, project->tracks(), partners_.settings.value().stereoCategories()));
    }
    accept();
}

// ---- Openers.

QDialog* openRenameDialogForTrack(QWidget& window, const QString& trackName, const TrackId& trackId,
                                  TrackDialogPartners partners) {
    const QList<TrackId> selected = partners.view.value().selectedTrackIds().elements();
    partners.print(
        QStringLiteral("[Rename] selection=%1 containsPressed=%2")
            .arg(selected.size())
            .arg(selected.contains(trackId) ? QStringLiteral("true") : QStringLiteral("false")));
    QDialog* dialog = nullptr;
    const Project* project = partners.project.project();
    if (project && selected.size() > 1 && selected.contains(trackId)) {
        QList<Track> rows = batchRenameRows(selected, project->tracks(),
                                            partners.settings.value().stereoCategories());
        // Several selected tracks can come down to a single row here; then the single dialog opens
        // for the pressed track.
        if (rows.size() > 1)
            dialog = new BatchRenameTracksDialog(std::move(rows), partners, window);
    }
    if (!dialog)
        dialog = new RenameTrackDialog(trackName, trackId, partners, window);
    dialog->open();
    return dialog;
}

AddTrackDialog* showAddTrackDialog(QWidget& window, TrackDialogPartners partners,
                                   std::optional<int> initialChannelCount,
                                   std::function<void(const Track&)> onTrackCreated) {
    auto* dialog = new AddTrackDialog(std::move(partners), initialChannelCount,
                                      std::move(onTrackCreated), window);
    // open() returns at once, so the result arrives through onTrackCreated and not through the
    // return value.
    dialog->open();
    return dialog;
}

} // namespace mirelo
