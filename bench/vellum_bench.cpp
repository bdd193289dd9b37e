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

// Runs `visit` on every fixture, opened, for every iteration; false after a failure.
template <class Visit>
bool for_each_open_fixture(benchmark::State& state, Visit visit) {
    const auto& files = fixture_files();
    if (files.empty()) {
        state.SkipWithError("no AAF fixtures");
        return false;
    }
    for (auto _ : state) {
        for (const auto& path : files) {
            auto file = vellum::CompoundFile::open_path(path);
            if (!file) {
                state.SkipWithError(file.error().message().c_str());
                return false;
            }
            visit(*file);
        }
    }
    state.counters["files"] = benchmark::Counter(static_cast<double>(files.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate);
    return true;
}

void BM_OpenAndWalkEveryFixture(benchmark::State& state) {
    std::size_t entries = 0;
    const bool ok = for_each_open_fixture(state, [&](vellum::CompoundFile& file) {
        auto walk = file.walk();
        while (auto e = walk.next()) {
            benchmark::DoNotOptimize(e->path.data());
            ++entries;
        }
    });
    if (ok)
        state.counters["entries"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenAndWalkEveryFixture)->Unit(benchmark::kMillisecond);

void BM_ReadEveryStreamOfEveryFixture(benchmark::State& state) {
    std::int64_t bytes = 0;
    std::vector<std::uint8_t> buf(1 << 16);
    const bool ok = for_each_open_fixture(state, [&](vellum::CompoundFile& file) {
        auto walk = file.walk();
        while (auto e = walk.next()) {
            if (e->type != vellum::ObjectType::stream)
                continue;
            auto s = file.open_stream(e->path);
            if (!s)
                continue;
            while (true) {
                auto n = s->read(buf);
                if (!n || *n == 0)
                    break;
                bytes += static_cast<std::int64_t>(*n);
            }
        }
    });
    if (ok)
        state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadEveryStreamOfEveryFixture)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
