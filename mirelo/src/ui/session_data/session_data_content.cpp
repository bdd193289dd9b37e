/*
 * Builds the session data page's blocks of option rows and keeps their controls in step with the
 * stored settings. A user's action writes to the session data notifier, and its listener then
 * updates the controls, so the stored value is what the page shows. Each row builder with a bound
 * value registers a refresher that copies it into its control. A change in `shape()` rebuilds all
 * blocks instead, because rows fix their enabled state and text when they are made. Each rebuild
 * discards the old refreshers together with the widgets they point to.
 */
#include "ui/session_data/session_data_content.h"

#include "io/settings/session_data_notifier.h"
#include "ui/common/buttons.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/session_data/inline_handle_size_editor.h"
#include "ui/session_data/session_data_fields.h"
#include "ui/session_data/timecode_input.h"
#include "ui/settings/settings_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace mirelo {
namespace {

constexpr int rowPadding = 14;

// The order here is the order in the menu. Each item is found by its enum value, not its position,
// so items can be reordered without changing what is stored.
const std::vector<std::pair<AudioMediaOption, QString>> audioMediaItems{
    {AudioMediaOption::linkToSource, QStringLiteral("Link to source media")},
    {AudioMediaOption::copyFromSource, QStringLiteral("Copy from source media")},
    {AudioMediaOption::consolidateFromSource, QStringLiteral("Consolidate from source media")},
    {AudioMediaOption::forseToTargetSession, QStringLiteral("Force to target format")},
};
const std::vector<std::pair<VideoMediaOption, QString>> videoMediaItems{
    {VideoMediaOption::linkToSource, QStringLiteral("Link to source media")},
    {VideoMediaOption::copyFromSource, QStringLiteral("Copy from source media")},
    {VideoMediaOption::importAsOfflineSatellite, QStringLiteral("Import as offline Satellite")},
};
const std::vector<std::pair<TimecodeMappingOption, QString>> timecodeMappingItems{
    {TimecodeMappingOption::maintainAbsolute, QStringLiteral("Maintain absolute values")},
    {TimecodeMappingOption::maintainRelative, QStringLiteral("Maintain relative values")},
    {TimecodeMappingOption::mapStartTimecode, QStringLiteral("Map start timecode to")},
};

} // namespace

// `enabled` and `onTap` are fixed for the row's life; a row that must become enabled later is
// built anew. Note rows wrap their text in a smaller font, while other kinds keep to one line.
OptionRow::OptionRow(Kind kind, const QString& label, bool enabled, Action onTap, QWidget* parent)
    : QWidget(parent), kind_(kind), label_(label), enabled_(enabled), onTap_(std::move(onTap)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(rowPadding, kind == Kind::note ? 10 : 11, rowPadding,
                             kind == Kind::note ? 10 : 11);
    line->setSpacing(16);
    if (kind == Kind::note) {
        auto* note = new QLabel(label, this);
        note->setWordWrap(true);
        note->setFont(look::font(11.5));
        look::setTextColour(*note, look::disabledText());
        line->addWidget(note, 1);
    } else {
        auto* text = buildEllipsisText(label, look::primaryText(), this);
        text->setFont(look::font(13.5));
        line->addWidget(text, 1);
    }
    // A change of the pointer over the row repaints it.
    setAttribute(Qt::WA_Hover,
                 kind == Kind::checkbox || kind == Kind::radio || kind == Kind::dropdown);
    // Qt disables a widget's children along with it, so a control that `setControl` adds later to
    // a disabled row is inactive too.
    setEnabled(enabled);
    dimWhenDisabled(*this, enabled);
    if (enabled && onTap_ && (kind == Kind::checkbox || kind == Kind::radio))
        setCursor(Qt::PointingHandCursor);
}

// The row becomes the control's parent and so its owner. The cast holds because the constructor
// installs a `QHBoxLayout`. The label has stretch 1 and the control 0, which pushes the control to
// the right edge.
void OptionRow::setControl(QWidget* control) {
    control_ = control;
    control->setParent(this);
    static_cast<QHBoxLayout*>(layout())->addWidget(control, 0, Qt::AlignVCenter);
}

void OptionRow::tap() {
    if (enabled_ && onTap_)
        onTap_();
}

void OptionRow::paintEvent(QPaintEvent*) {
    // The hover attribute, set in the constructor for checkbox, radio and dropdown rows, also
    // serves here to tell which kinds get a hover ground.
    if (!testAttribute(Qt::WA_Hover) || !underMouse())
        return;
    QPainter painter(this);
    look::paintHoverGround(painter, QRectF(rect()), 0.04, 0);
}

void OptionRow::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the row cancels the click. The tap may store a value and cause a rebuild
    // before this handler returns, which is why `rebuild()` does not delete the old rows at once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

// A dot without an action is disabled. A click does not switch the dot by itself: it runs the
// action, and the dot changes when the stored value comes back through `setOn`.
RadioDot::RadioDot(bool on, Action onTap, QWidget* parent) : QAbstractButton(parent), on_(on) {
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setEnabled(bool(onTap));
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
}

void RadioDot::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    update();
}

void RadioDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring is inset by 1.5 so that its stroke, which reaches 0.75 outwards from the outline,
    // stays inside the widget. The filled dot lies 3.5 further in, 5 from the edge.
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(on_ ? QColor::fromRgba(look::accent) : look::white(0.35), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (on_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(look::accent));
        painter.drawEllipse(ring.adjusted(3.5, 3.5, -3.5, -3.5));
    }
}

SessionDataContent::SessionDataContent(SessionDataContentPartners partners, bool organize,
                                       QWidget* parent)
    : QWidget(parent), partners_(std::move(partners)), organize_(organize) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    rebuild();
    // The first build comes before the listeners are added, so `shape_` already holds a value when
    // this first runs. Keeping the widgets while the shape is unchanged means that a field being
    // edited is not replaced by a change elsewhere.
    const auto changed = [this] {
        if (shape() != shape_)
            rebuild();
        else
            refreshValues(partners_.sessionData.value());
    };
    subscriptions_.push_back(partners_.sessionData.listen([changed](const auto&) { changed(); }));
    subscriptions_.push_back(partners_.project.listen([changed](const auto&) { changed(); }));
    subscriptions_.push_back(partners_.manifest.listen([changed](const auto&) { changed(); }));
}

SessionDataContent::~SessionDataContent() {
    // The listeners hold `this`, so they are ended before the members and child widgets they use
    // are destroyed.
    subscriptions_.clear();
}

// Collects the values that decide how rows are built: the manifest adds the note row, the sample
// rate is part of a label, and the last two enable the handle size and the start timecode. A new
// condition of this kind belongs here too, or its change would not rebuild the page.
SessionDataContent::Shape SessionDataContent::shape() const {
    const SessionData& stored = partners_.sessionData.value();
    const Project* project = partners_.project.project();
    return {partners_.manifest.value().has_value(), project ? project->sampleRate() : 0,
            stored.audioMediaOption == AudioMediaOption::consolidateFromSource,
            stored.timecodeMapping == TimecodeMappingOption::mapStartTimecode};
}

QStringList SessionDataContent::blockTitles() const {
    return titles_;
}

// Without a `store` the row is disabled and only displays the field. With one, a click on the row
// writes the opposite of the stored value, while the box passes the value it was set to.
QWidget* SessionDataContent::checkboxRow(const QString& label, bool SessionData::*field,
                                         Result<void> (SessionDataNotifier::*store)(bool)) {
    const auto write = [this, store](bool value) {
        reportIfUnsaved((partners_.sessionData.*store)(value), partners_.print);
    };
    auto* row = new OptionRow(
        OptionRow::Kind::checkbox, label, store != nullptr,
        store ? Action([this, field, write] { write(!(partners_.sessionData.value().*field)); })
              : Action());
    auto* box = new SmallCheckbox(partners_.sessionData.value().*field,
                                  store ? std::function<void(bool)>(write) : nullptr);
    row->setControl(box);
    // The refresher holds a plain pointer to the box, valid because `rebuild()` clears the
    // refreshers in the same call that gives up the widgets.
    refreshers_.push_back(
        [box, field](const SessionData& stored) { box->setValue(stored.*field); });
    rows_.insert(label, row);
    return row;
}

QWidget* SessionDataContent::radioRow(const QString& label, MainPlaylistOption value,
                                      bool enabled) {
    // The row and its dot share this action, so a click on either chooses the option. Left empty
    // for a disabled option, it makes both inert.
    Action choose;
    if (enabled)
        choose = [this, value] {
            reportIfUnsaved(partners_.sessionData.setMainPlaylistOption(value), partners_.print);
        };
    auto* row = new OptionRow(OptionRow::Kind::radio, label, enabled, choose);
    auto* dot = new RadioDot(partners_.sessionData.value().mainPlaylistOption == value, choose);
    row->setControl(dot);
    refreshers_.push_back([dot, value](const SessionData& stored) {
        dot->setOn(stored.mainPlaylistOption == value);
    });
    rows_.insert(label, row);
    return row;
}

// The enum travels as an int: it is the data of each menu item, and the chosen item's data is cast
// back to `E` before storing. The row itself has no action, so only the dropdown reacts to a
// click.
template <class E>
QWidget* SessionDataContent::dropdownRow(const QString& label,
                                         std::vector<std::pair<E, QString>> items,
                                         E SessionData::*field,
                                         Result<void> (SessionDataNotifier::*store)(E)) {
    DropdownItems shown;
    for (const auto& [value, text] : items)
        shown.emplace_back(int(value), text);
    auto* row = new OptionRow(OptionRow::Kind::dropdown, label, true, {});
    auto* dropdown = new TarvoDropdownButton(
        std::move(shown), int(partners_.sessionData.value().*field),
        [this, store](const QVariant& value) {
            reportIfUnsaved((partners_.sessionData.*store)(E(value.toInt())), partners_.print);
        });
    row->setControl(dropdown);
    refreshers_.push_back([dropdown, field](const SessionData& stored) {
        // `findData` gives -1 when no item carries the stored value, and the dropdown then keeps
        // its current item. An index that is already right is not set again, as after the user's
        // own choice.
        const int at = dropdown->findData(int(stored.*field));
        if (at >= 0 && at != dropdown->currentIndex())
            dropdown->setCurrentIndex(at);
    });
    rows_.insert(label, row);
    return row;
}

// `trailing` may be null for a row that is only text, such as the sample rate.
QWidget* SessionDataContent::itemRow(const QString& label, bool enabled, QWidget* trailing) {
    auto* row = new OptionRow(OptionRow::Kind::item, label, enabled, {});
    if (trailing)
        row->setControl(trailing);
    rows_.insert(label, row);
    return row;
}

QWidget* SessionDataContent::noteRow() {
    auto* row = new OptionRow(OptionRow::Kind::note, QString::fromUtf8(multiAafNote), true, {});
    rows_.insert(row->label(), row);
    return row;
}

void SessionDataContent::rebuild() {
    // The shape is recorded before anything is built, so the rows below and the next comparison in
    // the listener use the same values.
    shape_ = shape();
    if (blocks_) {
        // A rebuild can start inside a handler of a widget in `blocks_`: choosing to consolidate
        // audio changes the shape while the dropdown's callback is still running. Deleting later
        // lets that callback return first, and hiding keeps the old blocks from showing until
        // then.
        blocks_->hide();
        blocks_->deleteLater();
    }
    // These hold pointers into the old blocks or describe them, so they are emptied before new
    // rows are added. In organise mode `timecode_` stays null, since that mode has no timecode
    // block.
    rows_.clear();
    refreshers_.clear();
    titles_.clear();
    timecode_ = nullptr;
    handleSize_ = nullptr;

    const SessionData& stored = partners_.sessionData.value();
    const auto& [hasManifest, sampleRate, consolidates, mapsStart] = *shape_;
    blocks_ = new QWidget(this);
    auto* blocks = new QVBoxLayout(blocks_);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(0);
    // Titles are recorded in the order the blocks are added, which is their order from top to
    // bottom.
    const auto add = [&](const QString& title, std::vector<QWidget*> rows) {
        titles_ << title;
        blocks->addWidget(new SettingsBlock(title, std::move(rows), blocks_));
    };
    using N = SessionDataNotifier;
    if (!organize_)
        add(QStringLiteral("Session Data"),
            {checkboxRow(QStringLiteral("Import Rendered Audio Effects"),
                         &SessionData::importRenderedAudioEffects,
                         &N::setImportRenderedAudioEffects),
             checkboxRow(QStringLiteral("Import Clip Gain"), &SessionData::importClipGain,
                         &N::setImportClipGain),
             checkboxRow(QStringLiteral("Import Volume Automation"),
                         &SessionData::importVolumeAutomation, &N::setImportVolumeAutomation),
             checkboxRow(QStringLiteral("Only Include Clips on Timeline"),
                         &SessionData::onlyIncludeClipsOnTimeline,
                         &N::setOnlyIncludeClipsOnTimeline)});
    add(QStringLiteral("Main Playlist Options"),
        {radioRow(QStringLiteral("Import - Replace Existing"), MainPlaylistOption::replaceExisting),
         radioRow(QStringLiteral("Import - Overlay New On Existing"),
                  MainPlaylistOption::overlayNewOnExisting, false),
         radioRow(QStringLiteral("Do Not Import"), MainPlaylistOption::doNotImport)});
    // The editor is given the notifier itself, so no refresher is registered for it here. Its row
    // is enabled only while audio is consolidated from the source.
    handleSize_ = new InlineHandleSizeEditor(partners_.sessionData, partners_.print);
    add(QStringLiteral("Media Options"),
        {dropdownRow(QStringLiteral("Audio Media Options"), audioMediaItems,
                     &SessionData::audioMediaOption, &N::setAudioMediaOption),
         itemRow(QStringLiteral("Handle Size"), consolidates, handleSize_),
         dropdownRow(QStringLiteral("Video Media Options"), videoMediaItems,
                     &SessionData::videoMediaOption, &N::setVideoMediaOption)});
    if (!organize_) {
        std::vector<QWidget*> rows;
        if (hasManifest)
            rows.push_back(noteRow());
        rows.push_back(dropdownRow(QStringLiteral("Timecode Mapping"), timecodeMappingItems,
                                   &SessionData::timecodeMapping, &N::setTimecodeMapping));
        timecode_ = new TimecodeInput(stored.timecodeMapTarget, [this](const QString& target) {
            reportIfUnsaved(partners_.sessionData.setTimecodeMapTarget(target), partners_.print);
        });
        // The refresher captures the input itself and not the member, so it stays tied to the
        // widget built in this pass.
        refreshers_.push_back([input = timecode_](const SessionData& value) {
            input->setValue(value.timecodeMapTarget);
        });
        rows.push_back(itemRow(QStringLiteral("Map start timecode to"), mapsStart, timecode_));
        // The null setter makes this checkbox display only.
        rows.push_back(checkboxRow(QStringLiteral("Adjust Session Start Time to Match Source"),
                                   &SessionData::adjustSessionStartToMatchSource, nullptr));
        add(QStringLiteral("Timecode Mapping Options"), std::move(rows));
    }
    // A rate of 48000 reads "48000 Hz". Zero, which `shape()` gives when there is no project,
    // reads as a dash.
    const QString rate = sampleRate > 0 ? QString::number(sampleRate) + QStringLiteral(" Hz")
                                        : QStringLiteral("\u2014");
    add(QStringLiteral("Sample Rate Conversion Options"),
        {itemRow(QStringLiteral("Dest Sample Rate: ") + rate, true, nullptr)});
    // The stretch takes up spare height, so the blocks stay together at the top.
    blocks->addStretch(1);
    column_->addWidget(blocks_);
}

// Every refresher runs on any change, whichever field it was. Choosing "Do Not Import" after
// "Import - Replace Existing" thus turns one dot on and the other off in the same pass, without
// the radio rows knowing of each other.
void SessionDataContent::refreshValues(const SessionData& stored) {
    for (const auto& refresh : refreshers_)
        refresh(stored);
}

} // namespace mirelo
