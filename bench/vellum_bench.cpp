// Compound-file reading and writing, each beside a plain baseline measured in the same run.
//   build/bench/vellum_bench            (AAF_FIXTURES_DIR overrides the folder; big files
//                                        go to TMPDIR, /tmp by default, and are removed)
//
// Fixture benchmarks: open every real AAF file, open and walk it; read every stream of every file,
// with and without the entries' paths. Each iteration also reads the same files whole with a
// plain read() loop (64 KiB pieces, as the streams are read): `per_plain` is the benchmark's
// time over that loop's.
// Stream benchmarks: write one stream of 64 MiB, 512 MiB or 2 GiB through vellum and read it
// back; the counters give MB/s beside `cp` of a file of the same size and a plain read() loop.
#include "cfb_builder.hpp"
#include "fixture_files.hpp"
#include "read_streams.hpp"

#include "common/temp_dir.hpp"

#include "vellum/compound_file.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<fs::path>& fixture_files() {
    static const std::vector<fs::path> files = vellum::testkit::fixture_files();
    return files;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads a whole file with read() in 64 KiB pieces; returns the byte count.
std::int64_t plain_read(const fs::path& path, std::vector<std::uint8_t>& buf) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::int64_t total = 0;
    while (true) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

// Runs `visit` on every fixture, opened, for every iteration; false after a failure. Each
// iteration then reads the same files whole with plain read() calls through a buffer of the
// same size as the benchmarks' (untimed, both warm in the page cache), so that `per_plain`
// sets the time beside its floor measured alongside it.
template <class Visit> bool for_each_open_fixture(benchmark::State& state, Visit visit) {
    const auto& files = fixture_files();
    if (files.empty()) {
        state.SkipWithError("no AAF fixtures");
        return false;
    }
    std::vector<std::uint8_t> plain_buf(1 << 16);
    double vellum_s = 0, plain_s = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& path : files) {
            auto file = vellum::CompoundFile::open_path(path);
            if (!file) {
                state.SkipWithError(file.error().message().c_str());
                return false;
            }
            visit(*file);
        }
        vellum_s += seconds_since(start);
        state.PauseTiming();
        const auto plain_start = Clock::now();
        for (const auto& path : files)
            benchmark::DoNotOptimize(plain_read(path, plain_buf));
        plain_s += seconds_since(plain_start);
        state.ResumeTiming();
    }
    state.counters["files"] = benchmark::Counter(
        static_cast<double>(files.size() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["per_plain"] = vellum_s / plain_s;
    return true;
}

// Opening alone: reading the file and checking its tables and directory, the part of the
// benchmarks below that every reader pays whatever it reads.
void BM_OpenEveryFixture(benchmark::State& state) {
    for_each_open_fixture(
        state, [](vellum::CompoundFile& file) { benchmark::DoNotOptimize(file.sector_size()); });
}
BENCHMARK(BM_OpenEveryFixture)->Unit(benchmark::kMillisecond);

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
        state.counters["entries"] =
            benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenAndWalkEveryFixture)->Unit(benchmark::kMillisecond);

void BM_ReadEveryStreamOfEveryFixture(benchmark::State& state) {
    std::uint64_t bytes = 0;
    std::vector<std::uint8_t> buf(1 << 16);
    const bool ok = for_each_open_fixture(state, [&](vellum::CompoundFile& file) {
        bytes += vellum::testkit::read_every_stream(file, buf);
    });
    if (ok)
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadEveryStreamOfEveryFixture)->Unit(benchmark::kMillisecond);

// The same with every entry's name and path built, as a reader that finds objects by path
// (weaver's) walks.
void BM_ReadEveryStreamWithPaths(benchmark::State& state) {
    std::uint64_t bytes = 0;
    std::vector<std::uint8_t> buf(1 << 16);
    std::size_t path_bytes = 0;
    const bool ok = for_each_open_fixture(state, [&](vellum::CompoundFile& file) {
        bytes += vellum::testkit::read_every_stream(
            file, buf, [&](const vellum::EntryInfo& e) { path_bytes += e.path.size(); });
    });
    benchmark::DoNotOptimize(path_bytes);
    if (ok)
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadEveryStreamWithPaths)->Unit(benchmark::kMillisecond);

// The baseline of the benchmark above: every fixture read whole with plain read() calls.
void BM_PlainReadEveryFixture(benchmark::State& state) {
    const auto& files = fixture_files();
    if (files.empty()) {
        state.SkipWithError("no AAF fixtures");
        return;
    }
    std::vector<std::uint8_t> buf(1 << 16);
    std::int64_t bytes = 0;
    for (auto _ : state)
        for (const auto& path : files)
            bytes += plain_read(path, buf);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainReadEveryFixture)->Unit(benchmark::kMillisecond);

// Writes a compound file with one stream of `size` bytes through vellum; seconds or < 0.
double write_stream_file(const fs::path& path, std::uint32_t sector_size, std::uint64_t size,
                         const std::vector<std::uint8_t>& chunk, std::string& error) {
    const auto empty =
        vellum::testkit::build_cfb({vellum::testkit::Node::stream(u"data", {})}, {sector_size});
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(empty.bytes.data()),
                  static_cast<std::streamsize>(empty.bytes.size()));
    }
    const auto start = Clock::now();
    auto file = vellum::CompoundFile::open_rw(path);
    if (!file) {
        error = file.error().message();
        return -1;
    }
    auto s = file->open_stream("/data");
    if (!s) {
        error = s.error().message();
        return -1;
    }
    for (std::uint64_t done = 0; done < size; done += chunk.size()) {
        if (auto r = s->write_all(chunk); !r) {
            error = r.error().message();
            return -1;
        }
    }
    if (auto r = s->flush(); !r) {
        error = r.error().message();
        return -1;
    }
    return seconds_since(start);
}

// Reads the stream back in 1 MiB pieces; seconds or < 0.
double read_stream_file(const fs::path& path, std::uint64_t size, std::vector<std::uint8_t>& buf) {
    const auto start = Clock::now();
    auto file = vellum::CompoundFile::open_path(path);
    if (!file)
        return -1;
    auto s = file->open_stream("/data");
    if (!s)
        return -1;
    std::uint64_t total = 0;
    while (true) {
        auto n = s->read(buf);
        if (!n)
            return -1;
        if (*n == 0)
            break;
        total += *n;
    }
    return total == size ? seconds_since(start) : -1;
}

// A plain file of `size` bytes, the source of the `cp` baseline.
bool write_plain_file(const fs::path& path, std::uint64_t size,
                      const std::vector<std::uint8_t>& chunk) {
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < size; done += chunk.size())
        out.write(reinterpret_cast<const char*>(chunk.data()),
                  static_cast<std::streamsize>(chunk.size()));
    return static_cast<bool>(out);
}

// Args: stream size in MiB, sector size. Manual time is vellum's write; the counters put
// every speed beside its baseline.
void BM_WriteAndReadStream(benchmark::State& state) {
    const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
    const auto sector_size = static_cast<std::uint32_t>(state.range(1));
    std::optional<common::TempDir> scratch;
    try {
        scratch.emplace("vellum-bench");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<std::uint8_t> chunk = vellum::testkit::pattern_bytes(1 << 20, 7);
    std::vector<std::uint8_t> buf(1 << 20);
    const fs::path cfb = scratch->path() / "stream.cfb";
    const fs::path plain = scratch->path() / "plain.bin";
    const fs::path copy = scratch->path() / "copy.bin";
    if (!write_plain_file(plain, size, chunk)) {
        state.SkipWithError("cannot write the baseline file");
        return;
    }
    double write_s = 0, read_s = 0, cp_s = 0, plain_read_s = 0;
    for (auto _ : state) {
        fs::remove(cfb);
        fs::remove(copy);
        std::string error;
        // Each timed write starts with no dirty pages of the others waiting for the disk.
        ::sync();
        const double w = write_stream_file(cfb, sector_size, size, chunk, error);
        if (w < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double r = read_stream_file(cfb, size, buf);
        if (r < 0) {
            state.SkipWithError("reading the stream back failed");
            return;
        }
        ::sync();
        const auto cp_start = Clock::now();
        const std::string cmd = "cp '" + plain.string() + "' '" + copy.string() + "'";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        const double c = seconds_since(cp_start);
        const auto read_start = Clock::now();
        if (plain_read(copy, buf) != static_cast<std::int64_t>(size)) {
            state.SkipWithError("plain read failed");
            return;
        }
        const double p = seconds_since(read_start);
        state.SetIterationTime(w);
        write_s += w;
        read_s += r;
        cp_s += c;
        plain_read_s += p;
    }
    const double mb = static_cast<double>(size) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["write_MBps"] = mb / write_s;
    state.counters["cp_MBps"] = mb / cp_s;
    state.counters["write_per_cp"] = cp_s / write_s;
    state.counters["read_MBps"] = mb / read_s;
    state.counters["plain_read_MBps"] = mb / plain_read_s;
}
BENCHMARK(BM_WriteAndReadStream)
    ->Args({64, 512})
    ->Args({64, 4096})
    ->Args({512, 4096})
    ->Args({2048, 4096})
    ->Iterations(3) // the disk is shared: a single run says little
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
