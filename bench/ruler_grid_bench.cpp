// The ruler and the grid painted offscreen at the closest zoom (0.05 pixels per sample: fine
// ticks every 10 ms) and at the widest (the whole timeline in view), for a project of two hours
// and, as the baseline of the same run, one of ten minutes; each frame after a scroll of 7
// pixels, reported in milliseconds per frame. Ticks and lines are drawn for the visible span
// only, so the two lengths cost the same at the same zoom.
#include "core/time/timeline_geometry.h"
#include "ui/timeline/timeline_layers.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

using namespace mirelo;

constexpr int sampleRate = 48000;
constexpr int width = 1400;

void paintRulerAndGrid(benchmark::State& state, int minutes, bool closest) {
    QWidget window;
    window.resize(width, 740);
    auto* ruler = new TimelineRuler(&window, {});
    ruler->setGeometry(0, 0, width, TimelineRuler::bandHeight);
    auto* grid = new TimelineGrid(&window);
    grid->setGeometry(0, TimelineRuler::bandHeight, width, 700);
    const double total = timeline::totalSamples(Samples(minutes) * 60 * sampleRate, sampleRate);
    const double pixelsPerSample = closest ? timeline::maxPixelsPerSample
                                           : timeline::initialPixelsPerSample(width + 220, total);
    TimelineFrame frame{.pixelsPerSample = pixelsPerSample,
                        .scrollOffset = closest ? total * pixelsPerSample / 2 : 0,
                        .viewportWidth = width,
                        .totalSamples = total,
                        .sampleRate = sampleRate,
                        .fps = 25,
                        .timecodeStart = QStringLiteral("01:00:00:00")};
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.scrollOffset += closest ? 7 : 0;
        ruler->setFrame(frame);
        grid->setFrame(frame);
        QPainter painter(&image);
        window.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["pixelsPerSecond"] = pixelsPerSample * sampleRate;
}

void BM_RulerGridClosest_TwoHours(benchmark::State& state) {
    paintRulerAndGrid(state, 120, true);
}
void BM_RulerGridClosest_TenMinutes(benchmark::State& state) {
    paintRulerAndGrid(state, 10, true);
}
void BM_RulerGridWidest_TwoHours(benchmark::State& state) {
    paintRulerAndGrid(state, 120, false);
}
void BM_RulerGridWidest_TenMinutes(benchmark::State& state) {
    paintRulerAndGrid(state, 10, false);
}

BENCHMARK(BM_RulerGridClosest_TenMinutes)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulerGridClosest_TwoHours)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulerGridWidest_TenMinutes)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulerGridWidest_TwoHours)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
