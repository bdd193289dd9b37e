// The native player's mixer rendering 60 s of audio through the silent output: 32 slots of
// 48 kHz stereo, beside the baseline of one slot and of a plain libsndfile read of the same 32
// spans, measured in the same run. A resampled variant plays 44.1 kHz files. Each benchmark
// reports CPU milliseconds per second of audio (cpu_ms_per_audio_s); real time is 1000.
//
// The audio is one 61 s file per rate, written once into a temporary folder; every slot has a
// decoder of its own and starts 10 ms after the one before.

#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace mirelo::audiohost;

constexpr int audioSeconds = 60;
constexpr int outputRate = 48'000;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Corpus {
    QTemporaryDir dir;
    std::string file48;
    std::string file44;
};

std::string writeFile(const QTemporaryDir& dir, int rate) {
    const QString path = dir.filePath(QStringLiteral("noise%1.wav").arg(rate));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> second(static_cast<std::size_t>(rate) * 2);
    for (int s = 0; s < audioSeconds + 1; ++s) {
        for (float& v : second)
            v = noise(random);
        sf_writef_float(file, second.data(), rate);
    }
    sf_close(file);
    return path.toStdString();
}

Corpus& corpus() {
    static Corpus* c = [] {
        auto* made = new Corpus;
        made->file48 = writeFile(made->dir, 48'000);
        made->file44 = writeFile(made->dir, 44'100);
        return made;
    }();
    return *c;
}

// Plays `slots` spans of the file through the silent output for 60 s of audio.
void renderSlots(benchmark::State& state, const std::string& path) {
    const auto slots = static_cast<int>(state.range(0));
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        mirelo::host::ChannelRegistry registry;
        NativeAudioPlayer player(registry, outputRate);
        auto output = std::make_unique<SilentOutput>(player.mixer());
        SilentOutput* silent = output.get();
        player.setOutput(std::move(output));
        channel::List list;
        for (int i = 0; i < slots; ++i)
            list.push_back(
                channel::Map{{"slot", "s" + std::to_string(i)},
                             {"path", path},
                             {"offsetMicros", std::int64_t{i} * 10'000},
                             {"volume", 0.5},
                             {"pan", i % 2 ? 0.5 : -0.5},
                             {"durationMicros", std::int64_t{audioSeconds} * 1'000'000}});
        const channel::Reply reply = QCoro::waitFor(
            registry.invokeMethod(NativeAudioPlayer::methodChannelName, QStringLiteral("loadSlots"),
                                  channel::Map{{"slots", std::move(list)}}));
        if (!std::holds_alternative<channel::Success>(reply)) {
            state.SkipWithError("loadSlots failed");
            return;
        }
        state.ResumeTiming();
        const double before = cpuSeconds();
        silent->advance(std::chrono::seconds(audioSeconds));
        cpu += cpuSeconds() - before;
        state.PauseTiming();
        player.deliverEvents();
        state.ResumeTiming();
    }
    state.counters["cpu_ms_per_audio_s"] =
        cpu * 1000.0 / (static_cast<double>(state.iterations()) * audioSeconds);
}

void BM_Mix48k(benchmark::State& state) {
    renderSlots(state, corpus().file48);
}
BENCHMARK(BM_Mix48k)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixResampled44k(benchmark::State& state) {
    renderSlots(state, corpus().file44);
}
BENCHMARK(BM_MixResampled44k)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same 32 spans read with libsndfile alone, nothing mixed.
void BM_PlainRead48k(benchmark::State& state) {
    const auto slots = static_cast<int>(state.range(0));
    const std::string& path = corpus().file48;
    std::vector<float> buffer(4096 * 2);
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        for (int i = 0; i < slots; ++i) {
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            sf_seek(file, static_cast<sf_count_t>(i) * 480, SEEK_SET);
            for (sf_count_t left = sf_count_t{audioSeconds} * outputRate; left > 0;) {
                const sf_count_t got =
                    sf_readf_float(file, buffer.data(), std::min<sf_count_t>(left, 4096));
                if (got <= 0)
                    break;
                left -= got;
            }
            sf_close(file);
        }
        cpu += cpuSeconds() - before;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["cpu_ms_per_audio_s"] =
        cpu * 1000.0 / (static_cast<double>(state.iterations()) * audioSeconds);
}
BENCHMARK(BM_PlainRead48k)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
