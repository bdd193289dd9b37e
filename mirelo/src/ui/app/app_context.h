// Everything a screen reaches outside itself: the application's outside partners and its
// state. main builds one; a test builds one with stand-ins for the partners it does not want.
#pragma once

#include "core/splitter/ptx_splitter_notifier.h"
#include "core/state/multi_aaf_arrange_notifier.h"
#include "core/state/multi_aaf_import_manifest_notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "core/support/print.h"
#include "io/settings/settings_notifiers.h"
#include "services/backend/auth_notifier.h"

#include <QString>

#include <functional>
#include <memory>

namespace mirelo {

// The partners are held by pointer and declared here only, so that a screen's file parses the
// headers of the partners it uses and no others; each user includes the ones it calls.
class AafServerService;
class AudioDeviceNotifier;
class BackendClient;
class ClipClassifier;
class FileReveal;
class PlaybackClock;
class PlayerNotifier;
class ProToolsManager;
class PstlService;
class PtSessionWatchNotifier;
class WaveformService;
struct ClassificationServices;
namespace naming {
class NameRecognitionService;
}
namespace audiohost {
class NativeAudioPlayer;
}

// The outside partners, each owned once. A partner left empty gets the application's own.
struct AppPartners {
    AppPartners();
    ~AppPartners();
    AppPartners(AppPartners&&) noexcept;
    AppPartners& operator=(AppPartners&&) noexcept;

    std::unique_ptr<AafServerService> aafService;
    std::unique_ptr<ClipClassifier> classifier;
    std::unique_ptr<naming::NameRecognitionService> names;
    std::unique_ptr<WaveformService> waveforms;
    std::unique_ptr<PstlService> proTools;
    // Builds the process manager over the context's Pro Tools service; empty: the default one.
    std::function<std::unique_ptr<ProToolsManager>(PstlService&)> proToolsManager;
    // Builds the watch of the open session; empty: the default one, polling every 5 s.
    std::function<std::unique_ptr<PtSessionWatchNotifier>(PstlService&)> sessionWatch;
    std::unique_ptr<BackendClient> backend;
    // The player's clock; empty: the wall clock.
    std::unique_ptr<PlaybackClock> playbackClock;
    // Gives the native player its output; empty: the machine's default device (silence on the
    // wall clock without one).
    std::function<void(audiohost::NativeAudioPlayer&)> audioOutput;
    // Shows a clip's file in the file manager; empty: the system's reveal.
    std::unique_ptr<FileReveal> fileReveal;
};

class AppContext {
public:
    // `supportPath` holds the settings files; `print` takes the log lines of the notifiers and
    // of the partners made here.
    AppContext(QString supportPath, AppPartners partners, PrintFn print = printToStdout);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Where the context's log lines go.
    const PrintFn& print() const { return print_; }
    AafServerService& aafService() { return *aafService_; }
    ClipClassifier& classifier() { return *classifier_; }
    naming::NameRecognitionService& names() { return *names_; }
    WaveformService& waveforms() { return *waveforms_; }
    PstlService& proTools() { return *proTools_; }
    ProToolsManager& proToolsManager() { return *proToolsManager_; }
    PtSessionWatchNotifier& sessionWatch() { return *sessionWatch_; }
    // The backend: the one embedded in the support folder unless a test gives another.
    BackendClient& backend() { return *backend_; }
    FileReveal& fileReveal() { return *fileReveal_; }
    // The one sign-in state of the run, over the backend.
    AuthNotifier& auth() { return auth_; }
    // What classification of a session description runs with: the context's engine and
    // classifier, as many runs at once as the machine has processors.
    ClassificationServices classificationServices();

    SettingsProviders& settings() { return settings_; }
    ProjectProviders& project() { return project_; }
    MultiAafArrangeNotifier& multiAafArrange() { return multiAafArrange_; }
    MultiAafManifestNotifier& multiAafManifest() { return multiAafManifest_; }
    // The timeline's view state, kept across projects for the whole run.
    VisualizerNotifier& visualizer() { return visualizer_; }
    // The splitter's outputs, kept across openings of its screen for the whole run.
    PtxSplitterNotifier& ptxSplitter() { return ptxSplitter_; }
    // The output device the user chose, read from its file on first use.
    AudioDeviceNotifier& audioDevice();
    // The one player of the run, made on first use over the native player on the host
    // channels; the saved output device is applied shortly after.
    PlayerNotifier& player();
    // The native player behind the player channels (made with the player).
    audiohost::NativeAudioPlayer& nativePlayer();
    // The clock of the player's timers, also the one of the timeline's delayed hover cards.
    PlaybackClock& clock() { return *playbackClock_; }

private:
    PrintFn print_;
    // Partners first: the notifiers below may hold references to them.
    std::unique_ptr<AafServerService> aafService_;
    std::unique_ptr<ClipClassifier> classifier_;
    std::unique_ptr<naming::NameRecognitionService> names_;
    std::unique_ptr<WaveformService> waveforms_;
    std::unique_ptr<PstlService> proTools_;
    std::unique_ptr<ProToolsManager> proToolsManager_;
    std::unique_ptr<BackendClient> backend_;
    std::unique_ptr<FileReveal> fileReveal_;
    AuthNotifier auth_;
    SettingsProviders settings_;
    ProjectProviders project_;
    MultiAafArrangeNotifier multiAafArrange_;
    MultiAafManifestNotifier multiAafManifest_;
    VisualizerNotifier visualizer_;
    PtxSplitterNotifier ptxSplitter_;
    std::unique_ptr<PtSessionWatchNotifier> sessionWatch_;
    std::unique_ptr<AudioDeviceNotifier> audioDevice_;
    // Made on first use; the player goes before the native player it talks to.
    std::unique_ptr<PlaybackClock> playbackClock_;
    std::function<void(audiohost::NativeAudioPlayer&)> audioOutput_;
    std::unique_ptr<audiohost::NativeAudioPlayer> nativePlayer_;
    std::unique_ptr<PlayerNotifier> player_;
};

} // namespace mirelo
