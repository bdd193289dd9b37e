// The timeline screen painted offscreen for a generated two-hour project of 200 tracks (a five-
// second clip every ten seconds on each: 144 000 clips), at the smallest and at the largest
// zoom: 100 frames each, each frame after a scroll of the view, reported in milliseconds per
// frame. Only the visible window of rows and clips is painted, so the largest zoom (few clips in
// view) and the smallest (every clip of the visible rows) bound the cost of a frame.
#include "visualizer_screen.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace mirelo;

constexpr int trackCount = 200;
constexpr int minutes = 120;

bench::VisualizerScreen& screen() {
    static bench::VisualizerScreen shared(
        testing_support::generatedProject(trackCount, minutes, QStringLiteral("Two hours")),
        QSize(1600, 1000));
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
