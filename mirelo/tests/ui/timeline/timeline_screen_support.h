// A timeline screen on a context of its own: the player on the silent output and a virtual
// clock, nothing else started, and Qt's animations on a clock the test advances by hand.
#pragma once

#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"
#include "test_support.h"
#include "ui/app/app_context.h"
#include "ui/timeline/track_rows_view.h"
#include "ui/timeline/visualizer.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo::testing_support {

// The frames of Qt's animations and the scrollers' clock advance together, only when told.
class ManualAnimationDriver : public QAnimationDriver {
public:
    qint64 elapsed() const override { return now_; }
    // The clock the screen's scrollers read.
    qint64 now() const { return now_; }
    void advanceBy(qint64 ms) {
        // Qt registers a started animation on the next turn of the event loop.
        QCoreApplication::processEvents();
        // In frames of 16 ms, as a display would.
        for (qint64 step = 0; step < ms; step += 16) {
            now_ += std::min<qint64>(16, ms - step);
            advance();
            QCoreApplication::processEvents();
        }
    }

private:
    qint64 now_ = 0;
};

// A poll clock that never ticks: the Pro Tools watch stays quiet.
class QuietPollClock final : public PollClock {
public:
    void start(Tick) override {}
};

inline AppPartners quietPartners() {
    AppPartners partners;
    partners.sessionWatch = [](PstlService& service) {
        PtSessionWatchNotifier::Options options;
        options.clock = std::make_unique<QuietPollClock>();
        options.log = [](std::string_view) {};
        return std::make_unique<PtSessionWatchNotifier>(service, std::move(options));
    };
    partners.playbackClock = std::make_unique<VirtualClock>();
    partners.audioOutput = [](audiohost::NativeAudioPlayer& player) {
        player.setOutput(std::make_unique<audiohost::SilentOutput>(player.mixer()));
    };
    return partners;
}

// Lets the steps deferred to after the frame run.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class TimelineScreenTest : public ::testing::Test {
protected:
    static constexpr int windowWidth = 1400;
    static constexpr int windowHeight = 820;

    void SetUp() override {
        driver.install();
        ASSERT_TRUE(support.isValid());
        context =
            std::make_unique<AppContext>(support.path(), quietPartners(), [](const QString&) {});
    }
    void TearDown() override {
        screen.reset();
        context.reset();
        driver.uninstall();
    }

    void open(VisualizerOptions options = {}) {
        options.animationClock = [this] { return driver.now(); };
        screen = std::make_unique<Visualizer>(*context, std::move(options));
        screen->resize(windowWidth, windowHeight);
        screen->show();
        settle();
    }
    void load(Project project) {
        context->project().project.update({std::move(project), std::nullopt}, MovementLog::clear);
        settle();
    }
    Visualizer& view() { return *screen; }
    TrackRowsView& rows() { return screen->rows(); }

    ManualAnimationDriver driver;
    QTemporaryDir support;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<Visualizer> screen;
};

// A project of `tracks` audio tracks with a clip every ten seconds for `minutes`.
inline Project generatedProject(int tracks, int minutes, const QString& name = "Generated",
                                std::function<void(int, TrackOptions&)> adjust = {}) {
    ProjectFields fields;
    fields.name = name;
    const Samples clipLength = 5 * 48000;
    static constexpr Category categories[] = {Category::speech, Category::sfx, Category::music,
                                              Category::others};
    for (int t = 0; t < tracks; ++t) {
        TrackOptions options;
        for (int c = 0; c < minutes * 6; ++c) {
            auto clip = std::make_shared<Clip>(QStringLiteral("/audio/%1-%2.wav").arg(t).arg(c),
                                               QStringLiteral("Clip %1-%2").arg(t).arg(c),
                                               clipLength, MediaType::audio, 1);
            options.clips.append(PlacedClip{clip->id(), Samples(c) * 10 * 48000});
            fields.clips.insert(clip->id(), clip);
        }
        if (adjust)
            adjust(t, options);
        fields.tracks.append(Track(QStringLiteral("Track %1").arg(t + 1),
                                   categories[t % std::size(categories)], MediaType::audio, 1,
                                   std::move(options)));
    }
    fields.durationSamples = Samples(minutes) * 60 * 48000;
    return Project(std::move(fields));
}

} // namespace mirelo::testing_support
