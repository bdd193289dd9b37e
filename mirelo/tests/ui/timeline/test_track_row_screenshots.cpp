// The track rows for review, under a virtual X display: a real fixture analysed, classified and
// given its waveforms by the single-AAF workflow with the real partners, and a clip drag in
// progress with its ghosts. Offscreen they are skipped: the screenshots are what they are for.
#include "project_sketch.h"
#include "real_weaver.h"
#include "screenshots.h"
#include "timeline_screen_support.h"

#include "services/host/channel_registry.h"
#include "services/host/waveform_service.h"
#include "services/host/waveform_extractor.h"
#include "services/playback/player_notifier.h"
#include "ui/home/home_workflow.h"
#include "ui/timeline/clip_drag_controller.h"
#include "ui/timeline/track_row.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <limits>

namespace mirelo {
namespace {

using testing_support::settle;

// Asks Qt which platform plugin is running. "xcb" is the X11 one, so a run with the offscreen
// plugin fails this check and the tests skip themselves.
bool onVirtualDisplay() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Collects the rows in display order. An item may have no track row, or one that is not visible,
// and both are passed over, so an index here is not a display item index.
std::vector<TrackRow*> shownRows(TrackRowsView& rows, qsizetype items) {
    std::vector<TrackRow*> shown;
    for (qsizetype i = 0; i < items; ++i) {
        if (TrackRow* row = rows.trackRow(i); row && row->isVisible())
            shown.push_back(row);
    }
    return shown;
}

// One peak above zero is enough. An empty list and the zeros that stand in for a waveform still to
// come both count as having none.
bool hasPeaks(const QList<double>& waveform) {
    return std::any_of(waveform.begin(), waveform.end(), [](double peak) { return peak > 0; });
}

#if defined(WEAVER_EXE)
// Adds temporary directories and waveform extraction to the real service fixture. It is built only
// where the service's executable is configured.
class TrackRowScreenshots : public testing_support::RealWeaver {
protected:
    // The skip returns before the base fixture is set up, so an offscreen run does not start the
    // service, and the test body is not run either.
    void SetUp() override {
        if (!onVirtualDisplay())
            GTEST_SKIP() << "screenshots are taken under a virtual X display";
        // Set before the base fixture so that whatever it starts already sees the temporary cache
        // directory instead of the user's own.
        setEnv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
        RealWeaver::SetUp();
    }

    QTemporaryDir caches;
    QTemporaryDir support;
    // Must be declared before the extractor, which is constructed from it. Members are destroyed
    // in reverse order, so the extractor also goes first.
    host::ChannelRegistry channels;
    host::WaveformExtractor extractor{channels, 2};
};

TEST_F(TrackRowScreenshots, AClassifiedRealFixtureShowsItsClipsWithWaveformsOnEveryRow) {
    // Declared first so that it outlives the screen, whose animation clock reads it by reference.
    testing_support::ManualAnimationDriver driver;
    driver.install();
    // Only the AAF service and the waveforms are replaced by real partners. This has to happen
    // before the partners are moved into the context.
    AppPartners partners = testing_support::quietPartners();
    partners.aafService = std::make_unique<AafServerService>(
        testing_support::realWeaverConfig(service->config().port, lines));
    partners.waveforms = std::make_unique<WaveformService>(channels);
    AppContext context(support.path(), std::move(partners), [](const QString&) {});
    VisualizerOptions options;
    options.animationClock = [&driver] { return driver.now(); };
    Visualizer screen(context, std::move(options));
    screen.resize(1400, 820);
    screen.show();

    HomeWorkflow flow(context, {}, [this](const QString& line) { lines.append(line); });
    // No settling delay, so the workflow goes straight on to classification.
    flow.setClassificationSettle(std::chrono::milliseconds(0));
    QCoro::waitFor(flow.analyzeAAF(fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf")));
    ASSERT_EQ(flow.state().phase, "done") << said();
    ASSERT_TRUE(flow.state().classifiedProject) << said();
    // The waveforms arrive in the background after the project is shown.
    const auto allWaveforms = [&] {
        // Looked up again at each poll, so a project that replaces the shown one while waveforms
        // arrive is noticed. A wholly silent audio clip would keep this false until the timeout.
        const Project* shown = context.project().project.project();
        if (!shown)
            return false;
        for (const auto& clip : shown->clips())
            if (clip->mediaType() == MediaType::audio && !hasPeaks(clip->customWaveform()))
                return false;
        return true;
    };
    // An expectation, not an assertion: after a minute without all waveforms the test fails but
    // still saves its picture.
    EXPECT_TRUE(QTest::qWaitFor(allWaveforms, 60000)) << said();
    // Zoomed in until the first clip spans most of the view, scrolled to just before it.
    const Project& shown = *context.project().project.project();
    // Starts at the largest value so that the first placement found always replaces it. Of clips
    // with equal starts the first one met is kept.
    Samples first = std::numeric_limits<Samples>::max();
    Samples length = 0;
    for (const Track& track : shown.tracks()) {
        for (const PlacedClip& placed : track.clips()) {
            if (placed.timelineStartSamples < first) {
                first = placed.timelineStartSamples;
                length = shown.getDurationSamplesClipById(placed.clipId);
            }
        }
    }
    // Catches a project without placements as well as a clip of no length, which no amount of
    // zooming would bring to 700 pixels.
    ASSERT_GT(length, 0);
    // The limit of 60 steps ends the loop even if zooming in stops changing the scale.
    for (int i = 0; i < 60 && double(length) * screen.pixelsPerSample() < 700; ++i) {
        screen.zoomIn();
        settle();
    }
    // Leaves 60 pixels before the clip, or starts at 0 when the clip is closer than that to the
    // beginning.
    screen.horizontalScroller().jumpTo(
        std::max(0.0, double(first) * screen.pixelsPerSample() - 60));
    settle();

    testing_support::saveForReview(screen, QStringLiteral("timeline-rows-real-fixture"));
    const auto rows = shownRows(screen.rows(), screen.displayItems().size());
    ASSERT_FALSE(rows.empty());
    for (TrackRow* row : rows) {
        SCOPED_TRACE(row->inputs().track.name().toStdString());
        if (row->inputs().track.mediaType() == MediaType::video)
            continue;
        const auto& clips = row->visibleClips();
        ASSERT_FALSE(clips.empty());
        EXPECT_TRUE(std::any_of(clips.begin(), clips.end(), [](const track_row::VisibleClip& c) {
            return hasPeaks(c.look.waveform);
        }));
    }
    driver.uninstall();
}
#endif

// Needs no real service, as it draws a sketched project, so it is built without the executable
// too.
class DragScreenshots : public testing_support::TimelineScreenTest {};

// A clip of a selection of two dragged from "Dialogue 2" over the empty effects track: the
// grabbed clip faded in its row, its copy under the pointer, the active ghosts on the row under
// it and passive ones on the other rows that would take the group; a time selection on Music.
TEST_F(DragScreenshots, AGroupDragInProgress) {
    if (!onVirtualDisplay())
        GTEST_SKIP() << "screenshots are taken under a virtual X display";
    testing_support::ProjectSketch sketch;
    constexpr Samples second = 48000;
    const TrackId dx1 = sketch.track({.name = "Dialogue 1"});
    const TrackId dx2 = sketch.track({.name = "Dialogue 2"});
    const TrackId fx = sketch.track({.name = "Effects", .category = Category::sfx});
    const TrackId music =
        sketch.track({.name = "Music", .channels = 2, .category = Category::music});
    QList<double> peaks;
    // The slower sine varies the height of the faster one. The peaks stay between 0.15 and 0.75,
    // within the range a waveform can show.
    for (int i = 0; i < 400; ++i)
        peaks.append(0.15 + 0.6 * std::abs(std::sin(i / 9.0)) * (0.6 + 0.4 * std::sin(i / 41.0)));
    const ClipOptions take{.customWaveform = peaks, .scene = "12", .take = "3"};
    // The clips repeat every 40 seconds: 5 to 30 on the first track and 20 to 35 on the second,
    // then 45 to 70 and 60 to 75. The third clip of "Dialogue 2" gets no scene or take, so one
    // incomplete clip is in the picture.
    for (int i = 0; i < 6; ++i) {
        sketch.clip(dx1, QStringLiteral("SC12 T%1").arg(i + 1), (5 + 40 * i) * second, 25 * second,
                    1, take);
        sketch.clip(dx2, QStringLiteral("SC12 T%1 boom").arg(i + 1), (20 + 40 * i) * second,
                    15 * second, 1, i == 2 ? ClipOptions{.customWaveform = peaks} : take);
    }
    sketch.clip(music, "Score cue 4", 30 * second, 150 * second, 2, {.customWaveform = peaks});
    open();
    load(sketch.build());
    for (int i = 0; i < 3; ++i)
        view().zoomIn();
    settle();
    view().horizontalScroller().jumpTo(0);
    settle();
    // The starts must match the placements: 20 + 40 * 1 is 60 seconds and 20 + 40 * 2 is 100.
    context->visualizer().replaceClipSelection(
        {{dx2, context->project().project.project()->tracks().at(1).clips().at(1).clipId,
          60 * second},
         {dx2, context->project().project.project()->tracks().at(1).clips().at(2).clipId,
          100 * second}});
    context->visualizer().setSelection(200 * second, 230 * second, music);
    // Clips can be dragged only in move mode, so this comes before the press.
    context->player().setMove(true);
    settle();

    TrackRow* from = nullptr;
    TrackRow* to = nullptr;
    for (TrackRow* row : shownRows(rows(), view().displayItems().size())) {
        if (row->trackId() == dx2)
            from = row;
        if (row->trackId() == fx)
            to = row;
    }
    ASSERT_TRUE(from && to);
    // Turns a timeline sample into a horizontal position inside the row: scaled to pixels, less
    // what is scrolled away.
    const auto x = [&](TrackRow& row, Samples sample) {
        return int(double(sample) * row.inputs().pixelsPerSample - row.scrollOffset());
    };
    // Sent straight to the pressed row, which keeps the pointer through a drag.
    const auto send = [from](QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent event(type, at, from->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(from, &event);
    };
    // 65 seconds lies 5 seconds into the selected clip that runs from 60 to 75.
    send(QEvent::MouseButtonPress, QPoint(x(*from, 65 * second), 20), Qt::LeftButton);
    // Events go to the pressed row, so the point on the effects row is converted through global
    // coordinates into that row's own.
    const QPoint over = from->mapFromGlobal(to->mapToGlobal(QPoint(x(*to, 65 * second), 24)));
    send(QEvent::MouseMove, over - QPoint(0, 10), Qt::NoButton);
    send(QEvent::MouseMove, over, Qt::NoButton);
    settle();
    // The picture is worth saving only if the drag is under way and the effects row accepts the
    // group. It must be taken before the release, which ends the drag.
    ASSERT_TRUE(rows().clipDrags()->isDragging());
    ASSERT_EQ(rows().clipDrags()->hoverRow(), to);
    ASSERT_TRUE(rows().clipDrags()->hoverAccepts());
    testing_support::saveForReview(view(), QStringLiteral("timeline-rows-group-drag"));
    send(QEvent::MouseButtonRelease, over, Qt::LeftButton);
    settle();
}

} // namespace
} // namespace mirelo
