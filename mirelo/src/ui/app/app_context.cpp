/*
 * Wires the application's services together and owns them. The constructor takes each service from
 * AppPartners where one was handed in and otherwise builds the default, passing on the shared
 * print function where the service takes one. The audio device notifier, the native player and the
 * player notifier are built on first request instead and then kept, so later calls return the same
 * object. Asking for the player notifier brings up the other two as well.
 */
#include "ui/app/app_context.h"

#include "services/audio/audio_device_notifier.h"
#include "services/audio_host/native_audio_player.h"
#include "services/backend/backend_client.h"
#include "services/backend/local_backend.h"
#include "services/classify/clip_classification.h"
#include "services/classify/name_recognition_service.h"
#include "services/classify/process_audio_json.h"
#include "services/host/file_reveal.h"
#include "services/host/waveform_service.h"
#include "services/playback/playback_clock.h"
#include "services/playback/player_notifier.h"
#include "services/protools/protools_manager.h"
#include "services/protools/pstl_service.h"
#include "services/protools/pt_session_watch_notifier.h"
#include "services/weaver/aaf_server_service.h"

#include <QThread>

#include <utility>

namespace mirelo {
namespace {

// `make` runs only when nothing was given, so a replaced service never has its default built. It
// may return a pointer to a derived class, which converts to the type of `given`.
template <class T, class Make> std::unique_ptr<T> orDefault(std::unique_ptr<T> given, Make make) {
    return given ? std::move(given) : make();
}

} // namespace

// These are defaulted here because destroying a unique_ptr needs the complete service type, which
// the includes above provide.
AppPartners::AppPartners() = default;
AppPartners::~AppPartners() = default;
AppPartners::AppPartners(AppPartners&&) noexcept = default;
AppPartners& AppPartners::operator=(AppPartners&&) noexcept = default;

// Members are initialised in the order the class declares them, not in the order of this list.
// That order has to keep `print_` ahead of the defaults using it, `proTools_` ahead of the manager
// and the session watch, `backend_` ahead of `auth_`, and `settings_` ahead of `project_`.
AppContext::AppContext(QString supportPath, AppPartners partners, PrintFn print)
    : print_(std::move(print)),
      aafService_(orDefault(
          std::move(partners.aafService),
          [&] { return std::make_unique<AafServerService>(defaultAafServiceConfig(print_)); })),
      classifier_(orDefault(std::move(partners.classifier),
                            [&] {
                                ClipClassifierConfig config = defaultClipClassifierConfig();
                                config.print = print_;
                                return std::make_unique<ClipClassifier>(std::move(config));
                            })),
      names_(orDefault(std::move(partners.names),
                       [&] {
                           auto config = naming::defaultNameRecognitionConfig();
                           config.print = print_;
                           return std::make_unique<naming::NameRecognitionService>(
                               std::move(config));
                       })),
      waveforms_(orDefault(std::move(partners.waveforms),
                           [] { return std::make_unique<WaveformService>(); })),
      proTools_(orDefault(std::move(partners.proTools),
                          [&] {
                              PstlService::Settings settings;
                              // The callback holds its own copy of the print function, so it does
                              // not depend on this object. The length is passed along because a
                              // string_view need not end in a null character.
                              settings.log = [print = print_](std::string_view line) {
                                  print(QString::fromUtf8(line.data(), qsizetype(line.size())));
                              };
                              return std::make_unique<PstlService>(std::move(settings));
                          })),
      proToolsManager_(partners.proToolsManager ? partners.proToolsManager(*proTools_)
                                                : std::make_unique<ProToolsManager>(*proTools_)),
      backend_(orDefault(std::move(partners.backend),
                         [&] {
                             LocalBackendConfig config;
                             // This must stay a copy made before `settings_` is initialised, since
                             // that step moves `supportPath` away.
                             config.supportPath = supportPath;
                             config.print = print_;
                             return LocalBackend::create(std::move(config));
                         })),
      fileReveal_(orDefault(std::move(partners.fileReveal),
                            [] { return std::make_unique<SystemFileReveal>(); })),
      auth_(*backend_, print_), settings_(std::move(supportPath), print_),
      project_(settings_.importSettings(), print_),
      sessionWatch_(partners.sessionWatch ? partners.sessionWatch(*proTools_)
                                          : std::make_unique<PtSessionWatchNotifier>(*proTools_)),
      playbackClock_(orDefault(std::move(partners.playbackClock),
                               [] { return std::make_unique<WallPlaybackClock>(); })),
      audioOutput_(std::move(partners.audioOutput)) {}

AppContext::~AppContext() = default;

AudioDeviceNotifier& AppContext::audioDevice() {
    if (!audioDevice_)
        audioDevice_ = std::make_unique<AudioDeviceNotifier>(settings_.supportPath(), print_);
    return *audioDevice_;
}

audiohost::NativeAudioPlayer& AppContext::nativePlayer() {
    if (!nativePlayer_) {
        nativePlayer_ = std::make_unique<audiohost::NativeAudioPlayer>(host::hostChannels());
        // An output callback that was handed in replaces the default output altogether. Either
        // choice is made once, when the player is created.
        if (audioOutput_)
            audioOutput_(*nativePlayer_);
        else
            nativePlayer_->useDefaultOutput();
    }
    return *nativePlayer_;
}

PlayerNotifier& AppContext::player() {
    if (!player_) {
        // Called for its effect: the native player exists and has its output set before the
        // notifier is built on the same host channels.
        nativePlayer();
        // The setup takes the address of the project inside `project_`, so that object must stay
        // in place while the notifier uses it. Evaluating audioDevice() here creates the device
        // notifier if nobody has asked for it yet.
        player_ = std::make_unique<PlayerNotifier>(
            PlayerSetup{.channels = host::hostChannels(),
                        .clock = *playbackClock_,
                        .importSettings = settings_.importSettings(),
                        .loadedProject = &project_.project,
                        .audioDevice = &audioDevice(),
                        .print = print_});
    }
    return *player_;
}

// The name and classifier pointers are borrowed: this context keeps ownership, so the returned set
// must not be used after it is gone.
ClassificationServices AppContext::classificationServices() {
    ClassificationServices services;
    services.names = names_.get();
    services.classifier = classifier_.get();
    // Qt reports 1 here when it cannot detect the number of processor cores.
    services.processorCount = QThread::idealThreadCount();
    services.print = print_;
    return services;
}

} // namespace mirelo
