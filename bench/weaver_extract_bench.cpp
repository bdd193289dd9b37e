// Essence extraction throughput beside a plain `cp` of the same bytes, measured in the same run:
// the real AAF files with embedded essence, and a generated long WAV (48 kHz 24-bit mono)
// linked from a real AAF whose locator names it. Each with trimming off and on (the route's
// default, which cuts every file that holds more than its clip).
//   weaver_extract_bench FIXTURES_DIR SCRATCH_DIR [SECONDS_OF_AUDIO]
#include "aaf/parser.hpp"
#include "essence/extract.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Counts regular files directly in `dir`; subfolders are not entered. rfind with position 0 can
// match only at the start of the name, so it serves as a prefix test.
std::uint64_t bytes_under(const fs::path& dir, const std::string& prefix) {
    std::uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().rfind(prefix, 0) == 0)
            total += e.file_size();
    return total;
}

// Best of `runs` timings of `work`, which must leave the same bytes behind each time.
template <class F> double best_of(int runs, F&& work) {
    // Larger than any real timing, so the first successful run replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        // One failed run ends the series with -1, which no timing can give; callers test for a
        // negative result before dividing by it.
        if (!work())
            return -1;
        best = std::min(best, seconds_since(t));
    }
    return best;
}

// The measured time includes starting a shell and the cp process, once per file.
bool run_cp(const fs::path& from, const fs::path& to) {
    const std::string command = "cp -f '" + from.string() + "' '" + to.string() + "'";
    return std::system(command.c_str()) == 0;
}

void write_long_wav(const fs::path& path, std::uint64_t seconds) {
    const std::uint32_t rate = 48000, bits = 24;
    // Three bytes per sample make 144000 bytes a second, so 3600 s give 518400000 bytes. The count
    // is even for any whole number of seconds, so the data chunk needs no padding byte.
    const std::uint64_t data = seconds * rate * 3;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.put(static_cast<char>(v >> (8 * i)));
    };
    out << "RIFF";
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 of them
    // count along with the data.
    le(data + 36, 4);
    out << "WAVEfmt ";
    // The comma operator runs these calls from left to right, which puts the fields in file order:
    // chunk size, PCM format, one channel, sample rate, bytes per second, bytes per frame, bits
    // per sample.
    le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 3, 4), le(3, 2), le(bits, 2);
    out << "data";
    le(data, 4);
    // One block of 1 MiB is written again and again, so memory use does not grow with the length.
    // Its pattern depends on the index alone and is the same on each run.
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (std::uint64_t left = data; left > 0;) {
        // The last write is cut to what is left: 518400000 bytes take 494 full blocks and one of
        // 403456 bytes.
        const auto n = std::min<std::uint64_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// The ratio is extraction time over cp time, so above 1 means slower than cp: 2 s against 1 s
// prints 2.00. Both times must be positive.
void report(const std::string& what, bool trim, std::uint64_t bytes, double extract_s,
            double cp_s) {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-40s trim %-3s %10.1f MB  extract %9.1f MB/s  cp %9.1f MB/s  ratio %5.2f\n",
                what.c_str(), trim ? "on" : "off", mb, mb / extract_s, mb / cp_s, extract_s / cp_s);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FIXTURES_DIR SCRATCH_DIR [SECONDS_OF_AUDIO]\n", argv[0]);
        return 2;
    }
    const fs::path fixtures = fs::path(argv[1]) / "LibAAF/test/aaf";
    const fs::path scratch = argv[2];
    const std::uint64_t seconds = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 3600;
    fs::create_directories(scratch);

    for (const char* name : {"PR_WAV_Internal.aaf", "PR_AIFF_Internal.aaf", "PT_PCM_Internal.aaf",
                             "PR_Clip_length_beyond_EOF.aaf"}) {
        const fs::path aaf = fixtures / name;
        const fs::path out = scratch / (std::string("embedded_") + name);
        const fs::path trimmed_out = scratch / (std::string("trimmed_") + name);
        // Each run starts by removing the previous output, so old files cannot be counted as new
        // ones; the removal is part of the measured time.
        const double extract = best_of(5, [&] {
            fs::remove_all(out);
            return static_cast<bool>(weaver::essence::run_extraction(aaf.string(), out, false));
        });
        const double extract_trimmed = best_of(5, [&] {
            fs::remove_all(trimmed_out);
            return static_cast<bool>(
                weaver::essence::run_extraction(aaf.string(), trimmed_out, true));
        });
        // Taken from the untrimmed output once the timed runs are over; each run replaced the one
        // before, so the files are counted once.
        const std::uint64_t bytes = bytes_under(out, "essence_");
        // The same bytes copied by cp: every written file once more.
        const double cp = best_of(5, [&] {
            // All files are copied onto the same target, so the scratch folder holds one copy at a
            // time. The first failing cp ends the run and makes `cp` negative.
            for (const auto& e : fs::directory_iterator(out))
                if (e.path().filename().string().rfind("essence_", 0) == 0 &&
                    !run_cp(e.path(), scratch / "cp_copy"))
                    return false;
            return true;
        });
        if (extract < 0 || extract_trimmed < 0 || cp < 0) {
            std::fprintf(stderr, "%s: extraction failed\n", name);
            return 1;
        }
        report(name, false, bytes, extract, cp);
        // The trimmed run is rated by the untrimmed byte count and the same cp time, so its line
        // compares directly with the one above.
        report(name, true, bytes, extract_trimmed, cp);
    }

    // The long linked file, under the name the fixture's locator gives.
    const fs::path source_aaf = fixtures / "PT_WAV_External_same_directory.aaf";
    const fs::path long_dir = scratch / "linked";
    fs::create_directories(long_dir);
    const fs::path aaf = long_dir / source_aaf.filename();
    fs::copy_file(source_aaf, aaf, fs::copy_options::overwrite_existing);
    auto parser = weaver::aaf::AafParser::create(aaf.string());
    // The order of the tests matters: front() may be called only once the lists are known to hold
    // something.
    if (!parser || !parser->parse() || parser->tracks.empty() ||
        parser->tracks.front().clips.empty()) {
        std::fprintf(stderr, "cannot read %s\n", aaf.c_str());
        return 1;
    }
    // Only the file name of the locator's path is kept, which places the generated audio beside
    // the copied AAF.
    const fs::path wav =
        long_dir / fs::path(parser->tracks.front().clips.front().media_path).filename();
    write_long_wav(wav, seconds);
    const std::uint64_t bytes = fs::file_size(wav);
    const fs::path out = scratch / "linked_out";
    const double cp = best_of(3, [&] { return run_cp(wav, scratch / "cp_long.wav"); });
    // Removed before the extractions, so that a second copy of the long file does not take up disk
    // space.
    fs::remove(scratch / "cp_long.wav");
    for (const bool trim : {false, true}) {
        const double extract = best_of(3, [&] {
            fs::remove_all(out);
            auto session = weaver::essence::run_extraction(aaf.string(), out, trim);
            // A session that reports clips without essence counts as failed; otherwise a run that
            // did not find the WAV would pass as a very fast one.
            return session && (*session)["extraction_warnings"]["clips_without_essence"] == 0;
        });
        if (extract < 0 || cp < 0) {
            std::fprintf(stderr, "linked extraction failed\n");
            return 1;
        }
        report("linked WAV, " + std::to_string(seconds) + " s 48k/24", trim, bytes, extract, cp);
    }
    return 0;
}
