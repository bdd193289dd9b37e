// The player's scheduler over a generated project of 200 tracks and 20 000 clips, played for
// 10 minutes of virtual time through the native player's silent output, with a mute or solo
// change every 30 s. Reports the CPU milliseconds per second of playback (cpu_ms_per_playback_s,
// real time is 1000) with the mixing it drives, and the idle-track scans by cause. The scans
// that follow the playhead must stay within one per 24 000 samples moved, and those of mute and
// solo within one per change; the benchmark fails otherwise.
//
// The clips play eight shared 2 s noise files; on each track one clip starts in every 6 s, at an
// offset of its own and 0.5 s to 2 s long, so about a fifth of the tracks sound at any time.

#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"
#include "services/playback/player_notifier.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <ctime>
#include <random>
#include <vector>

namespace {

using namespace mirelo;

constexpr int rate = 48'000;
constexpr int trackCount = 200;
constexpr int clipsPerTrack = 100;
constexpr int playbackSeconds = 600;
constexpr int gridSeconds = 6;
constexpr int fileCount = 8;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

QString writeNoise(const QTemporaryDir& dir, int index) {
    const QString path = dir.filePath(QStringLiteral("noise%1.wav").arg(index));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::mt19937 random(static_cast<unsigned>(index) + 1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples(2 * rate);
    for (float& v : samples)
        v = noise(random);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return path;
}

Project generatedProject(const QTemporaryDir& dir) {
    std::vector<QString> files;
    for (int i = 0; i < fileCount; ++i)
        files.push_back(writeNoise(dir, i));
    ClipMap clips;
    QList<Track> tracks;
    for (int t = 0; t < trackCount; ++t) {
        QList<PlacedClip> placed;
        const Samples offset = (static_cast<Samples>(t) * 37 * rate / 1000) % (4 * rate);
        for (int k = 0; k < clipsPerTrack; ++k) {
            const Samples length = rate / 2 + ((t * 7 + k * 13) % 16) * rate / 10;
            auto clip = std::make_shared<Clip>(files[static_cast<std::size_t>((t + k) % fileCount)],
                                               QStringLiteral("c%1_%2").arg(t).arg(k), length,
                                               MediaType::audio, 1);
            clips.insert(clip->id(), clip);
            placed.append(PlacedClip{clip->id(), Samples{k} * gridSeconds * rate + offset});
        }
        tracks.append(
            Track(QStringLiteral("Track %1").arg(t), Category::sfx, MediaType::audio, 1,
                  TrackOptions{.id = TrackId(QStringLiteral("t%1").arg(t)), .clips = placed}));
    }
    return Project(ProjectFields{.clips = clips,
                                 .tracks = tracks,
                                 .durationSamples = Samples{clipsPerTrack} * gridSeconds * rate,
                                 .sampleRate = rate});
}

void BM_SchedulerTenMinutes(benchmark::State& state) {
    QTemporaryDir dir;
    const Project project = generatedProject(dir);
    double cpu = 0.0;
    PlaybackStats stats;
    Samples moved = 0;
    int changes = 0;
    for (auto _ : state) {
        host::ChannelRegistry registry;
        audiohost::NativeAudioPlayer native(registry, rate);
        auto output = std::make_unique<audiohost::SilentOutput>(native.mixer());
        audiohost::SilentOutput* silent = output.get();
        native.setOutput(std::move(output));
        VirtualClock clock;
        ValueNotifier<ImportSettings> settings{ImportSettings{}};
        PlayerNotifier player(PlayerSetup{.channels = registry,
                                          .clock = clock,
                                          .importSettings = settings,
                                          .print = [](const QString&) {}});

        const double before = cpuSeconds();
        QCoro::waitFor(player.play(project.tracks().front(), project));
        // The application's pump: every 10 ms the output renders, the native player reports,
        // and the timers fire.
        const std::chrono::milliseconds step(10);
        changes = 0;
        for (int ms = 0; ms < playbackSeconds * 1000; ms += 10) {
            silent->advance(step);
            native.deliverEvents();
            clock.advance(step);
            if (ms % 30'000 == 15'000) {
                const TrackId id = project.tracks()[(ms / 30'000) % trackCount].id();
                if ((ms / 30'000) % 2)
                    player.toggleSolo(id);
                else
                    player.toggleMuteFor(id, {id});
                ++changes;
            }
        }
        cpu += cpuSeconds() - before;
        stats = player.stats();
        moved = player.value().playheadSample;
        QCoro::waitFor(player.stop());
    }
    const Samples bound = moved / PlayerNotifier::idleScanSamples + 1;
    if (stats.scansOnMovement > static_cast<std::uint64_t>(bound) ||
        stats.scansOnMuteSolo > static_cast<std::uint64_t>(changes))
        state.SkipWithError("idle-track scans beyond their bound");
    state.counters["cpu_ms_per_playback_s"] =
        cpu * 1000.0 / (static_cast<double>(state.iterations()) * playbackSeconds);
    state.counters["playhead_s"] = static_cast<double>(moved) / rate;
    state.counters["scans_on_movement"] = static_cast<double>(stats.scansOnMovement);
    state.counters["scan_bound"] = static_cast<double>(bound);
    state.counters["scans_on_mute_solo"] = static_cast<double>(stats.scansOnMuteSolo);
    state.counters["mute_solo_changes"] = changes;
    state.counters["scans_on_clip_change"] = static_cast<double>(stats.scansOnClipChange);
}
BENCHMARK(BM_SchedulerTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
