// The track rows of the timeline painted offscreen: 20 rows of 1 000 clips each (a five-second
// clip every 7.2 seconds over two hours), every clip with 250 peaks of waveform. Each frame
// scrolls the view and renders the rows; reported in milliseconds per frame, with the clip
// views built per frame (a row builds the clips of its visible window, half a second wider on
// each side, and reuses that list while the window moves less than a quarter second).
//   ScrollAcross: a minute in view, jumping 72 s per frame: every frame builds every row's list.
//   ScrollSmoothly: a minute in view, 4 pixels per frame: most frames reuse the lists.
//   WholeProjectInView: two hours in view, 4 pixels per frame: 20 000 clips painted per frame.
#include "ui/timeline/track_row.h"
#include "ui/timeline/track_rows_view.h"
#include "visualizer_screen.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace mirelo;

constexpr int trackCount = 20;
constexpr int clipsPerTrack = 1000;
constexpr Samples rate = 48000;
constexpr Samples twoHours = 2 * 3600 * rate;

Project project() {
    ProjectFields fields;
    fields.name = QStringLiteral("Two hours with waveforms");
    const Samples spacing = twoHours / clipsPerTrack;
    for (int t = 0; t < trackCount; ++t) {
        TrackOptions options;
        for (int c = 0; c < clipsPerTrack; ++c) {
            QList<double> peaks;
            for (int i = 0; i < 250; ++i)
                peaks.append(0.1 + 0.8 * std::abs(std::sin((i + c + t) / 7.0)));
            auto clip = std::make_shared<Clip>(
                QStringLiteral("/audio/%1-%2.wav").arg(t).arg(c),
                QStringLiteral("Clip %1-%2").arg(t).arg(c), 5 * rate, MediaType::audio, 1,
                ClipOptions{.customWaveform = std::move(peaks), .scene = "1", .take = "1"});
            options.clips.append(PlacedClip{clip->id(), Samples(c) * spacing});
            fields.clips.insert(clip->id(), clip);
        }
        fields.tracks.append(Track(QStringLiteral("Track %1").arg(t + 1),
                                   t % 2 ? Category::sfx : Category::speech, MediaType::audio, 1,
                                   std::move(options)));
    }
    fields.durationSamples = twoHours;
    return Project(std::move(fields));
}

struct Screen : bench::VisualizerScreen {
    Screen() : VisualizerScreen(project(), QSize(1600, 1300)) {
        // Every row in view.
        context->visualizer().setZoomY(0.7, true);
        settle();
    }
    std::vector<TrackRow*> rows() const {
        std::vector<TrackRow*> shown;
        TrackRowsView& list = screen->rows();
        for (qsizetype i = 0; i < screen->displayItems().size(); ++i) {
            if (TrackRow* row = list.trackRow(i); row && row->isVisible())
                shown.push_back(row);
        }
        return shown;
    }
    // Zooms until `seconds` fill the viewport, or as near as the zoom steps come.
    void showSeconds(double seconds) {
        const double wanted = screen->viewportWidth() / (seconds * double(rate));
        for (int i = 0; i < 100 && screen->pixelsPerSample() < wanted / 1.3; ++i)
            screen->zoomIn();
        for (int i = 0; i < 100 && screen->pixelsPerSample() > wanted * 1.3; ++i)
            screen->zoomOut();
        settle();
    }
};

Screen& screen() {
    static Screen shared;
    return shared;
}

void paintFrames(benchmark::State& state, double secondsInView, double pixelsPerFrame,
                 double samplesPerFrame) {
    Screen& shared = screen();
    shared.showSeconds(secondsInView);
    Visualizer& view = *shared.screen;
    TrackRowsView& list = view.rows();
    const auto rows = shared.rows();
    const auto counts = [&rows] {
        std::pair<qsizetype, qsizetype> built{0, 0};
        for (const TrackRow* row : rows) {
            built.first += row->clipListsBuilt();
            built.second += row->clipsBuilt();
        }
        return built;
    };
    QImage frame(list.size(), QImage::Format_ARGB32_Premultiplied);
    double offset = 0;
    view.horizontalScroller().jumpTo(offset);
    const auto before = counts();
    for (auto _ : state) {
        offset += pixelsPerFrame + samplesPerFrame * view.pixelsPerSample();
        if (offset > view.horizontalScroller().maxExtent())
            offset = 0;
        view.horizontalScroller().jumpTo(offset);
        QPainter painter(&frame);
        list.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    const auto after = counts();
    const double frames = double(state.iterations());
    state.counters["rows"] = double(rows.size());
    state.counters["listsBuiltPerFrame"] = double(after.first - before.first) / frames;
    state.counters["clipsBuiltPerFrame"] = double(after.second - before.second) / frames;
    state.counters["secondsInView"] = view.viewportWidth() / view.pixelsPerSample() / rate;
}

void BM_ScrollAcross(benchmark::State& state) {
    paintFrames(state, 60, 0, 72.0 * rate);
}
void BM_ScrollSmoothly(benchmark::State& state) {
    paintFrames(state, 60, 4, 0);
}
void BM_WholeProjectInView(benchmark::State& state) {
    paintFrames(state, 8000, 4, 0);
}

BENCHMARK(BM_ScrollAcross)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollSmoothly)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeProjectInView)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
