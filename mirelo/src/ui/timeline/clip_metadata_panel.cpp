/*
 * Shows the first selected clip placement in a side panel and carries out its actions. A change of
 * project, AAF flag, view or settings runs rebuild, which resolves the placement again and
 * replaces the whole content, while a player change only refreshes the preview button through
 * updatePreview. The pointers to labels and buttons belong to the current content and are cleared
 * together before new content is made. Buttons and dialogs act through the partners, whose
 * notifications bring the panel up to date, so the dialogs keep copies of the ids they need
 * instead of relying on shown_.
 */
#include "ui/timeline/clip_metadata_panel.h"

#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "core/support/detached_task.h"
#include "services/playback/player.h"
#include "ui/common/buttons.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/timeline/player_commands.h"
#include "ui/timeline/player_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace mirelo {

namespace {

// One width for all labels, so that long ones wrap at the same place in every row.
constexpr int labelColumn = 128;
// Shared by ColourSquare and the square a PanelActionButton paints, which keeps the two alike.
constexpr int squareSide = 10;

// A small square in a category's colour.
class ColourSquare : public QWidget {
public:
    ColourSquare(QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour)) {
        setFixedSize(squareSide, squareSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor colour_;
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    look::setTextColour(*label, colour);
    return label;
}

// Expects the raw value, not the text on screen: a mark such as the dash is itself not empty and
// would get the primary colour. Without a mark, an empty value keeps the primary colour too.
QColor markColour(const QString& value, std::optional<EmptyMark> mark) {
    if (!value.isEmpty() || !mark)
        return look::primaryText();
    return *mark == EmptyMark::missing ? QColor::fromRgba(look::warningAmber)
                                       : look::disabledText();
}

} // namespace

// ---- The action button.

PanelActionButton::PanelActionButton(Leading leading, QString label, std::function<void()> onTap,
                                     QWidget* parent)
    : QAbstractButton(parent) {
    setText(std::move(label));
    setLeading(std::move(leading));
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover colours in
    // paintEvent depend on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The timeline's keys stay with its keyboard handler.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(look::font(13));
    // An empty callback is allowed; the click then does nothing.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

// The leading mark is a glyph, a colour or the path of an SVG asset. Only a path gives icon_
// something to draw; for the other two it is reset with an empty name, and paintEvent does not use
// it.
void PanelActionButton::setLeading(Leading leading) {
    leading_ = std::move(leading);
    const auto* asset = std::get_if<QString>(&leading_);
    icon_ = TintedSvgIcon(asset ? *asset : QString());
    update();
}

QSize PanelActionButton::sizeHint() const {
    // paintEvent keeps 38 pixels left of the text and 12 right of it, and 2 more are spare: a text
    // 100 pixels wide asks for 152 and gets a box of 102, so it is not elided at its preferred
    // width.
    return {fontMetrics().horizontalAdvance(text()) + 52, buttonHeight};
}

void PanelActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse() && isEnabled();
    painter.setPen(QPen(hovered ? QColor::fromRgba(look::accent) : look::white(0.10), 1));
    painter.setBrush(look::white(hovered ? 0.06 : 0.03));
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The mark takes x 12 to 28, which leaves 10 pixels before the text at 38.
    const QRectF lead(12, (height() - 16) / 2.0, 16, 16);
    const QColor colour = look::primaryText();
    if (const auto* glyph = std::get_if<Glyph>(&leading_)) {
        paintGlyph(painter, *glyph, lead, colour);
    } else if (const auto* square = std::get_if<QColor>(&leading_)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*square);
        // Centred in the 16-pixel mark box, so the 10-pixel square runs from x 15 to 25.
        const QRectF box(lead.center().x() - squareSide / 2.0, lead.center().y() - squareSide / 2.0,
                         squareSide, squareSide);
        painter.drawRoundedRect(box, 2, 2);
    } else {
        icon_.paint(painter, lead, colour);
    }
    painter.setPen(colour);
    const QRect textBox = rect().adjusted(38, 0, -12, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

// ---- The dialogs.

namespace {

// The timeline's dialog frame: a title, the content, then "Cancel" and the action on the right.
QVBoxLayout* dialogColumn(QDialog& dialog, const QString& title) {
    dialog.setWindowTitle(title);
    // The dialog deletes itself once it is accepted, rejected or closed, so callers must not keep
    // its pointer beyond that.
    dialog.setAttribute(Qt::WA_DeleteOnClose);
    // Blocks the parent window only while the dialog is open; other windows of the application
    // still take input.
    dialog.setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    column->addWidget(
        textLabel(title, look::font(16, QFont::DemiBold), look::primaryText(), &dialog));
    return column;
}

} // namespace

ClipMetadataEditDialog::ClipMetadataEditDialog(const Clip& clip, OnSave onSave, QWidget* parent)
    : QDialog(parent), onSave_(std::move(onSave)) {
    QVBoxLayout* column = dialogColumn(*this, QStringLiteral("Edit metadata"));
    setFixedWidth(320);
    // Adds a label and its edit to the column in call order, so the calls below also set the order
    // on screen. Return in either edit saves, like the button.
    const auto field = [&](const QString& label, const std::optional<QString>& value) {
        column->addWidget(textLabel(label, look::font(12), look::secondaryText(), this));
        auto* edit = new QLineEdit(value.value_or(QString()), this);
        edit->setFont(look::font(14));
        connect(edit, &QLineEdit::returnPressed, this, [this] { save(); });
        column->addWidget(edit);
        return edit;
    };
    scene_ = field(QStringLiteral("Scene"), clip.scene());
    take_ = field(QStringLiteral("Take"), clip.take());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [this] { reject(); }, TarvoButtonVariant::secondary, this));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Save"), [this] { save(); }, TarvoButtonVariant::primary, this));
    column->addSpacing(4);
    column->addLayout(buttons);
    scene_->setFocus();
}

void ClipMetadataEditDialog::save() {
    // Surrounding spaces are dropped and a blank field becomes no value: " 12A " gives "12A",
    // while three spaces give nullopt. Clearing a field is therefore how a value is removed.
    const auto valueOf = [](const QLineEdit& field) -> std::optional<QString> {
        const QString text = field.text().trimmed();
        return text.isEmpty() ? std::nullopt : std::optional(text);
    };
    // The callback runs before the dialog closes, while its fields still exist.
    onSave_(valueOf(*scene_), valueOf(*take_));
    accept();
}

MoveToTrackDialog::MoveToTrackDialog(const QList<std::pair<Track, QColor>>& candidates,
                                     std::function<void(const Track&)> onChosen, QWidget* parent)
    : QDialog(parent) {
    QVBoxLayout* column = dialogColumn(*this, QStringLiteral("Move to track"));
    // The least width equals the greatest, so the width is fixed and only the height follows the
    // number of candidates.
    setMaximumSize(maximum);
    setMinimumWidth(maximum.width());
    if (candidates.isEmpty()) {
        empty_ = textLabel(QStringLiteral("No compatible audio tracks for this clip."),
                           look::font(13), look::secondaryText(), this);
        empty_->setWordWrap(true);
        column->addWidget(empty_);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget(scroll);
        list->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        for (const auto& [track, colour] : candidates) {
            // The callback and the track are captured by value, because the candidate list belongs
            // to the caller and may be gone when the button is clicked. The button gets its parent
            // when it joins the layout.
            auto* button = new PanelActionButton(colour, track.name(), [this, onChosen, track] {
                onChosen(track);
                accept();
            });
            rows->addWidget(button);
            buttons_.append(button);
        }
        rows->addStretch(1);
        // As tall as the list, until the dialog reaches its greatest height; then it scrolls.
        constexpr int listSpace = 300;
        // Each row is counted with one gap of 6 pixels, so three candidates ask for three button
        // heights plus 18, capped at listSpace.
        scroll->setMinimumHeight(
            std::min(int(candidates.size()) * (PanelActionButton::buttonHeight + rows->spacing()),
                     listSpace));
        scroll->setWidget(list);
        // The scroll area fills what it holds; the dialog's ground shows through instead.
        list->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
    }
    auto* cancel = new QHBoxLayout;
    cancel->addStretch(1);
    cancel->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [this] { reject(); }, TarvoButtonVariant::secondary, this));
    column->addLayout(cancel);
}

// The notice exists only when there were no candidates; with candidates this returns an empty
// string.
QString MoveToTrackDialog::emptyText() const {
    return empty_ ? empty_->text() : QString();
}

// ---- The panel.

ClipMetadataPanel::ClipMetadataPanel(Partners partners, QWidget* parent)
    : QWidget(parent), partners_(std::move(partners)) {
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 0, 0); // the border on the left
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll_);

    // Being generic, the lambda serves notifiers of different value types. It ignores the value it
    // is given, since rebuild reads all partners afresh.
    const auto watch = [this](auto& notifier) {
        subscriptions_.push_back(notifier.listen([this](const auto&) { rebuild(); }));
    };
    watch(partners_.project.project);
    watch(partners_.project.isFromAaf);
    watch(partners_.view);
    watch(partners_.settings);
    // Kept apart from the others because a rebuild here would replace the buttons and lose the
    // scrolled content on each player change.
    playerSubscription_ =
        partners_.player->state().listen([this](const Player&) { updatePreview(); });
    // Fills the panel from the present state instead of waiting for the first change.
    rebuild();
}

ClipMetadataPanel::~ClipMetadataPanel() = default;

void ClipMetadataPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TarvoDialogUtil::colour());
    // The left border covers the one-pixel column that the layout's margin keeps free.
    painter.fillRect(QRect(0, 0, 1, height()), look::white(0.08));
}

QString ClipMetadataPanel::headerText() const {
    return name_ ? name_->text() : QString();
}

QString ClipMetadataPanel::warningText() const {
    return warning_ ? warning_->text() : QString();
}

QList<std::pair<QString, QString>> ClipMetadataPanel::rowTexts() const {
    return rows_;
}

QStringList ClipMetadataPanel::sectionTitles() const {
    return sections_;
}

void ClipMetadataPanel::rebuild() {
    // Starts from nothing each time. With several clips selected, only the first reference of the
    // set is shown; without a project, a selection or a matching placement, shown_ stays empty and
    // the panel hides.
    shown_.reset();
    const Project* project = partners_.project.project.project();
    const ClipRefSet& refs = partners_.view.value().selectedClipRefs();
    if (project && !refs.isEmpty())
        shown_ = resolveClipMetadata(*project, refs.first(), partners_.settings.value(),
                                     partners_.project.isFromAaf.value());

    // Later: the button whose tap changed the state is still finishing its click.
    if (QWidget* old = scroll_->takeWidget()) {
        // takeWidget hands ownership back to the caller, so the old content would leak without
        // deleteLater.
        old->hide();
        old->deleteLater();
    }
    // These point into the content just removed. They are cleared before the early return below,
    // so that updatePreview and the text getters find null instead of a widget waiting for
    // deletion.
    name_ = warning_ = nullptr;
    close_ = nullptr;
    preview_ = edit_ = move_ = nullptr;
    rows_.clear();
    sections_.clear();
    // Forgets what the old button showed; otherwise updatePreview would see no change and leave a
    // new button saying "Preview" during playback.
    previewPlaying_.reset();
    setVisible(shown_.has_value());
    if (!shown_)
        return;
    const ClipMetadataView& view = *shown_;
    const QColor categoryColour = QColor::fromRgba(view.categoryColour.argb);

    // Created without a parent; the scroll area takes it over in setWidget below.
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 14, 12, 16);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new ColourSquare(categoryColour, content_));
    name_ = textLabel(QString(), look::font(14, QFont::DemiBold), look::primaryText(), content_);
    name_->setText(view.clip->clipName());
    name_->setToolTip(view.clip->clipName());
    // With the ignored size hint this lets a long clip name be cut off at the panel's width
    // instead of pushing the close button out. The tooltip carries the full name.
    name_->setMinimumWidth(1);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(name_, 1);
    auto* close = new GlyphButton(Glyph::cross, 24, 14, QStringLiteral("Close"), content_);
    close->setFocusPolicy(Qt::NoFocus);
    // A preview may have left the clip's track soloed, so the solos are cleared before the
    // selection goes. Without a selected clip, rebuild hides the panel.
    connect(close, &QAbstractButton::clicked, this, [this] {
        partners_.player->clearAllSolos();
        partners_.view.clearClipSelection();
    });
    close_ = close;
    header->addWidget(close);
    column->addLayout(header);

    if (const auto warning = view.warning()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new GlyphIcon(Glyph::warningTriangle, QColor::fromRgba(look::warningAmber),
                                      16, content_),
                        0, Qt::AlignTop);
        warning_ =
            textLabel(*warning, look::font(12), QColor::fromRgba(look::warningAmber), content_);
        warning_->setWordWrap(true);
        line->addWidget(warning_, 1);
        column->addSpacing(4);
        column->addLayout(line);
    }

    if (view.fromAaf) {
        addSection(*column, QStringLiteral("METADATA"));
        for (const MetadataRow& row : view.metadata)
            addRow(*column, row.label, row.value, row.whenEmpty);
    }
    addSection(*column, QStringLiteral("TRACK"));
    // No mark is passed for these two rows: resolveClipMetadata has already put the dash in for an
    // unnamed track, and the category text stands as it is.
    addRow(*column, QStringLiteral("TRACK"), view.trackName, std::nullopt);
    addRow(*column, QStringLiteral("CATEGORY"), view.categoryText, std::nullopt, categoryColour);

    addSection(*column, QStringLiteral("ACTIONS"));
    // The callback reads shown_ and the project at the time of the click instead of capturing
    // view, which is a reference into shown_ and ends with the next rebuild.
    preview_ = new PanelActionButton(toolbar_icons::play, QStringLiteral("Preview"), [this] {
        if (!shown_)
            return;
        PlayerCommands& player = *partners_.player;
        // Any playback counts, not only one started here, which matches the "Pause" label set by
        // updatePreview.
        if (player.state().value().isPlaying) {
            fireAndForget(player.pause());
            return;
        }
        const Project* current = partners_.project.project.project();
        if (!current)
            return;
        const ClipMetadataView& clip = *shown_;
        // Clearing comes first because the next call toggles: a track that was already soloed
        // would otherwise lose its solo and the preview would not single it out.
        player.clearAllSolos();
        player.toggleSolo(clip.track.id());
        fireAndForget(player.playSelection(clip.start(), clip.end(), *current, clip.track));
        // The stop is given a length, not a position: a clip at 48000 that lasts 24000 samples
        // plays from 48000 to 72000 and passes 24000 here.
        player.schedulePreviewStop(clip.durationSamples);
    });
    column->addWidget(preview_);
    // For other projects edit_ stays null, in step with the "METADATA" section that is left out
    // above.
    if (view.fromAaf) {
        edit_ = new PanelActionButton(Glyph::pencil, QStringLiteral("Edit metadata…"),
                                      [this] { openEditDialog(); });
        column->addWidget(edit_);
    }
    move_ = new PanelActionButton(Glyph::swapArrows, QStringLiteral("Move to track…"),
                                  [this] { openMoveDialog(); });
    column->addWidget(move_);
    column->addStretch(1);
    // The layout is in place before the content is handed over, as QScrollArea requires; from here
    // on the scroll area owns it.
    scroll_->setWidget(content_);
    // The scroll area fills what it holds; the panel's own ground shows through instead.
    content_->setAutoFillBackground(false);
    // The button was built with the play icon, so this corrects it when the player is already
    // running.
    updatePreview();
}

void ClipMetadataPanel::addSection(QVBoxLayout& column, const QString& title) {
    column.addSpacing(10);
    column.addWidget(
        textLabel(title, look::font(11, QFont::DemiBold, 0.08), look::secondaryText(), content_));
    sections_.append(title);
}

void ClipMetadataPanel::addRow(QVBoxLayout& column, const QString& label, const QString& value,
                               std::optional<EmptyMark> mark, std::optional<QColor> square) {
    // Two forms of the value are in use from here: the shown text goes into the label and rows_,
    // while the raw value decides the colour.
    const QString shown =
        mark ? shownValue({.label = label, .value = value, .whenEmpty = *mark}) : value;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* name = textLabel(label, look::font(11), look::secondaryText(), content_);
    name->setFixedWidth(labelColumn);
    name->setWordWrap(true);
    row->addWidget(name, 0, Qt::AlignTop);
    row->addStretch(1);
    if (square)
        row->addWidget(new ColourSquare(*square, content_), 0, Qt::AlignVCenter);
    auto* text = textLabel(shown, look::font(12), markColour(value, mark), content_);
    text->setAlignment(Qt::AlignRight | Qt::AlignTop);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 0, Qt::AlignTop);
    column.addLayout(row);
    rows_.append({label, shown});
}

void ClipMetadataPanel::updatePreview() {
    if (!preview_)
        return;
    const bool playing = partners_.player->state().value().isPlaying;
    // Player changes that leave isPlaying as it was stop here without a repaint. An empty
    // previewPlaying_ equals neither true nor false, so the first call after a rebuild always goes
    // through.
    if (previewPlaying_ == playing)
        return;
    previewPlaying_ = playing;
    preview_->setLeading(playing ? toolbar_icons::pause : toolbar_icons::play);
    preview_->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Preview"));
}

ClipMetadataEditDialog* ClipMetadataPanel::openEditDialog() {
    if (!shown_)
        return nullptr;
    // The parent is the panel and not content_, because saving changes the project and the rebuild
    // that follows deletes the content. The clip id is copied, so the edit reaches the clip the
    // dialog was opened for even if the selection has changed meanwhile.
    auto* dialog = new ClipMetadataEditDialog(
        *shown_->clip,
        [this, clipId = shown_->ref.clipId](std::optional<QString> scene,
                                            std::optional<QString> take) {
            partners_.project.project.updateClipMetadata(clipId, std::move(scene), std::move(take));
        },
        this);
    // open returns at once; the result arrives through the callback, and the returned pointer is
    // good only until the dialog closes.
    dialog->open();
    return dialog;
}

MoveToTrackDialog* ClipMetadataPanel::openMoveDialog() {
    const Project* project = partners_.project.project.project();
    if (!shown_ || !project)
        return nullptr;
    const ImportSettings& settings = partners_.settings.value();
    QList<std::pair<Track, QColor>> candidates;
    for (const Track& track : moveCandidates(*project, *shown_, settings))
        candidates.append(
            {track, QColor::fromRgba(settings.categorySettings.colorOf(track.category()).argb)});
    // The reference is copied because the move triggers a rebuild, which resets shown_ while this
    // callback is still running.
    auto* dialog = new MoveToTrackDialog(
        candidates,
        [this, ref = shown_->ref](const Track& target) {
            ProjectNotifier& notifier = partners_.project.project;
            notifier.moveClipToTrack(ref.clipId, ref.trackId, target.id());
            // The panel follows the moved placement, which the selection named on its old
            // track.
            const Project* moved = notifier.project();
            // Looked up in the project as it is after the move, not through the pointer read when
            // the dialog opened. The id is compared as well, so a different track can never be
            // taken for the target.
            const Track* now = moved ? moved->getTrackById(target.id()) : nullptr;
            // The selection follows only when the clip really stands on the target at its old
            // start. If the move did not happen, the selection keeps naming the old track and the
            // panel goes on showing the clip there.
            if (now && now->id() == target.id() &&
                std::ranges::any_of(now->clips(), [&](const PlacedClip& placed) {
                    return placed.clipId == ref.clipId &&
                           placed.timelineStartSamples == ref.timelineStartSamples;
                }))
                partners_.view.selectClipRef({target.id(), ref.clipId, ref.timelineStartSamples});
        },
        this);
    dialog->open();
    return dialog;
}

} // namespace mirelo
