// The application context: every partner can be a stand-in, and the screens get exactly the
// objects they were handed.
#include "services/audio_host/native_audio_player.h"
#include "services/backend/backend_client.h"
#include "services/classify/clip_classification.h"
#include "services/classify/name_recognition_service.h"
#include "services/classify/process_audio_json.h"
#include "services/host/waveform_service.h"
#include "services/playback/playback_clock.h"
#include "services/playback/player_notifier.h"
#include "services/protools/protools_manager.h"
#include "services/protools/pstl_service.h"
#include "services/protools/pt_session_watch_notifier.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/app/app_context.h"

#include "services/backend/local_backend.h"

#include "../../services/audio_host/audio_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace mirelo {
namespace {

// A poll clock that never ticks: the session watch stays as it started.
class StillClock final : public PollClock {
public:
    void start(Tick) override { started = true; }
    bool started = false;
};

void quiet(const QString&) {}

// The session watch on a clock that never ticks.
std::unique_ptr<PtSessionWatchNotifier> stillSessionWatch(PstlService& service) {
    PtSessionWatchNotifier::Options options;
    options.clock = std::make_unique<StillClock>();
    options.log = [](std::string_view) {};
    return std::make_unique<PtSessionWatchNotifier>(service, std::move(options));
}

TEST(AppContext, BuildsWithAStandInForEveryPartnerAndHandsOutThoseAlone) {
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());

    AppPartners partners;
    AafServiceConfig aaf;
    aaf.port = 1; // nothing answers there, and nothing is started: no program is named
    aaf.print = quiet;
    partners.aafService = std::make_unique<AafServerService>(aaf);
    ClipClassifierConfig classifier;
    classifier.programPath = support.filePath("no-such-classifier");
    classifier.print = quiet;
    partners.classifier = std::make_unique<ClipClassifier>(classifier);
    naming::NameRecognitionConfig names;
    names.openChannel = []() -> std::unique_ptr<naming::MethodChannel> {
        throw std::runtime_error("no plug-in in this test");
    };
    names.loadKnowledgeBase = [] { return QStringLiteral("{}"); };
    names.print = quiet;
    partners.names = std::make_unique<naming::NameRecognitionService>(names);
    host::ChannelRegistry channels;
    partners.waveforms = std::make_unique<WaveformService>(channels);
    PstlService::Settings pstl;
    pstl.clientOptions = [] {
        PtslClientOptions options;
        options.port = 1;
        return options;
    };
    pstl.log = [](std::string_view) {};
    partners.proTools = std::make_unique<PstlService>(pstl);
    PstlService* managedService = nullptr;
    partners.proToolsManager = [&](PstlService& service) {
        managedService = &service;
        ProToolsManager::Settings settings;
        settings.log = [](std::string_view) {};
        return std::make_unique<ProToolsManager>(service, settings);
    };
    StillClock* clock = nullptr;
    PstlService* watchedService = nullptr;
    partners.sessionWatch = [&](PstlService& service) {
        watchedService = &service;
        auto still = std::make_unique<StillClock>();
        clock = still.get();
        PtSessionWatchNotifier::Options options;
        options.clock = std::move(still);
        options.log = [](std::string_view) {};
        return std::make_unique<PtSessionWatchNotifier>(service, std::move(options));
    };

    const AafServerService* aafGiven = partners.aafService.get();
    const ClipClassifier* classifierGiven = partners.classifier.get();
    const naming::NameRecognitionService* namesGiven = partners.names.get();
    const WaveformService* waveformsGiven = partners.waveforms.get();
    const PstlService* proToolsGiven = partners.proTools.get();
    partners.backend = std::make_unique<NullBackendClient>();
    const BackendClient* backendGiven = partners.backend.get();

    AppContext context(support.path(), std::move(partners), quiet);

    EXPECT_EQ(&context.aafService(), aafGiven);
    EXPECT_EQ(&context.classifier(), classifierGiven);
    EXPECT_EQ(&context.names(), namesGiven);
    EXPECT_EQ(&context.waveforms(), waveformsGiven);
    EXPECT_EQ(&context.proTools(), proToolsGiven);
    EXPECT_EQ(&context.backend(), backendGiven);
    // The process manager and the session watch ask the context's own Pro Tools service.
    EXPECT_EQ(managedService, proToolsGiven);
    EXPECT_EQ(watchedService, proToolsGiven);
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->started);
    EXPECT_FALSE(context.sessionWatch().value().sessionOpen());

    // Classification runs with the context's engine and classifier.
    const ClassificationServices services = context.classificationServices();
    EXPECT_EQ(services.names, namesGiven);
    EXPECT_EQ(services.classifier, classifierGiven);
    EXPECT_GE(services.processorCount, 1);

    // The notifiers read and write the support folder handed in.
    EXPECT_EQ(context.settings().supportPath(), support.path());
    EXPECT_EQ(context.settings().importSettings().path(),
              support.filePath(QString::fromLatin1(ImportSettingsNotifier::fileName)));
    EXPECT_TRUE(context.project().project.value().isEmpty());
}

TEST(AppContext, PartnersLeftOutAreTheApplicationsOwn) {
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    AppPartners partners;
    partners.sessionWatch = stillSessionWatch;
    AppContext context(support.path(), std::move(partners), quiet);
    // Nothing is started or asked until a screen asks: the application's service is the one
    // on its fixed port.
    EXPECT_EQ(context.aafService().config().port, 5999);
    EXPECT_EQ(context.waveforms().cacheSize(), 0);
    // The backend is the one embedded in the support folder: nothing is opened until it is
    // initialised, then it takes usage events with nobody signed in.
    EXPECT_FALSE(context.backend().hasSession());
    EXPECT_FALSE(QFile::exists(support.filePath(QLatin1String(LocalBackend::databaseFileName))));
    const auto initialised = QCoro::waitFor(context.backend().initialize());
    ASSERT_TRUE(initialised.ok()) << initialised.error().message.toStdString();
    EXPECT_FALSE(context.backend().hasSession());
    Json row = Json::object();
    row["email"] = nullptr;
    row["event_name"] = "aaf_flow";
    row["event_body"] = Json::object();
    const auto inserted = QCoro::waitFor(
        context.backend().insertRow(QStringLiteral("mirel"), QStringLiteral("logs"), row));
    EXPECT_TRUE(inserted.ok());
    EXPECT_TRUE(QFile::exists(support.filePath(QLatin1String(LocalBackend::databaseFileName))));
    EXPECT_EQ(context.auth().value().screen, AuthScreen::loading);
}

// The player is made on first use, once, over the native player on the host channels with the
// output and the clock it was handed; a play there is heard and moves the playhead.
TEST(AppContext, ThePlayerPlaysThroughTheNativePlayerOnTheHostChannels) {
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    const QString wav = support.filePath(QStringLiteral("tone.wav"));
    audiohost::testing::writeWav(
        wav, audiohost::testing::generate(48'000, 1, 48'000,
                                          audiohost::testing::sine(48'000, 440, 0.5)));
    AppPartners partners;
    partners.sessionWatch = stillSessionWatch;
    partners.playbackClock = std::make_unique<VirtualClock>();
    audiohost::SilentOutput* silent = nullptr;
    partners.audioOutput = [&silent](audiohost::NativeAudioPlayer& native) {
        auto output = std::make_unique<audiohost::SilentOutput>(native.mixer());
        silent = output.get();
        native.setOutput(std::move(output));
    };
    AppContext context(support.path(), std::move(partners), quiet);

    PlayerNotifier& player = context.player();
    EXPECT_EQ(&context.player(), &player);
    ASSERT_NE(silent, nullptr);
    auto clip = std::make_shared<Clip>(wav, QStringLiteral("tone"), 48'000, MediaType::audio, 1);
    const Project project(
        ProjectFields{.clips = {{clip->id(), clip}},
                      .tracks = {Track(QStringLiteral("Dialog"), Category::speech, MediaType::audio,
                                       1, TrackOptions{.clips = {PlacedClip{clip->id(), 0}}})},
                      .durationSamples = 48'000});
    QCoro::waitFor(player.play(std::nullopt, project));
    EXPECT_TRUE(player.value().isPlaying);
    EXPECT_EQ(context.nativePlayer().liveVoices(), 1u);
    const std::vector<float> frames = silent->render(4'800);
    context.nativePlayer().deliverEvents();
    EXPECT_GT(*std::ranges::max_element(frames), 0.3f); // 0.5 panned to the centre
    EXPECT_GT(player.value().playheadSample, 0);
}

} // namespace
} // namespace mirelo
