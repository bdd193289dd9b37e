// The timeline screen painted offscreen for a generated two-hour project of 200 tracks (a five-
// second clip every ten seconds on each: 144 000 clips), at the smallest and at the largest
// zoom: 100 frames each, each frame after a scroll of the view, reported in milliseconds per
// frame. Only the visible window of rows and clips is painted, so the largest zoom (few clips in
// view) and the smallest (every clip of the visible rows) bound the cost of a frame.
#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"
#include "ui/app/app_context.h"
#include "ui/timeline/visualizer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace mirelo;

constexpr int trackCount = 200;
constexpr int minutes = 120;
constexpr Samples rate = 48000;

Project generatedProject() {
    ProjectFields fields;
    fields.name = QStringLiteral("Two hours");
    static constexpr Category categories[] = {Category::speech, Category::sfx, Category::music,
                                              Category::others};
    for (int t = 0; t < trackCount; ++t) {
        TrackOptions options;
        for (int c = 0; c < minutes * 6; ++c) {
            auto clip = std::make_shared<Clip>(QStringLiteral("/audio/%1-%2.wav").arg(t).arg(c),
                                               QStringLiteral("Clip %1-%2").arg(t).arg(c), 5 * rate,
                                               MediaType::audio, 1);
            options.clips.append(PlacedClip{clip->id(), Samples(c) * 10 * rate});
            fields.clips.insert(clip->id(), clip);
        }
        fields.tracks.append(Track(QStringLiteral("Track %1").arg(t + 1), categories[t % 4],
                                   MediaType::audio, 1, std::move(options)));
    }
    fields.durationSamples = Samples(minutes) * 60 * rate;
    return Project(std::move(fields));
}

class QuietPollClock final : public PollClock {
public:
    void start(Tick) override {}
};

struct Screen {
    Screen() {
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
        context = std::make_unique<AppContext>(support.path(), std::move(partners),
                                               [](const QString&) {});
        screen = std::make_unique<Visualizer>(*context, VisualizerOptions{});
        screen->resize(1600, 1000);
        screen->show();
        context->project().project.update({generatedProject(), std::nullopt}, MovementLog::clear);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir support;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<Visualizer> screen;
};

Screen& screen() {
    static Screen shared;
    return shared;
}

void paintFrames(benchmark::State& state, bool largestZoom) {
    Visualizer& view = *screen().screen;
    // From the opening zoom out to the lower bound, or in to 0.05 px per sample.
    for (int i = 0; i < 80; ++i)
        largestZoom ? view.zoomIn() : view.zoomOut();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    double offset = view.horizontalScroller().maxExtent() / 3;
    for (auto _ : state) {
        offset += 7;
        view.horizontalScroller().jumpTo(offset);
        QPainter painter(&frame);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["pixelsPerSample"] = view.pixelsPerSample();
}

void BM_PaintSmallestZoom(benchmark::State& state) {
    paintFrames(state, false);
}
void BM_PaintLargestZoom(benchmark::State& state) {
    paintFrames(state, true);
}

BENCHMARK(BM_PaintSmallestZoom)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLargestZoom)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
