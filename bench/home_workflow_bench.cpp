// The whole single-AAF workflow of the home page on the largest fixture with embedded audio,
// with the real weaver, AmbroLight (through its daemon) and name-recognition plug-in, timed
// phase by phase:
//   info            until the description without audio arrived
//   extraction      from asking for it until its project was parsed and shown
//   waveforms       from then until classification starts
//   classification  from then until "done" (the classified project's waveforms included)
// Each counter is the mean in ms over the iterations. A first run before the measured ones
// starts the classifier's daemon and fills the plug-in's cache, as the application's first
// analysis does; the summary line prints that run's phases too.
//   build/bench/home_workflow_bench     (AAF_FIXTURES_DIR overrides the fixtures folder)
#include "common/build_paths.hpp"
#include "common/free_port.hpp"
#include "services/host/channel_registry.h"
#include "services/host/waveform_extractor.h"
#include "services/host/waveform_service.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/analysing/analyzing_dialog_model.h"
#include "ui/app/app_context.h"
#include "ui/home/home_workflow.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace {

using namespace mirelo;

constexpr auto fixtureName = "LibAAF/test/aaf/PT_PCM_Internal.aaf";

QString fixturePath() {
    const QString folder = qEnvironmentVariableIsSet("AAF_FIXTURES_DIR")
                               ? qEnvironmentVariable("AAF_FIXTURES_DIR")
                               : QString::fromUtf8(AAF_FIXTURES_DIR);
    return QDir(folder).filePath(QString::fromLatin1(fixtureName));
}

// The partners of the runs: a weaver of their own on a free port, an AmbroLight daemon and
// plug-in cache in a scratch folder, the waveform channel in process.
struct Partners {
    QTemporaryDir scratch;
    QTemporaryDir support;
    host::ChannelRegistry channels;
    host::WaveformExtractor extractor{channels};
    std::unique_ptr<AppContext> context;

    bool start() {
        for (const char* name : {"TMPDIR", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(name, QFile::encodeName(scratch.path()));
        qputenv("AMBRO_SOCKET", QFile::encodeName(scratch.filePath(QStringLiteral("ambro.sock"))));
        qputenv("AMBRO_IDLE_SECONDS", "10");
        const PrintFn quiet = [](const QString&) {};
        AafServiceConfig weaver = defaultAafServiceConfig(quiet);
        weaver.port = common::free_loopback_port();
        weaver.programArguments = {QStringLiteral("--port"), QString::number(weaver.port)};
        AppPartners partners;
        partners.aafService = std::make_unique<AafServerService>(weaver);
        partners.waveforms = std::make_unique<WaveformService>(channels);
        context = std::make_unique<AppContext>(support.path(), std::move(partners), quiet);
        return QCoro::waitFor(context->aafService().start());
    }
    ~Partners() {
        if (context)
            context->aafService().stop();
    }
};

struct Phases {
    double info = 0, extraction = 0, waveforms = 0, classification = 0;
};

// One workflow to "done"; none when it did not get there.
std::optional<Phases> runOnce(AppContext& context, const QString& aaf) {
    QElapsedTimer clock;
    std::map<QString, qint64> reached;
    qint64 extracted = -1;
    HomeWorkflow workflow(context, {}, [&](const QString& line) {
        if (extracted < 0 && line.startsWith(QLatin1String("Project extracted: ")))
            extracted = clock.elapsed();
    });
    workflow.setClassificationSettle(std::chrono::milliseconds(0));
    QObject::connect(&workflow, &HomeWorkflow::changed,
                     [&] { reached.try_emplace(workflow.state().phase, clock.elapsed()); });
    clock.start();
    QCoro::waitFor(workflow.analyzeAAF(aaf));
    const qint64 end = clock.elapsed();
    if (workflow.state().phase != QLatin1String(analysis_phase::done) ||
        !workflow.state().classifiedProject || extracted < 0)
        return std::nullopt;
    const auto at = [&](const char* phase) { return double(reached[QString::fromLatin1(phase)]); };
    return Phases{at(analysis_phase::metadata), double(extracted) - at(analysis_phase::parsing),
                  at(analysis_phase::classifying) - double(extracted),
                  double(end) - at(analysis_phase::classifying)};
}

void BM_SingleAafWorkflow(benchmark::State& state) {
    const QString aaf = fixturePath();
    if (!QFileInfo(aaf).isFile()) {
        state.SkipWithError("fixture absent");
        return;
    }
    Partners partners;
    if (!partners.start()) {
        state.SkipWithError("the AAF service did not start");
        return;
    }
    const std::optional<Phases> first = runOnce(*partners.context, aaf);
    if (!first) {
        state.SkipWithError("the workflow did not reach done");
        return;
    }
    Phases sum;
    int runs = 0;
    for (auto _ : state) {
        const std::optional<Phases> phases = runOnce(*partners.context, aaf);
        if (!phases) {
            state.SkipWithError("the workflow did not reach done");
            return;
        }
        sum.info += phases->info;
        sum.extraction += phases->extraction;
        sum.waveforms += phases->waveforms;
        sum.classification += phases->classification;
        ++runs;
    }
    state.counters["info_ms"] = sum.info / runs;
    state.counters["extraction_ms"] = sum.extraction / runs;
    state.counters["waveforms_ms"] = sum.waveforms / runs;
    state.counters["classification_ms"] = sum.classification / runs;
    std::printf("first run (daemon and plug-in cache cold): info %.0f ms, extraction %.0f ms, "
                "waveforms %.0f ms, classification %.0f ms\n",
                first->info, first->extraction, first->waveforms, first->classification);
}
BENCHMARK(BM_SingleAafWorkflow)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
