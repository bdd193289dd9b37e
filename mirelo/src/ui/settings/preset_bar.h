// The preset bar at the bottom of the settings dialog: applies, saves and deletes presets, and
// exports and imports settings files. It never edits the draft itself: what it applies goes to
// the dialog's apply callback with the preset's name, or none.
#pragma once

#include "core/model/import_settings.h"
#include "core/model/settings_preset.h"
#include "core/state/notifier.h"
#include "core/support/print.h"

#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QAbstractButton;

namespace mirelo {

class ExportSetupNotifier;
class FileDialogs;
class SettingsPresetsNotifier;

// "Save preset": one name field and the buttons "Cancel" and "Save"; Enter acts as "Save".
class SavePresetDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxNameLength = 40;

    // `onSave` gets the trimmed name, never an empty one.
    SavePresetDialog(std::function<void(const QString&)> onSave, QWidget* parent);

    QLineEdit& nameField() const { return *name_; }
    // "Save": a name of only spaces does nothing and the dialog stays open.
    void submit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const QString&)> onSave_;
    QLineEdit* name_;
};

class PresetBar : public QWidget {
    Q_OBJECT
public:
    using Apply = std::function<void(ImportSettings settings, std::optional<QString> presetName)>;

    static constexpr auto noPresetText = "Presets";
    static constexpr auto modifiedMark = " *";
    static constexpr auto loadPresetText = "Load preset";
    static constexpr auto exportText = "Export to file…";
    static constexpr auto importText = "Import from file…";
    static constexpr auto saveTooltip = "Save current settings as preset";

    // All three must outlive the bar.
    PresetBar(SettingsPresetsNotifier& presets, ExportSetupNotifier& exportSetup,
              FileDialogs& fileDialogs, Apply apply, PrintFn print, QWidget* parent = nullptr);
    ~PresetBar() override;

    // What the bar shows: the dialog calls it whenever one of them changes.
    void refresh(const ImportSettings& draft, const std::optional<QString>& activePresetName,
                 bool modified);
    QString buttonText() const;

    // The menu, opened under the button; a second call closes it.
    QMenu* toggleMenu();
    QMenu* menu() const { return menu_; }

    // The menu's actions.
    void applyPreset(const SettingsPreset& preset);
    void deletePreset(const QString& name);
    void exportToFile();
    void importFromFile();
    SavePresetDialog* showSaveDialog();
    // The save dialog's "Save" with a trimmed, non-empty name.
    void submitSave(const QString& name);

private:
    QMenu* buildMenu();

    SettingsPresetsNotifier& presets_;
    ExportSetupNotifier& exportSetup_;
    FileDialogs& fileDialogs_;
    Apply apply_;
    PrintFn print_;
    ImportSettings draft_;
    std::optional<QString> activeName_;
    bool modified_ = false;
    QAbstractButton* button_;
    QPointer<QMenu> menu_;
};

} // namespace mirelo
