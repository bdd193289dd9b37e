// The whole classification of one session description (processAudioJson) on a generated
// description of 2 000 clips, with a stand-in AmbroLight that answers at once and no name
// engine (names fall back to the keyword lists). One run before the measured ones fills the
// classifier's cache, so the measured runs start no program: they time the pipeline alone.
// Reports milliseconds per 1 000 clips.
#include "services/classify/process_audio_json.h"
#include "classification_sessions.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace mirelo;
using bench_sessions::Json;

// Answers by the file's name with a verdict of that category.
const QByteArray standInAmbroLight = R"SH(#!/bin/sh
case "$(basename "$1")" in
*speech*) printf '{\nKey: MAIN_INSTRUMENT, Value:sync_dialogue\nKey: CONFIDENCE, Value:0.9000\n}\n' ;;
*music*) printf '{\nKey: MAIN_INSTRUMENT, Value:instrumental_music\nKey: CONFIDENCE, Value:0.8500\n}\n' ;;
*) printf '{\nKey: MAIN_INSTRUMENT, Value:foley\nKey: CONFIDENCE, Value:0.8125\n}\n' ;;
esac
)SH";

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class Pipeline {
public:
    explicit Pipeline(int clips) : clips_(clips) {
        const QString program = dir_.filePath(QStringLiteral("AmbroLight"));
        writeFile(program, standInAmbroLight);
        ::chmod(QFile::encodeName(program).constData(), 0755);
        const PrintFn quiet = [](const QString&) {};
        ClipClassifierConfig config;
        config.programPath = program;
        config.print = quiet;
        classifier_ = std::make_unique<ClipClassifier>(config);
        naming::NameRecognitionConfig names;
        names.openChannel = []() -> std::unique_ptr<naming::MethodChannel> {
            throw naming::ChannelError("no plug-in in this benchmark");
        };
        names.loadKnowledgeBase = [] { return QStringLiteral("{}"); };
        names.print = quiet;
        names_ = std::make_unique<naming::NameRecognitionService>(names);

        // The clips' audio files exist (the classifier's cache checks them); their names carry
        // the generated category, which the stand-in answers.
        Json session = bench_sessions::generatedSession({clips, false});
        for (auto& track : session["tracks"]) {
            for (auto& clip : track["clips"]) {
                const QString name = QString::fromStdString(clip["clip_name"].get<std::string>())
                                         .section(QLatin1Char('_'), 0, 0)
                                         .section(QLatin1Char(' '), 0, 0);
                const QString path = dir_.filePath(
                    QStringLiteral("%1_%2.wav").arg(name.toLower()).arg(files_++));
                writeFile(path, QByteArray(1, '\0'));
                clip["extracted_essence_path"] = path.toStdString();
            }
        }
        text_ = QString::fromStdString(session.dump());
    }

    // One classification; false when it failed.
    bool run() {
        ClassificationServices services;
        services.names = names_.get();
        services.classifier = classifier_.get();
        services.processorCount = 8;
        services.print = [](const QString&) {};
        auto held = [](QCoro::Task<ClassifiedDescription> t)
            -> QCoro::Task<std::optional<ClassifiedDescription>> { co_return co_await std::move(t); };
        const auto result = QCoro::waitFor(
            held(processAudioJson(text_, CategorySettings::defaults(), {}, true, services)));
        if (!result || !*result) {
            error_ = result ? result->error().message : QStringLiteral("no result");
            return false;
        }
        return true;
    }

    const QString& error() const { return error_; }
    int clips() const { return clips_; }

private:
    int clips_;
    int files_ = 0;
    QTemporaryDir dir_;
    std::unique_ptr<ClipClassifier> classifier_;
    std::unique_ptr<naming::NameRecognitionService> names_;
    QString text_;
    QString error_;
};

void processAudioJsonPipeline(benchmark::State& state) {
    // The library calls this more than once to choose the iteration count; the description and
    // the classifier's cache are made once.
    static Pipeline pipeline(static_cast<int>(state.range(0)));
    static const bool warmed = pipeline.run();
    if (!warmed) {
        state.SkipWithError(pipeline.error().toStdString().c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!pipeline.run()) {
            state.SkipWithError(pipeline.error().toStdString().c_str());
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["ms_per_1000_clips"] = seconds * 1000.0 /
                                          static_cast<double>(state.iterations()) /
                                          (static_cast<double>(pipeline.clips()) / 1000.0);
}
BENCHMARK(processAudioJsonPipeline)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
