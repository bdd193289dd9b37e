// A real AAF's project played from the keyboard on the timeline screen: the real weaver extracts
// its audio, the screen's keyboard handler drives the real player, and the native player renders
// through the silent output in virtual time, the playhead line following the rendered frames.
#include "real_weaver.h"
#include "timeline_screen_support.h"

#include "core/support/json_fields.h"
#include "io/session_description_parser.h"
#include "services/playback/player_notifier.h"
#include "ui/timeline/timeline_keys.h"
#include "ui/timeline/timeline_layers.h"

#include <QCoroTask>
#include <QTest>

#include <cmath>

namespace mirelo {
namespace {

#if defined(WEAVER_EXE)
class KeyboardPlaybackOfARealFixture : public testing_support::RealWeaver {
protected:
    void SetUp() override {
        // The service writes extracted audio under the temporary folder; this run's own.
        setEnv("TMPDIR", scratch.path().toUtf8());
        RealWeaver::SetUp();
    }

    QTemporaryDir scratch;
};

TEST_F(KeyboardPlaybackOfARealFixture, SpaceEnterAndArrowsPlayWithThePlayheadFollowing) {
    const auto text =
        QCoro::waitFor(service->fetchAafExtract(fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf")));
    if (!text) {
        if (lines.join('\n').contains(QStringLiteral(" 404")))
            GTEST_SKIP() << "this weaver has no extraction route yet";
        FAIL() << said();
    }
    const Json description = Json::parse(text->toStdString(), nullptr, false);
    ASSERT_FALSE(description.is_discarded());
    const Result<Project> project = parseExtractedAAFData(description, [](const QString&) {});
    ASSERT_TRUE(project) << project.error().toStdString();
    const int rate = project->sampleRate();
    // The fixture's one clip lies well into its timeline, after its start timecode.
    const auto audio = std::ranges::find_if(project->tracks(), [](const Track& track) {
        return track.mediaType() == MediaType::audio && !track.clips().isEmpty();
    });
    ASSERT_NE(audio, project->tracks().end());
    const Samples clipStart = audio->clips().front().timelineStartSamples;
    const Samples clipLength = project->getDurationSamplesClipById(audio->clips().front().clipId);
    ASSERT_GT(clipStart, rate);
    ASSERT_GT(clipLength, rate / 2);

    testing_support::ManualAnimationDriver driver;
    driver.install();
    QTemporaryDir support;
    AppPartners partners = testing_support::quietPartners();
    auto clock = std::make_unique<VirtualClock>();
    VirtualClock& virtualClock = *clock;
    partners.playbackClock = std::move(clock);
    audiohost::SilentOutput* silent = nullptr;
    partners.audioOutput = [&silent](audiohost::NativeAudioPlayer& native) {
        auto output = std::make_unique<audiohost::SilentOutput>(native.mixer());
        silent = output.get();
        native.setOutput(std::move(output));
    };
    AppContext context(support.path(), std::move(partners), [](const QString&) {});
    {
        VisualizerOptions options;
        options.animationClock = [&driver] { return driver.now(); };
        Visualizer screen(context, std::move(options));
        screen.resize(1400, 820);
        screen.show();
        context.project().project.update({*project, std::nullopt}, MovementLog::clear);
        testing_support::settle();
        ASSERT_NE(screen.keyHandler(), nullptr);
        ASSERT_NE(silent, nullptr);
        auto* playhead = screen.findChild<PlayheadLayer*>();
        ASSERT_NE(playhead, nullptr);
        PlayerNotifier& player = context.player();
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(&screen, key);
            testing_support::settle();
        };
        // Renders in steps of a millisecond, hands the native player's reports over and lets the
        // player's timers fire, as a device would.
        float peak = 0;
        const auto play = [&](std::chrono::milliseconds time) {
            const std::chrono::microseconds step(1000);
            const std::int64_t framesPerStep = context.nativePlayer().mixer().sampleRate() / 1000;
            for (std::chrono::microseconds left = time; left.count() > 0; left -= step) {
                for (const float frame : silent->render(framesPerStep))
                    peak = std::max(peak, std::abs(frame));
                context.nativePlayer().deliverEvents();
                virtualClock.advance(step);
            }
            testing_support::settle();
        };

        press(Qt::Key_Right);
        EXPECT_EQ(player.value().playheadSample, rate);
        press(Qt::Key_Return);
        EXPECT_EQ(player.value().playheadSample, 0);
        EXPECT_FALSE(player.value().isPlaying);

        // Up selects the first track; Tab goes to its next clip.
        context.visualizer().clearProjectScopedSelection();
        press(Qt::Key_Up);
        ASSERT_EQ(context.visualizer().value().selectedTrackId(), project->tracks().first().id());
        context.visualizer().setSelectedTrackId(audio->id());
        press(Qt::Key_Tab);
        ASSERT_EQ(player.value().playheadSample, clipStart);

        press(Qt::Key_Space);
        ASSERT_TRUE(player.value().isPlaying);
        // Position reports come every 30 ms of rendered audio: the playhead never runs ahead of
        // the frames and never lags by more than a report; the line is drawn where it stands.
        const Samples lag = rate * 40 / 1000;
        const std::chrono::milliseconds stride(50);
        for (int i = 1; Samples(i) * stride.count() * rate / 1000 < clipLength; ++i) {
            play(stride);
            const Samples rendered = clipStart + Samples(i) * stride.count() * rate / 1000;
            EXPECT_LE(player.value().playheadSample, rendered) << i;
            EXPECT_GE(player.value().playheadSample, rendered - lag) << i;
            EXPECT_EQ(playhead->playhead(), player.value().playheadSample) << i;
        }
        EXPECT_GT(peak, 1e-4f) << "the rendered frames were silent";
        press(Qt::Key_Space);
        EXPECT_FALSE(player.value().isPlaying);
        const Samples paused = player.value().playheadSample;
        press(Qt::Key_Left);
        EXPECT_EQ(player.value().playheadSample, std::max<Samples>(0, paused - rate));
        EXPECT_EQ(playhead->playhead(), player.value().playheadSample);
    }
    driver.uninstall();
}
#endif

} // namespace
} // namespace mirelo
