// Replaying 500 recorded clip moves (300 cut-and-paste runs) on the Pro Tools stand-in with
// every fixed wait at zero, beside the same planning without Pro Tools: the session parse, the
// location of every move and the runs. The second is the replay's own cost.
#include "services/protools/clip_location.h"
#include "services/protools/movement_batches.h"
#include "services/protools/pstl_service.h"
#include "standin.h"
#include "standin_ui.h"

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using namespace mirelo;
using nlohmann::json;

standin::Standin& standinServer() {
    static standin::Standin server{standin::Config{}};
    return server;
}

// 200 touching pairs and 100 single clips on one track, all going to another.
struct Workload {
    json scenario;
    QList<ClipMovement> movements;
    Project project{ProjectFields{}};
};

Workload workload() {
    Workload w;
    ProjectFields fields;
    fields.tracks.append(Track("Src", Category::sfx, MediaType::audio, 1));
    fields.tracks.append(Track("Dst", Category::sfx, MediaType::audio, 1));
    json clips = json::array();
    Samples at = 48000;
    for (int i = 0; i < 500; ++i) {
        const std::string name = "clip" + std::to_string(i);
        clips.push_back({{"name", name}, {"channel", 1}, {"start", at}, {"end", at + 24000}});
        ClipMovement m;
        m.clipId = ClipId::generate();
        m.clipName = QString::fromStdString(name);
        m.sourceTrackId = fields.tracks[0].id();
        m.sourceTrackName = "Src";
        m.targetTrackId = fields.tracks[1].id();
        m.targetTrackName = "Dst";
        m.startSample = at;
        w.movements.append(m);
        // The first 400 clips touch in pairs; a gap follows each pair and each later clip.
        at += (i < 400 && i % 2 == 0) ? 24000 : 48000;
    }
    w.project = Project(std::move(fields));
    const std::string file =
        (std::filesystem::temp_directory_path() / "clip-moves-bench" / "Bench.ptx").string();
    w.scenario = {
        {"session",
         {{"name", "Bench"},
          {"file", file},
          {"tracks",
           json::array({{{"name", "Src"}, {"type", "TT_Audio"}, {"channels", 1}, {"clips", clips}},
                        {{"name", "Dst"},
                         {"type", "TT_Audio"},
                         {"channels", 1},
                         {"clips", json::array()}}})}}},
        {"options", {{"clip_list_supported", false}}}};
    return w;
}

template <typename T> T await(QCoro::Task<T>&& task) {
    std::optional<T> result;
    QCoro::waitFor([&]() -> QCoro::Task<void> { result.emplace(co_await std::move(task)); }());
    return std::move(*result);
}

void BM_ReplayMovements(benchmark::State& state) {
    const Workload w = workload();
    PstlService::Settings s;
    const int port = standinServer().port();
    s.clientOptions = [port] {
        PtslClientOptions o;
        o.port = port;
        o.log = [](std::string_view) {};
        return o;
    };
    s.log = [](std::string_view) {};
    s.ui = std::make_shared<test::StandinUi>(standinServer());
    s.roundWait = []() -> QCoro::Task<void> { co_return; };
    s.pause = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    PstlService pstl(std::move(s));
    std::size_t replayed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        standinServer().control({{"action", "load_scenario"}, {"scenario", w.scenario}});
        state.ResumeTiming();
        replayed = await(pstl.applyClipMovements(w.movements, w.project, true)).replayed.size();
    }
    state.counters["replayed"] = static_cast<double>(replayed);
}
BENCHMARK(BM_ReplayMovements)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the replay computes itself: both session parses, the location of every move and the
// runs, on the session text the stand-in gives.
void BM_PlanMovements(benchmark::State& state) {
    const Workload w = workload();
    standinServer().control({{"action", "load_scenario"}, {"scenario", w.scenario}});
    PtslClientOptions o;
    o.port = standinServer().port();
    o.log = [](std::string_view) {};
    PtslClient client(o);
    QCoro::waitFor(client.connect());
    const std::string text = await(client.getSessionAsText());
    std::size_t runs = 0;
    for (auto _ : state) {
        const SessionInfo first = SessionParser::parse(text);
        const SessionInfo prepared = SessionParser::parse(text);
        const ValidationResult result =
            validateMovements(w.movements, first, prepared, {"Src", "Dst"}, w.project, {});
        runs = buildMovementRuns(result.validated, result.tables.clipLists).size();
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_PlanMovements)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
