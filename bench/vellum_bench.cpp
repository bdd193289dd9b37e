// Opening, walking and reading the real AAF files with vellum.
//   build/bench/vellum_bench            (AAF_FIXTURES_DIR overrides the folder)
#include "fixture_files.hpp"

#include "vellum/compound_file.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::vector<fs::path>& fixture_files() {
    static const std::vector<fs::path> files = vellum::testkit::fixture_files();
    return files;
}

void BM_OpenAndWalkEveryFixture(benchmark::State& state) {
    const auto& files = fixture_files();
    if (files.empty()) {
        state.SkipWithError("no AAF fixtures");
        return;
    }
    std::size_t entries = 0;
    for (auto _ : state) {
        for (const auto& path : files) {
            auto file = vellum::CompoundFile::open_path(path);
            if (!file) {
                state.SkipWithError(file.error().message().c_str());
                return;
            }
            auto walk = file->walk();
            while (auto e = walk.next()) {
                benchmark::DoNotOptimize(e->path.data());
                ++entries;
            }
        }
    }
    state.counters["files"] = benchmark::Counter(static_cast<double>(files.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate);
    state.counters["entries"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenAndWalkEveryFixture)->Unit(benchmark::kMillisecond);

void BM_ReadEveryStreamOfEveryFixture(benchmark::State& state) {
    const auto& files = fixture_files();
    if (files.empty()) {
        state.SkipWithError("no AAF fixtures");
        return;
    }
    std::int64_t bytes = 0;
    std::vector<std::uint8_t> buf(1 << 16);
    for (auto _ : state) {
        for (const auto& path : files) {
            auto file = vellum::CompoundFile::open_path(path);
            if (!file) {
                state.SkipWithError(file.error().message().c_str());
                return;
            }
            auto walk = file->walk();
            while (auto e = walk.next()) {
                if (e->type != vellum::ObjectType::stream)
                    continue;
                auto s = file->open_stream(e->path);
                if (!s)
                    continue;
                while (true) {
                    auto n = s->read(buf);
                    if (!n || *n == 0)
                        break;
                    bytes += static_cast<std::int64_t>(*n);
                }
            }
        }
    }
    state.SetBytesProcessed(bytes);
    state.counters["files"] = benchmark::Counter(static_cast<double>(files.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEveryStreamOfEveryFixture)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
