// Waveform peaks for 1 000 clips of 30 s (48 kHz, 24-bit) through the host's waveform
// channel, cold (every clip read) and warm (every clip cached), beside the baseline: a plain
// single-threaded libsndfile read of the same clip ranges, measured in the same run. The
// closing summary gives clips per second, MB/s of file data and the ratios to the baseline.
//
// The audio is 50 files of 30 s written once into a temporary folder; clip i reads file
// i % 50 from a start that is different for every clip, so that every clip has its own key.

#include "services/host/waveform_extractor.h"
#include "services/host/waveform_loader.h"
#include "services/host/waveform_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int clipSeconds = 30;
constexpr int clipCount = 1000;
constexpr int fileCount = 50;
constexpr int bytesPerFrame = 3; // 24-bit mono

struct Corpus {
    QTemporaryDir dir;
    std::vector<QString> files;
    std::vector<std::shared_ptr<mirelo::Clip>> clips;
    std::int64_t bytesPerClip = 0;
};

Corpus& corpus() {
    static Corpus* c = [] {
        auto* made = new Corpus;
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.2f);
        std::vector<float> samples(std::size_t(rate) * clipSeconds);
        for (int f = 0; f < fileCount; ++f) {
            const QString path = made->dir.filePath(QStringLiteral("take%1.wav").arg(f));
            SF_INFO info{};
            info.samplerate = rate;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
            SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
            if (!file) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                std::exit(1);
            }
            for (float& s : samples)
                s = std::clamp(noise(random), -1.0f, 1.0f);
            sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
            sf_close(file);
            made->files.push_back(path);
        }
        for (int i = 0; i < clipCount; ++i) {
            mirelo::ClipOptions options;
            // A different start per clip: its own key, and nearly the whole file to read.
            options.sourceInSamples = i / fileCount;
            made->clips.push_back(std::make_shared<mirelo::Clip>(
                made->files[std::size_t(i % fileCount)], QStringLiteral("clip"),
                mirelo::Samples{rate} * clipSeconds, mirelo::MediaType::audio, 1, options));
        }
        made->bytesPerClip = std::int64_t{rate} * clipSeconds * bytesPerFrame;
        return made;
    }();
    return *c;
}

mirelo::Project project() {
    mirelo::ProjectFields fields;
    fields.sampleRate = rate;
    for (const auto& clip : corpus().clips)
        fields.clips.insert(clip->id(), clip);
    return mirelo::Project(fields);
}

std::map<std::string, double> secondsPerRun;

void report(benchmark::State& state, const char* name) {
    state.SetItemsProcessed(state.iterations() * clipCount);
    state.SetBytesProcessed(state.iterations() * clipCount * corpus().bytesPerClip);
    (void)name;
}

// The baseline: every clip's samples read as floats, one thread, nothing computed.
void BM_PlainRead(benchmark::State& state) {
    Corpus& c = corpus();
    std::vector<float> buffer(1 << 16);
    for (auto _ : state) {
        double sum = 0;
        for (const auto& clip : c.clips) {
            SF_INFO info{};
            SNDFILE* file = sf_open(clip->path().toLocal8Bit().constData(), SFM_READ, &info);
            sf_seek(file, *clip->sourceInSamples(), SEEK_SET);
            sf_count_t got;
            while ((got = sf_readf_float(file, buffer.data(), sf_count_t(buffer.size()))) > 0)
                sum += buffer[0];
            sf_close(file);
        }
        benchmark::DoNotOptimize(sum);
    }
    report(state, "plain");
}

void fetchAll(mirelo::WaveformService& service) {
    QCoro::waitFor(mirelo::fetchWaveformsInBackground(project(), [] {}, service));
}

void BM_ChannelCold(benchmark::State& state) {
    corpus();
    mirelo::host::WaveformExtractor extractor(mirelo::host::hostChannels());
    mirelo::WaveformService service;
    for (auto _ : state) {
        service.clearCache();
        fetchAll(service);
    }
    report(state, "cold");
}

void BM_ChannelWarm(benchmark::State& state) {
    corpus();
    mirelo::host::WaveformExtractor extractor(mirelo::host::hostChannels());
    mirelo::WaveformService service;
    fetchAll(service);
    for (auto _ : state)
        fetchAll(service);
    report(state, "warm");
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ChannelCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ChannelWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Adds clips per second, MB/s and the ratio to the plain read after the usual table.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            secondsPerRun[run.benchmark_name()] =
                run.real_accumulated_time / double(run.iterations);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (same run; %d clips of %d s, 48 kHz 24-bit mono)\n", clipCount,
                    clipSeconds);
        const double megabytes = double(clipCount) * double(corpus().bytesPerClip) / 1e6;
        double plain = 0;
        for (const auto& [name, seconds] : secondsPerRun)
            if (name.rfind("BM_PlainRead", 0) == 0)
                plain = seconds;
        for (const auto& [name, seconds] : secondsPerRun) {
            std::printf("  %-28s %10.0f clips/s %10.1f MB/s", name.c_str(), clipCount / seconds,
                        megabytes / seconds);
            if (plain > 0)
                std::printf("   %6.2fx the plain read's speed", plain / seconds);
            std::printf("\n");
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
