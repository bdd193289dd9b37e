// Parsing a session text of 200 tracks of 200 clips each: with the existence checks of the
// clips' files on the real file system (half the files present in a temporary folder, so
// both the found and the first-candidate ends run), and with the checks stubbed out (the
// baseline). The closing summary gives the check's share, measured in the same run.

#include "session_text_parser.h"

#include "common/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr int kTracks = 200;
constexpr int kClipsPerTrack = 200;

// Both benchmarks share this input: the session text and, on disk, the audio files that its paths
// refer to. The directory member must outlive any parse that checks those files.
struct Session {
    common::TempDir dir{"session-text-bench"};
    std::string text;
    std::string sessionPath;

    Session() {
        namespace fs = std::filesystem;
        const fs::path audio = dir.path() / "Film" / "Audio Files";
        fs::create_directories(audio);
        sessionPath = (dir.path() / "Film" / "Film.ptx").string();
        std::string hfs = "Macintosh HD";
        // Turns the POSIX path into a colon-separated one under a volume name. Taking
        // relative_path() drops the root, so /tmp/x/Film/Audio Files becomes Macintosh
        // HD:tmp:x:Film:Audio Files: with the closing colon added after the loop.
        for (const auto& part : audio.relative_path())
            hfs += ":" + part.string();
        hfs += ":";
        std::string files, clips, tracks;
        // One pass fills three strings, because the text lists all files first, then all clips,
        // then the tracks. The clip name links a track row to its clip row, and the file name
        // links that to the file list.
        for (int t = 0; t < kTracks; ++t) {
            tracks += "\n\n\nTRACK NAME:\tTrack " + std::to_string(t) +
                      "\nCOMMENTS:\t\nUSER DELAY:\t0 Samples\nSTATE:\t\n"
                      "CHANNEL \tEVENT   \tCLIP NAME   \tSTART TIME    \tEND TIME      "
                      "\tDURATION      \tTIMESTAMP         \tSTATE\n";
            for (int c = 0; c < kClipsPerTrack; ++c) {
                const std::string name = "Clip " + std::to_string(t) + "-" + std::to_string(c);
                const std::string file = name + ".wav";
                files += file + "\t" + hfs + "\n";
                clips += name + "\t" + file + "\n";
                // Clips start 48000 samples apart and last 24000, so they never overlap: clip 3
                // runs from 144000 to 168000.
                const long start = 48000L * c;
                tracks += "1\t" + std::to_string(c + 1) + "\t" + name + "\t" +
                          std::to_string(start) + "\t" + std::to_string(start + 24000) +
                          "\t24000\t0\tUnmuted\n";
                // Even-numbered clips get a file, 100 per track and 20000 of 40000 in all. One
                // byte is enough for an existence check.
                if (c % 2 == 0)
                    std::ofstream(audio / file) << "x";
            }
        }
        text = "SESSION NAME:\tFilm\nSAMPLE RATE:\t48000.000000\n\n\n"
               "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\n" +
               files +
               "\n\n\nO N L I N E  C L I P S  I N  S E S S I O N\nCLIP NAME\tSource File\n" +
               clips + tracks;
    }
};

Session& session() {
    // Built on the first call, before the timed loop, so neither benchmark measures the file
    // creation.
    static Session s;
    return s;
}

void BM_ParseWithExistenceChecks(benchmark::State& state) {
    Session& s = session();
    for (auto _ : state) {
        auto info = mirelo::SessionParser::parse(s.text, s.sessionPath);
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(state.iterations() * kTracks * kClipsPerTrack);
}
BENCHMARK(BM_ParseWithExistenceChecks)->Unit(benchmark::kMillisecond);

void BM_ParseChecksStubbed(benchmark::State& state) {
    Session& s = session();
    mirelo::SessionParser::Options options;
    // Every path counts as missing, so this run also takes the not-found branch for the clips
    // whose files exist.
    options.exists = [](const std::string&) { return false; };
    for (auto _ : state) {
        auto info = mirelo::SessionParser::parse(s.text, s.sessionPath, options);
        benchmark::DoNotOptimize(info);
    }
    // An item is one clip, 40000 per iteration.
    state.SetItemsProcessed(state.iterations() * kTracks * kClipsPerTrack);
}
BENCHMARK(BM_ParseChecksStubbed)->Unit(benchmark::kMillisecond);

// Prints the usual console table and keeps each benchmark's time for the closing comparison.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred)
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A benchmark that was filtered out or failed has no entry, so operator[] yields 0 and the
        // summary is skipped. The times are in each benchmark's own unit, so both must stay
        // registered in milliseconds for the labels to hold.
        const double with = times_["BM_ParseWithExistenceChecks"];
        const double without = times_["BM_ParseChecksStubbed"];
        if (with > 0 && without > 0) {
            std::printf("\nSummary (same run, %d tracks x %d clips)\n", kTracks, kClipsPerTrack);
            std::printf("%-44s %10.3f ms\n", "parse, existence checks stubbed", without);
            std::printf("%-44s %10.3f ms\n", "parse, existence checks on the file system", with);
            std::printf("%-44s %10.3f\n", "with checks / stubbed", with / without);
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left is a mistake and ends
    // the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
