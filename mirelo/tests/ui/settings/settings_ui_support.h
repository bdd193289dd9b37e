// What the settings screens' tests share: a temporary support folder with the application's
// settings notifiers, a project, file dialogs that answer injected paths, a Pro Tools service
// that reaches nothing, and a window to open the dialog over.
#pragma once

#include "core/state/multi_aaf_import_manifest_notifier.h"
#include "core/state/project_notifier.h"
#include "io/file_dialogs.h"
#include "io/settings/settings_notifiers.h"
#include "screenshots.h"
#include "services/audio/audio_device_notifier.h"
#include "services/protools/export_engine.h"
#include "services/protools/protools_manager.h"
#include "services/protools/pstl_service.h"
#include "settings_test_support.h"
#include "ui/app/theme.h"
#include "ui/settings/settings_dialog.h"

#include <QApplication>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo::testing_support {

// Answers the next path a test set, and keeps the titles it was asked with.
class InjectedFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(const QString& title, const QString&, const QString&) override {
        titles.append(title);
        return std::exchange(nextSave, std::nullopt);
    }
    std::optional<QString> openFile(const QString& title, const QString&) override {
        titles.append(title);
        return std::exchange(nextOpen, std::nullopt);
    }

    std::optional<QString> nextSave;
    std::optional<QString> nextOpen;
    QStringList titles;
};

// A Pro Tools service aimed at a port where nothing answers, without waits between rounds.
inline std::unique_ptr<PstlService> unreachableProTools() {
    PstlService::Settings settings;
    settings.clientOptions = [] {
        PtslClientOptions options;
        options.port = 1;
        options.log = [](std::string_view) {};
        options.waitFor = [](std::chrono::seconds) { return std::chrono::milliseconds(500); };
        return options;
    };
    settings.roundWait = []() -> QCoro::Task<void> { co_return; };
    settings.log = [](std::string_view) {};
    return std::make_unique<PstlService>(std::move(settings));
}

// A Pro Tools service aimed at the stand-in on `port`, without waits between rounds.
inline std::unique_ptr<PstlService> standinProTools(int port) {
    PstlService::Settings settings;
    settings.clientOptions = [port] {
        PtslClientOptions options;
        options.port = port;
        options.log = [](std::string_view) {};
        options.waitFor = [](std::chrono::seconds) { return std::chrono::milliseconds(5000); };
        return options;
    };
    settings.roundWait = []() -> QCoro::Task<void> { co_return; };
    settings.log = [](std::string_view) {};
    return std::make_unique<PstlService>(std::move(settings));
}

// A Pro Tools manager over `proTools` that logs nothing.
inline std::unique_ptr<ProToolsManager> quietManager(PstlService& proTools) {
    ProToolsManager::Settings settings;
    settings.log = [](std::string_view) {};
    return std::make_unique<ProToolsManager>(proTools, std::move(settings));
}

class SettingsScreenTest : public SupportFolderTest {
protected:
    void SetUp() override {
        SupportFolderTest::SetUp();
        applyDarkTheme(*qApp);
        restart();
        window = std::make_unique<DialogGround>();
        window->resize(1200, 800);
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SupportFolderTest::TearDown();
    }

    // New notifiers over the same folder, as after a restart of the application; their files
    // are read on the next turn of the event loop.
    void restart() {
        settings = std::make_unique<SettingsProviders>(support, recorder());
        projects = std::make_unique<ProjectProviders>(settings->importSettings(), recorder());
        audioDevice = std::make_unique<AudioDeviceNotifier>(support, recorder());
        // Made now, as the dialog makes them when it opens: their reads are queued.
        settings->settingsPresets();
        settings->exportSetup();
    }

    SettingsDialogPartners partners() {
        SettingsDialogPartners made{.settings = *settings,
                                    .project = projects->project,
                                    .manifest = manifest,
                                    .fileDialogs = fileDialogs,
                                    .audioDevice = *audioDevice,
                                    .proTools = *proTools,
                                    .proToolsManager = *proToolsManager,
                                    .exportEngine = engine};
        made.focusApp = [](QPointer<QWidget>) -> QCoro::Task<> { co_return; };
        made.openUrl = [this](const QUrl& address) { opened.append(address); };
        made.print = recorder();
        made.formOptions.opener = made.openUrl;
        made.formOptions.makeWebView = [](QWidget&, const QUrl&,
                                          std::function<void()>) -> Result<QWidget*> {
            return Error{QStringLiteral("no web view in these tests")};
        };
        made.formOptions.print = recorder();
        if (clock)
            made.now = clock;
        return made;
    }

    SettingsDialog* open(bool isFromAAF = true) {
        auto* dialog = showImportSettingsDialog(*window, partners(), isFromAAF);
        window->show();
        return dialog;
    }

    // Deletes what closed (the dialog deletes itself later).
    static void flush() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<SettingsProviders> settings;
    std::unique_ptr<ProjectProviders> projects;
    std::unique_ptr<AudioDeviceNotifier> audioDevice;
    MultiAafManifestNotifier manifest;
    InjectedFileDialogs fileDialogs;
    std::unique_ptr<PstlService> proTools = unreachableProTools();
    std::unique_ptr<ProToolsManager> proToolsManager = quietManager(*proTools);
    ExportEngine engine{ExportEngine::Settings{.limit = std::chrono::milliseconds(20'000),
                                               .print = [](std::string_view) {}}};
    QList<QUrl> opened;
    // The time the dialog reads, when a test sets one.
    std::function<std::chrono::system_clock::time_point()> clock;
    std::unique_ptr<DialogGround> window;
};

} // namespace mirelo::testing_support
