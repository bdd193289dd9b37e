#include "classification/process_audio_json.h"

#include "classification/classification_stages.h"
#include "classification/description_fields.h"
#include "classification/stereo_pairs.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace mirelo {

using Json = nlohmann::ordered_json;

namespace {

constexpr int minWorkers = 4;
constexpr int maxWorkers = 64;
constexpr double defaultAudioConfidence = 0.6;

// Runs the step; an exception becomes its message, so that nothing escapes an awaited call.
template <class Step> std::optional<QString> guarded(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const Json::parse_error& e) {
        return QStringLiteral("the session description is not JSON: %1")
            .arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Stand-in for a step that is not built yet: the document passes through unchanged.
void leaveUnchanged(Json& /*document*/, const PrintFn& /*print*/) {}
void leaveUnchanged(Json& /*document*/, const CategorySettings& /*settings*/,
                    const PrintFn& /*print*/) {}

// The steps after the clip decisions, each one call on the whole document, in this order.
void settleTracks(Json& document, const CategorySettings& settings, bool renameAll,
                  const PrintFn& print) {
    leaveUnchanged(document, print); // merges across clips: family, adjacent run, stereo twin
    leaveUnchanged(document, print); // track categories by count, then by weighted vote
    leaveUnchanged(document, print); // timeline reorganised by category
    if (renameAll)
        leaveUnchanged(document, print);       // original tracks renamed with their categories
    leaveUnchanged(document, settings, print); // sub-categories normalised
}

// The names the engine recognised, keyed by the description's own text.
RecognizedNames recognizedNames(const std::map<QString, naming::NameResult>& results) {
    RecognizedNames names;
    for (const auto& [name, result] : results)
        names.emplace(name.toStdString(), RecognizedName{result.category, result.confidence,
                                                         result.subId.toStdString()});
    return names;
}

// The verdict's keys, read and removed again when the clip is decided.
void writeVerdict(Json& clip, const ClassifierResult& result) {
    clip["_mlCategory"] = categoryName(result.category).toStdString();
    if (result.subId)
        clip["_mlSubId"] = result.subId->toStdString();
    clip["_mlConfidence"] = result.confidence.value_or(defaultAudioConfidence);
    if (result.stemMasses) {
        Json masses = Json::object();
        // In the order the program prints its stems.
        for (Category category :
             {Category::speech, Category::music, Category::sfx, Category::others}) {
            if (const auto it = result.stemMasses->find(category); it != result.stemMasses->end())
                masses[categoryName(category).toStdString()] = it->second;
        }
        clip["_mlMasses"] = std::move(masses);
    }
}

// One clip's run; a failure leaves the clip without audio evidence.
QCoro::Task<void> classifyClip(ClipClassifier& classifier, ClipTask task) {
    if (!task.hasAudio())
        co_return;
    const auto outcome =
        co_await classifier.classify(QString::fromStdString(*task.path), task.start, task.end);
    if (outcome)
        writeVerdict(*task.clip, outcome.value());
}

QCoro::Task<void> classifyAudio(std::vector<ClipTask>& tasks,
                                const ClassificationServices& services,
                                const ClassificationProgress& progress) {
    const int workers = std::clamp(services.processorCount, minWorkers, maxWorkers);
    services.print(QStringLiteral("Using %1 parallel workers (CPU cores: %2)")
                       .arg(workers)
                       .arg(services.processorCount));

    // The first run goes alone: it may have to start the classifier's resident copy, which the
    // batches then share. Its verdict is cached, so its batch gets it at once.
    const auto first = std::find_if(tasks.begin(), tasks.end(),
                                    [](const ClipTask& task) { return task.hasAudio(); });
    if (first != tasks.end())
        (void)co_await services.classifier->classify(QString::fromStdString(*first->path),
                                                     first->start, first->end);

    const int total = int(tasks.size());
    for (int from = 0; from < total; from += workers) {
        const int size = std::min(workers, total - from);
        std::vector<QCoro::Task<void>> running;
        running.reserve(std::size_t(size));
        for (int i = from; i < from + size; ++i)
            running.push_back(classifyClip(*services.classifier, tasks[std::size_t(i)]));
        for (auto& run : running)
            co_await run;
        if (progress)
            progress(from + size, total, QStringLiteral("%1 clips").arg(size));
    }
}

} // namespace

ClassificationServices ClassificationServices::application() {
    ClassificationServices services;
    services.names = &naming::applicationNameRecognition();
    services.classifier = &applicationClipClassifier();
    services.processorCount = QThread::idealThreadCount();
    return services;
}

QCoro::Task<ClassifiedDescription> processAudioJson(QString json, CategorySettings settings,
                                                    ClassificationProgress progress,
                                                    bool renameAll) {
    co_return co_await processAudioJson(std::move(json), std::move(settings), std::move(progress),
                                        renameAll, ClassificationServices::application());
}

QCoro::Task<ClassifiedDescription> processAudioJson(QString json, CategorySettings settings,
                                                    ClassificationProgress progress, bool renameAll,
                                                    ClassificationServices services) {
    if (!services.names || !services.classifier)
        co_return ClassificationError{
            QStringLiteral("classification needs a name recognition engine and a clip classifier")};
    const PrintFn print = services.print ? services.print : PrintFn(printToStdout);
    Json document;
    Json* tracks = nullptr;
    QStringList names;
    if (auto failed = guarded([&] {
            document = Json::parse(json.toStdString());
            json.clear();
            checkDescriptionShape(document);
            tracks = &document["tracks"];
            dropBaseNameDuplicates(*tracks, print);
            pairSideHintedTracks(*tracks, print);
            applyStereoPairNormalization(*tracks, detectStereoPairsInJson(*tracks),
                                         [&print](const QString& line) {
                                             print(QStringLiteral("[Classification] ") + line);
                                         });
            for (const std::string& name : namesToRecognize(*tracks))
                names.append(QString::fromStdString(name));
        }))
        co_return ClassificationError{*failed};

    const RecognizedNames recognized = recognizedNames(co_await services.names->classifyAll(names));

    std::vector<ClipTask> tasks;
    double sampleRate = 0;
    if (auto failed = guarded([&] {
            sampleRate = sessionSampleRate(document);
            const int pinned = pinSyncReferences(*tracks, print);
            QString line = QStringLiteral("[Classify] evidence mode ON — %1 name(s) recognized by "
                                          "the engine as priors")
                               .arg(recognized.size());
            if (pinned > 0)
                line += QStringLiteral(", %1 clip(s) pinned").arg(pinned);
            print(line);
            tasks = clipTasks(*tracks);
        }))
        co_return ClassificationError{*failed};

    services.print = print;
    co_await classifyAudio(tasks, services, progress);

    QString text;
    if (auto failed = guarded([&] {
            decideClips(*tracks, recognized, sampleRate, print);
            settleTracks(document, settings, renameAll, print);
            text = QString::fromStdString(document.dump());
        }))
        co_return ClassificationError{*failed};
    co_return text;
}

} // namespace mirelo
