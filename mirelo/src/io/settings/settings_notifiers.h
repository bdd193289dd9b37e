/*
 * Builds settings notifiers on demand and owns them until it is destroyed itself. An accessor
 * checks its slot, fills it if empty and returns a reference to the same object from then on. Most
 * share get; two build their object themselves because their constructors take other arguments.
 */
#pragma once

#include "io/settings/category_settings_notifier.h"
#include "io/settings/export_setup_notifier.h"
#include "io/settings/import_settings_notifier.h"
#include "io/settings/ptx_template_notifier.h"
#include "io/settings/recent_aafs_notifier.h"
#include "io/settings/session_data_notifier.h"
#include "io/settings/settings_presets_notifier.h"
#include "io/settings/template_tracks_notifier.h"

#include <memory>

namespace mirelo {

// The settings notifiers, made once for the application and handed to whoever needs them.
// Each is created on first use, which starts the read of its file.
class SettingsProviders {
public:
    // Only stores the arguments; no notifier is made and no file is read here.
    explicit SettingsProviders(QString supportPath, PrintFn print = printToStdout)
        : supportPath_(std::move(supportPath)), print_(std::move(print)) {}

    const QString& supportPath() const { return supportPath_; }

    ImportSettingsNotifier& importSettings() { return get(importSettings_); }
    CategorySettingsNotifier& categorySettings() { return get(categorySettings_); }
    SettingsPresetsNotifier& settingsPresets() { return get(settingsPresets_); }
    TemplateTracksNotifier& templateTracks() { return get(templateTracks_); }
    ExportSetupNotifier& exportSetup() { return get(exportSetup_); }
    SessionDataNotifier& sessionData() { return get(sessionData_); }
    RecentAafsNotifier& recentAafs() { return get(recentAafs_); }
    // This constructor takes the path alone, so get, which also passes the print function, does
    // not fit.
    PtxTemplateNotifier& ptxTemplate() {
        if (!ptxTemplate_)
            ptxTemplate_ = std::make_unique<PtxTemplateNotifier>(supportPath_);
        return *ptxTemplate_;
    }
    // Made without a path or a print function, so it also bypasses get.
    PendingSessionExportNotifier& pendingSessionExport() {
        if (!pendingSessionExport_)
            pendingSessionExport_ = std::make_unique<PendingSessionExportNotifier>();
        return *pendingSessionExport_;
    }

private:
    // N is deduced from the slot. No lock guards the check, so calls belong on one thread, and the
    // reads that notifiers queue run on the thread that created them.
    template <class N> N& get(std::unique_ptr<N>& slot) {
        if (!slot)
            slot = std::make_unique<N>(supportPath_, print_);
        return *slot;
    }

    // Passed on as copies, never moved from, because each later first use needs them again.
    QString supportPath_;
    PrintFn print_;
    // A slot is null until its accessor is called. References handed out stay valid only while
    // this object lives.
    std::unique_ptr<ImportSettingsNotifier> importSettings_;
    std::unique_ptr<CategorySettingsNotifier> categorySettings_;
    std::unique_ptr<SettingsPresetsNotifier> settingsPresets_;
    std::unique_ptr<TemplateTracksNotifier> templateTracks_;
    std::unique_ptr<ExportSetupNotifier> exportSetup_;
    std::unique_ptr<SessionDataNotifier> sessionData_;
    std::unique_ptr<PendingSessionExportNotifier> pendingSessionExport_;
    std::unique_ptr<PtxTemplateNotifier> ptxTemplate_;
    std::unique_ptr<RecentAafsNotifier> recentAafs_;
};

} // namespace mirelo
