// The settings dialog: a sidebar of pages over a draft copy of the import settings. Every page
// hands the dialog a whole new draft; only "Save" stores it (and re-sorts the shown project by
// the new category order); "Cancel" or a click outside drops it. The preset bar at the bottom
// applies, saves and deletes presets and carries settings files.
#pragma once

#include "core/model/import_settings.h"
#include "core/state/notifier.h"
#include "core/support/print.h"
#include "ui/app/focus.h"
#include "ui/common/buttons.h"
#include "ui/common/feedback_pages.h"
#include "ui/settings/docs_page.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace mirelo {

class AppContext;
class AudioDeviceNotifier;
class ExportEngine;
class FileDialogs;
class MultiAafManifestNotifier;
class OutputDeviceControl;
class PresetBar;
class ProjectNotifier;
class ProToolsManager;
class PstlService;
class SettingsProviders;

// The dialog's pages in order. The export categories editor has a page but no sidebar entry;
// the link under the sidebar opens it.
enum class SettingsPage {
    visualize,
    import,
    audioDevice,
    exportCategories,
    shortcuts,
    reportIssue,
    featureRequest,
    docs
};

// What the dialog reaches outside itself. The references must outlive the dialog.
struct SettingsDialogPartners {
    SettingsProviders& settings;
    ProjectNotifier& project;
    MultiAafManifestNotifier& manifest;
    FileDialogs& fileDialogs;
    AudioDeviceNotifier& audioDevice;
    PstlService& proTools;
    // Starts Pro Tools and opens sessions for the categories page.
    ProToolsManager& proToolsManager;
    ExportEngine& exportEngine;
    // The player's output devices; none: the audio device page finds no devices.
    OutputDeviceControl* outputDevices = nullptr;
    UrlOpener openUrl = desktopUrlOpener();
    QUrl userManualAddress = defaultUserManualAddress();
    FeedbackFormSettings forms{};
    FeedbackFormPage::Options formOptions{};
    // Shows the onboarding over the application without resizing the window; empty: nothing.
    Action openOnboarding{};
    // Brings our window to the front again after Pro Tools came forward.
    std::function<QCoro::Task<>(QPointer<QWidget>)> focusApp = mirelo::focusApp;
    PrintFn print = printToStdout;
    // The time new sub-category buckets take their ids from.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

// The sidebar's entries from the top: label, and the page it selects (none for "Onboarding",
// which is never selected).
struct SidebarEntry {
    QString label;
    std::optional<SettingsPage> page;
};
const std::vector<SidebarEntry>& sidebarEntries();

class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal widthShare = 0.9;
    static constexpr qreal heightShare = 0.8;
    static constexpr int sidebarWidth = 220;
    static constexpr auto exportCategoriesLinkText = "Export categories";

    // Covers `window` (the barrier) with the dialog in its middle.
    SettingsDialog(QWidget& window, SettingsDialogPartners partners, bool isFromAAF);
    ~SettingsDialog() override;

    bool isFromAAF() const { return isFromAAF_; }
    SettingsPage page() const { return page_; }
    const ImportSettings& draft() const { return draft_; }
    const std::optional<QString>& activePresetName() const { return activePresetName_; }
    bool isEdited() const { return edited_; }
    bool isModified() const { return modified_; }
    QWidget* pageContent() const { return pageContent_; }
    PresetBar& presetBar() const { return *presetBar_; }
    QWidget& panel() const { return *panel_; }

    void selectPage(SettingsPage page);
    // A page's change: the draft becomes `next` and is marked edited.
    void changeDraft(ImportSettings next);
    // The preset bar applied settings, with the preset's name or none.
    void applySettings(ImportSettings settings, std::optional<QString> presetName);
    // "Save": stores the draft, re-sorts the shown project, closes.
    void submitAndClose();
    // "Cancel": closes and drops the draft.
    void cancel();

    // The settings with every category row collapsed.
    static ImportSettings withCollapsedMacros(ImportSettings settings);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraft();
    void rebuildPage();
    QWidget* buildPageContent();
    void refreshChrome();
    void place();
    void close();

    QWidget& window_;
    SettingsDialogPartners partners_;
    bool isFromAAF_;
    SettingsPage page_ = SettingsPage::visualize;
    ImportSettings draft_;
    std::optional<QString> activePresetName_;
    bool edited_ = false;
    bool modified_ = false;
    bool closing_ = false;
    QWidget* panel_;
    QScrollArea* pageArea_;
    QWidget* pageContent_ = nullptr;
    std::vector<QWidget*> sidebarItems_;
    QWidget* exportLink_;
    PresetBar* presetBar_;
    Subscription settingsSubscription_;
};

// Shows the dialog over the window of `from` and returns at once; the dialog deletes itself
// when it closes.
SettingsDialog* showImportSettingsDialog(QWidget& from, SettingsDialogPartners partners,
                                         bool isFromAAF = false);

// What the settings buttons of the flows open: the dialog over the application's context, with
// the desktop's file dialogs. `outputDevices` (may be null) must outlive every dialog opened.
SettingsBarButton::Opener settingsDialogOpener(AppContext& context,
                                               OutputDeviceControl* outputDevices = nullptr);

} // namespace mirelo
