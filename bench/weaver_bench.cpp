// Loading the real AAF files into the object store.
//   build/bench/weaver_bench            (AAF_FIXTURES_DIR overrides the folder)
#include "aaf/aaf_reader.hpp"

#include "fixture_files.hpp"

#include <benchmark/benchmark.h>

namespace {

// One iteration opens the whole set of fixtures, so the reported time is for all files together,
// not for one.
void BM_LoadEveryFixture(benchmark::State& state) {
    static const auto files = vellum::testkit::fixture_files();
    if (files.empty()) {
        state.SkipWithError("no AAF fixtures");
        return;
    }
    // Sizes are read ahead of the timed loop, so that these file system calls are not measured.
    std::int64_t bytes = 0;
    for (const auto& f : files)
        bytes += static_cast<std::int64_t>(std::filesystem::file_size(f));
    std::size_t objects = 0;
    for (auto _ : state) {
        for (const auto& path : files) {
            auto file = weaver::aaf::AafFile::open_path(path);
            if (!file) {
                // The return has to follow: SkipWithError only marks the run as failed and does
                // not leave the function.
                state.SkipWithError(file.error().chain().c_str());
                return;
            }
            objects += file->objects().size();
        }
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["files"] = benchmark::Counter(
        static_cast<double>(files.size() * state.iterations()), benchmark::Counter::kIsRate);
    // The sum already covers all iterations; kIsRate divides it by the measured time.
    state.counters["objects"] =
        benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadEveryFixture)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
