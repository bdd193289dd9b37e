/*
 * Draws the preset button and its menu, and turns each choice into settings for the dialog. The
 * bar works on a copy of the draft that refresh() hands it; presets, imports and saves go out
 * through apply_, and the dialog answers with another refresh(), which is how the button gets its
 * new text. Export categories take another way: they are no part of the draft and go straight into
 * exportSetup_. The menu is built anew at each opening, so it shows the presets of that moment.
 */
#include "ui/settings/preset_bar.h"

#include "core/support/uncaught.h"
#include "io/settings/export_setup_notifier.h"
#include "io/settings/settings_presets_notifier.h"
#include "io/settings/settings_transfer.h"
#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/settings/settings_rows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace mirelo {
namespace {

// The bar's button: the active preset's name (or "Presets") and a chevron, in a pill.
class PresetButton : public QAbstractButton {
public:
    explicit PresetButton(QWidget* parent) : QAbstractButton(parent) {
        setFont(look::font(13));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Room for the text, the chevron and the padding on both sides.
        return {std::clamp(metrics.horizontalAdvance(text()) + 60, 110, 280), 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look::white(underMouse() ? 0.24 : 0.12), 1));
        painter.setBrush(look::black(0.10));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.setFont(font());
        painter.setPen(look::primaryText());
        const QRect textBox = rect().adjusted(14, 0, -30, 0);
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textBox.width()));
        painter.save();
        // Turning the painter by 90 degrees makes the right chevron point down. It covers the
        // strip from 28 to 16 px before the right edge, clear of the text box, which ends 30 px
        // before it.
        painter.translate(width() - 22, height() / 2.0);
        painter.rotate(90);
        paintGlyph(painter, Glyph::chevronRight, QRectF(-6, -6, 12, 12), look::secondaryText());
        painter.restore();
    }
};

// One preset in the menu: a check mark when active, the name, a small clear button.
class PresetMenuRow : public QWidget {
public:
    PresetMenuRow(const QString& name, bool active, std::function<void()> onApply,
                  std::function<void()> onDelete, QWidget* parent)
        : QWidget(parent), onApply_(std::move(onApply)), active_(active) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(240);
        auto* line = new QHBoxLayout(this);
        // The left margin of 30 px keeps the name clear of the check mark, which paintEvent()
        // draws from 9 to 23 px.
        line->setContentsMargins(30, 5, 6, 5);
        line->setSpacing(6);
        auto* label = buildEllipsisText(name, look::primaryText(), this);
        line->addWidget(label, 1);
        auto* clear = new GlyphButton(Glyph::cross, 22, 12, QStringLiteral("Delete preset"), this);
        connect(clear, &QAbstractButton::clicked, this, std::move(onDelete));
        line->addWidget(clear);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse())
            look::paintHoverGround(painter, QRectF(rect()).adjusted(2, 1, -2, -1), 0.08, 4);
        if (active_)
            paintGlyph(painter, Glyph::check, QRectF(9, height() / 2.0 - 7, 14, 14),
                       QColor::fromRgba(look::accent));
    }
    // A release on the clear button does not come here, as the button takes its own mouse events,
    // so deleting a preset does not apply it too. onApply_ may close the menu: that only schedules
    // the deletion, and the row lives until this handler is done.
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onApply_)
            onApply_();
    }

private:
    std::function<void()> onApply_;
    bool active_;
};

QIcon glyphIcon(Glyph glyph) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintGlyph(painter, glyph, QRectF(2, 2, 28, 28), look::secondaryText());
    return QIcon(pixmap);
}

} // namespace

SavePresetDialog::SavePresetDialog(std::function<void(const QString&)> onSave, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), onSave_(std::move(onSave)) {
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(360);
    auto* title = new QLabel(QStringLiteral("Save preset"), this);
    title->setFont(look::font(16, QFont::DemiBold));
    look::setTextColour(*title, look::primaryText());
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Preset name"));
    name_->setMaxLength(maxNameLength);
    connect(name_, &QLineEdit::returnPressed, this, &SavePresetDialog::submit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [this] { reject(); }, TarvoButtonVariant::secondary, this));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Save"), [this] { submit(); }, TarvoButtonVariant::primary, this));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(16);
    column->addWidget(title);
    column->addWidget(name_);
    column->addLayout(buttons);
    name_->setFocus();
}

void SavePresetDialog::submit() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty())
        return;
    // Closing comes first, so the dialog is already hidden when the preset is saved.
    // WA_DeleteOnClose deletes it later, from the event loop, which keeps onSave_ usable here.
    accept();
    if (onSave_)
        onSave_(name);
}

void SavePresetDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TarvoDialogUtil::paintDecoration(painter, QRectF(rect()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::white(0.10), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                            TarvoDialogUtil::cornerRadius, TarvoDialogUtil::cornerRadius);
}

PresetBar::PresetBar(SettingsPresetsNotifier& presets, ExportSetupNotifier& exportSetup,
                     FileDialogs& fileDialogs, Apply apply, PrintFn print, QWidget* parent)
    : QWidget(parent), presets_(presets), exportSetup_(exportSetup), fileDialogs_(fileDialogs),
      apply_(std::move(apply)), print_(std::move(print)) {
    button_ = new PresetButton(this);
    connect(button_, &QAbstractButton::clicked, this, [this] { toggleMenu(); });
    auto* save = new GlyphButton(Glyph::save, 30, 16, QLatin1String(saveTooltip), this);
    connect(save, &QAbstractButton::clicked, this, [this] { showSaveDialog(); });
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(button_);
    line->addWidget(save);
    // The fields are still empty, so this gives the button its first text, "Presets".
    refresh(draft_, activeName_, modified_);
}

PresetBar::~PresetBar() = default;

void PresetBar::refresh(const ImportSettings& draft, const std::optional<QString>& activePresetName,
                        bool modified) {
    draft_ = draft;
    activeName_ = activePresetName;
    modified_ = modified;
    button_->setText(buttonText());
    button_->updateGeometry();
    button_->update();
}

QString PresetBar::buttonText() const {
    if (!activeName_)
        return QLatin1String(noPresetText);
    // With a preset "Film" active this gives "Film", and "Film *" after an edit. Without an active
    // preset the mark is never shown.
    return modified_ ? *activeName_ + QLatin1String(modifiedMark) : *activeName_;
}

QMenu* PresetBar::buildMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(settingsMenuStyle());
    const auto& presets = presets_.value();
    if (!presets.empty()) {
        QMenu* load = menu->addMenu(QLatin1String(loadPresetText));
        load->setStyleSheet(settingsMenuStyle());
        for (const auto& preset : presets) {
            auto* action = new QWidgetAction(load);
            action->setText(preset.name);
            // The handlers hold the name, not the preset: a reference into the list could dangle
            // once the list changes. Applying looks the name up again, and a preset that is gone
            // by then does nothing.
            const QString name = preset.name;
            action->setDefaultWidget(new PresetMenuRow(
                preset.name, activeName_ && *activeName_ == preset.name,
                [this, name] {
                    // A click on a widget inside a QWidgetAction does not trigger the action, so
                    // the menu has to be closed by hand.
                    if (menu_)
                        menu_->close();
                    for (const auto& p : presets_.value())
                        if (p.name == name) {
                            applyPreset(p);
                            return;
                        }
                },
                [this, name] {
                    if (menu_)
                        menu_->close();
                    deletePreset(name);
                },
                load));
            load->addAction(action);
        }
        menu->addSeparator();
    }
    connect(menu->addAction(QString::fromUtf8(exportText)), &QAction::triggered, this,
            [this] { exportToFile(); });
    connect(menu->addAction(glyphIcon(Glyph::folder), QString::fromUtf8(importText)),
            &QAction::triggered, this, [this] { importFromFile(); });
    return menu;
}

QMenu* PresetBar::toggleMenu() {
    // menu_ is a QPointer and turns null when the closed menu deletes itself, so the next call
    // opens a new one.
    if (menu_) {
        menu_->close();
        return nullptr;
    }
    menu_ = buildMenu();
    const QSize size = menu_->sizeHint();
    // The menu opens above the button: one 100 px high starts 104 px over the button's top edge,
    // which leaves a gap of 4 px.
    menu_->popup(button_->mapToGlobal(QPoint(0, -size.height() - 4)));
    return menu_;
}

void PresetBar::applyPreset(const SettingsPreset& preset) {
    // A preset read from the presets file carries no sub-category settings: the draft's stay.
    apply_(applyPresetSettings(draft_, preset.settings, preset.subCategoryFields), preset.name);
    // A preset without export categories leaves the current ones alone. Those it has go into the
    // export setup at once, not with the dialog's "Save", and the favourites are rehydrated only
    // after they are set.
    if (preset.exportCategories) {
        (void)exportSetup_.setAllCategories(*preset.exportCategories);
        exportSetup_.rehydrateFavorites();
    }
}

void PresetBar::deletePreset(const QString& name) {
    const bool wasActive = activeName_ && *activeName_ == name;
    if (auto deleted = presets_.deletePreset(name); !deleted)
        reportUncaught(deleted.error());
    // The settings stay as they are and only lose their name, so the button goes back to
    // "Presets".
    if (wasActive)
        apply_(draft_, std::nullopt);
}

void PresetBar::exportToFile() {
    // The draft goes out as it stands, unsaved edits included. An empty result is no error and
    // prints nothing; a filled one supplies the text for the log line.
    auto written = exportSettingsFile(fileDialogs_, draft_, exportSetup_.value().categories);
    if (!written)
        reportUncaught(written.error());
    else if (*written)
        print_(QStringLiteral("[Settings] exported settings to %1").arg(**written));
}

void PresetBar::importFromFile() {
    auto read = importSettingsFile(fileDialogs_);
    if (!read) {
        // The file is checked whole before anything is applied: nothing changed.
        print_(QStringLiteral("[Settings] cannot import settings: %1").arg(read.error()));
        return;
    }
    if (!*read)
        return;
    const SettingsFileContents& contents = **read;
    // The file's settings belong to no preset, hence no name. The draft is the base here too, and
    // its sub-category settings stay.
    apply_(applyPresetSettings(draft_, contents.settings, SubCategoryFields::absent), std::nullopt);
    if (contents.exportCategories) {
        (void)exportSetup_.setAllCategories(*contents.exportCategories);
        exportSetup_.rehydrateFavorites();
    }
}

SavePresetDialog* PresetBar::showSaveDialog() {
    auto* dialog = new SavePresetDialog([this](const QString& name) { submitSave(name); }, this);
    // The size must be settled before the centre is worked out: in a window 1000 px wide the
    // dialog of 360 px starts at x = 320.
    dialog->adjustSize();
    const QWidget* window = this->window();
    dialog->move(window->mapToGlobal(QPoint((window->width() - dialog->width()) / 2,
                                            (window->height() - dialog->height()) / 2)));
    dialog->open();
    return dialog;
}

void PresetBar::submitSave(const QString& name) {
    if (auto saved = presets_.savePreset(name, draft_, exportSetup_.value().categories); !saved)
        reportUncaught(saved.error());
    // Hands the unchanged draft back under the new name, which makes the preset active and clears
    // the mark for edits. The import settings themselves are stored only by the dialog's "Save".
    apply_(draft_, name);
}

} // namespace mirelo
