// The timeline stages of classification (reorganisation by category, renaming, sub-category
// normalisation) on generated session descriptions of growing size. The fitted complexity
// shows whether the stages stay close to linear in the number of clips.
#include "classification_sessions.h"
#include "core/classification/subcategory_normalisation.h"
#include "core/classification/timeline_reorganisation.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace mirelo;

void timelineStages(benchmark::State& state) {
    auto decoded = decodeSessionDescription(
        bench_sessions::generatedSession({static_cast<int>(state.range(0)), true}));
    if (!decoded) {
        state.SkipWithError(decoded.error().toStdString().c_str());
        return;
    }
    const SessionDescription& session = *decoded;
    const CategorySettings settings = CategorySettings::defaults();
    const PrintFn quiet = [](const QString&) {};
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SessionDescription copy = session;
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        reorganizeTimeline(copy, quiet);
        renameOriginalTrackWithCategories(copy, quiet);
        normalizeSubcategories(copy, settings, quiet);
        seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        benchmark::DoNotOptimize(copy);
    }
    state.SetComplexityN(state.range(0));
    state.counters["ms_per_1000_clips"] = seconds * 1000.0 /
                                          static_cast<double>(state.iterations()) /
                                          (static_cast<double>(state.range(0)) / 1000.0);
}
BENCHMARK(timelineStages)
    ->RangeMultiplier(2)
    ->Range(1000, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
