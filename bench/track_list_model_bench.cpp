// The track list model on a 200-track, 20 000-clip project: one edit through the project
// notifier, told to the model as row signals, beside the same edit with no model listening
// and beside building the model from scratch (what a reset would cost). Each edit kind runs
// 100 times, one edit per repetition, so the reported median is the median of 100 edits.
#include "core/state/project_notifier.h"
#include "ui/common/track_list_model.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <random>

namespace {

using namespace mirelo;

constexpr int trackCount = 200;
constexpr int clipsPerTrack = 100;
constexpr Samples clipLength = 48000;

const char* const tags[] = {"fx-hard-effects", "fx-ambience", "fx-foley", nullptr};
constexpr Category categories[] = {Category::speech, Category::sfx, Category::music,
                                   Category::others};

Project generatedProject() {
    ProjectFields fields;
    for (int t = 0; t < trackCount; ++t) {
        TrackOptions options;
        for (int c = 0; c < clipsPerTrack; ++c) {
            ClipOptions clipOptions;
            if (const char* tag = tags[(t + c) % std::size(tags)])
                clipOptions.subcategory = QString(tag);
            auto clip = std::make_shared<Clip>(QStringLiteral("/audio/%1-%2.wav").arg(t).arg(c),
                                               QStringLiteral("%1-%2").arg(t).arg(c), clipLength,
                                               MediaType::audio, 1, std::move(clipOptions));
            options.clips.append(PlacedClip{clip->id(), Samples(c) * 2 * clipLength});
            fields.clips.insert(clip->id(), clip);
        }
        fields.tracks.append(Track(QStringLiteral("Track %1").arg(t),
                                   categories[t % std::size(categories)], MediaType::audio, 1,
                                   std::move(options)));
    }
    return Project(std::move(fields));
}

// One project notifier, with or without a model listening, loaded once for all repetitions.
struct Session {
    explicit Session(bool withModel) {
        notifier.update({generatedProject(), std::nullopt}, MovementLog::clear);
        if (withModel)
            model = std::make_unique<TrackListModel>(notifier, settings);
    }

    const Track& track(std::size_t index) const {
        return notifier.project()->tracks()[static_cast<qsizetype>(index)];
    }

    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ProjectNotifier notifier{settings, [](const QString&) {}};
    std::unique_ptr<TrackListModel> model;
    std::mt19937 random{49};
};

Session& session(bool withModel) {
    static Session with(true);
    static Session without(false);
    return withModel ? with : without;
}

std::size_t pick(Session& s, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(s.random);
}

// Moves a random clip to another track of the same category, as an editor would.
void moveClip(Session& s) {
    const std::size_t from = pick(s, trackCount);
    const std::size_t to = (from + 4 * (1 + pick(s, trackCount / 4 - 1))) % trackCount;
    const Track& source = s.track(from);
    if (source.clips().isEmpty())
        return;
    const ClipId clip =
        source.clips()[static_cast<qsizetype>(pick(s, source.clips().size()))].clipId;
    s.notifier.moveClipToTrack(clip, source.id(), s.track(to).id());
}

void reorderTracks(Session& s) {
    s.notifier.reorderTrackByFullIndex(static_cast<qsizetype>(pick(s, trackCount)),
                                       static_cast<qsizetype>(pick(s, trackCount + 1)));
}

void renameTrack(Session& s) {
    s.notifier.updateTrackName(s.track(pick(s, trackCount)).id(),
                               QStringLiteral("Renamed %1").arg(pick(s, 1000)));
}

// A delete and its undo, so the project keeps its size.
void deleteAndUndo(Session& s) {
    s.notifier.deleteTracks({s.track(pick(s, trackCount)).id()});
    s.notifier.undo();
}

template <void (*edit)(Session&)> void applyEdit(benchmark::State& state) {
    Session& s = session(state.range(0) != 0);
    for (auto _ : state)
        edit(s);
    state.SetLabel(state.range(0) ? "model listening" : "no model");
}

void rebuildFromScratch(benchmark::State& state) {
    Session& s = session(false);
    for (auto _ : state) {
        TrackListModel model(s.notifier, s.settings);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void configure(benchmark::internal::Benchmark* bench) {
    bench->ArgName("model")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->Repetitions(100)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(applyEdit<moveClip>)->Name("moveClipBetweenTracks")->Apply(configure);
BENCHMARK(applyEdit<reorderTracks>)->Name("reorderTracks")->Apply(configure);
BENCHMARK(applyEdit<renameTrack>)->Name("renameTrack")->Apply(configure);
BENCHMARK(applyEdit<deleteAndUndo>)->Name("deleteTrackAndUndo")->Apply(configure);
BENCHMARK(rebuildFromScratch)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace
