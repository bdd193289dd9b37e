#include "services/classify/process_audio_json.h"

#include "common/json_depth.hpp"
#include "core/support/json_fields.h"

#include "core/classification/classification_stages.h"
#include "core/classification/clip_merges.h"
#include "core/classification/description_fields.h"
#include "core/classification/stereo_pairs.h"
#include "core/classification/subcategory_normalisation.h"
#include "core/classification/timeline_reorganisation.h"
#include "core/model/session_description.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace mirelo {

namespace {

constexpr int minWorkers = 4;
constexpr int maxWorkers = 64;
constexpr double defaultAudioConfidence = 0.6;

// Runs the step; an exception becomes its message, so that nothing escapes an awaited call.
template <class Step> std::optional<QString> guarded(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const OrderedJson::parse_error& e) {
        return QStringLiteral("the session description is not JSON: %1")
            .arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Each audio track's category by a plain count of its clips' categories: speech when more than
// half of the clips counted as speech, music or sfx are speech, else the most frequent of the
// three (speech, music, sfx first on a tie); unknown when no clip is any of them.
void countTrackCategories(std::vector<DescribedTrack>& tracks) {
    static constexpr std::array<const char*, 3> counted{"speech", "music", "sfx"};
    for (DescribedTrack& track : tracks) {
        if (!track.isAudio())
            continue;
        std::array<int, counted.size()> counts{};
        if (const auto& clips = track.clips.get()) {
            for (const DescribedClip& clip : *clips) {
                const auto& category = clip.classification.get();
                if (!category)
                    continue;
                for (std::size_t i = 0; i < counted.size(); ++i) {
                    if (*category == counted[i])
                        ++counts[i];
                }
            }
        }
        const int sum = counts[0] + counts[1] + counts[2];
        const char* category = "unknown";
        if (sum > 0) {
            std::size_t best = 0;
            for (std::size_t i = 1; i < counts.size(); ++i) {
                if (counts[i] > counts[best])
                    best = i;
            }
            category = 2 * counts[0] > sum ? counted[0] : counted[best];
        }
        track.keys.set(track.classification, category);
    }
}

// The steps after the clip decisions, each one call on the whole description, in this order.
void settleTracks(SessionDescription& document, const CategorySettings& settings, bool renameAll,
                  const PrintFn& print) {
    mergeSameNameFamilyClassifications(document, print);
    mergeAdjacentClipClassificationsWeighted(document, print);
    // Until the reorganisation the stages change categories only, never which tracks there are
    // or their names, so the reorganisation moves clips by the pairs the stereo merge used.
    const OrganizerStereoPairs stereo = organizerStereoPairs(describedTracks(document));
    mergeStereoPairClassificationsWeighted(document, stereo);
    countTrackCategories(describedTracks(document));
    applyWeightedTrackVote(document, print);
    inheritTrackCategoryForUnresolved(document, print);
    reorganizeTimeline(document, stereo, print);
    if (renameAll)
        renameOriginalTrackWithCategories(document, print);
    normalizeSubcategories(document, settings, print);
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
void writeVerdict(DescribedClip& clip, const ClassifierResult& result) {
    clip.keys.set(clip.mlCategory, categoryName(result.category).toStdString());
    if (result.subId)
        clip.keys.set(clip.mlSubId, result.subId->toStdString());
    clip.keys.set(clip.mlConfidence,
                  DescribedNumber(result.confidence.value_or(defaultAudioConfidence)));
    if (result.stemMasses) {
        OrderedJson masses = OrderedJson::object();
        // In the order the program prints its stems.
        for (Category category :
             {Category::speech, Category::music, Category::sfx, Category::others}) {
            if (const auto it = result.stemMasses->find(category); it != result.stemMasses->end())
                masses[categoryName(category).toStdString()] = it->second;
        }
        clip.keys.set(clip.mlMasses, DescribedMap{std::move(masses)});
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

// Runs the classifier on every clip with audio. Fails only when the program cannot be started
// at all: every clip would then be decided from its name alone, silently.
QCoro::Task<std::optional<ClassificationError>>
classifyAudio(std::vector<ClipTask>& tasks, const ClassificationServices& services,
              const ClassificationProgress& progress) {
    const int workers = std::clamp(services.processorCount, minWorkers, maxWorkers);
    services.print(QStringLiteral("Using %1 parallel workers (CPU cores: %2)")
                       .arg(workers)
                       .arg(services.processorCount));

    // The first run goes alone: it may have to start the classifier's resident copy, which the
    // batches then share. Its verdict is cached, so its batch gets it at once.
    const auto first = std::find_if(tasks.begin(), tasks.end(),
                                    [](const ClipTask& task) { return task.hasAudio(); });
    if (first != tasks.end()) {
        const int failedStarts = services.classifier->startFailures();
        const auto outcome = co_await services.classifier->classify(
            QString::fromStdString(*first->path), first->start, first->end);
        if (!outcome && services.classifier->startFailures() > failedStarts)
            co_return ClassificationError{
                QStringLiteral("the clip classifier cannot be started (%1)")
                    .arg(services.classifier->config().programPath)};
    }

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
    co_return std::nullopt;
}

std::optional<ClassificationError> missingServices(const ClassificationServices& services) {
    if (!services.names || !services.classifier)
        return ClassificationError{
            QStringLiteral("classification needs a name recognition engine and a clip classifier")};
    return std::nullopt;
}

} // namespace

QCoro::Task<ClassifiedDescription> processAudioJson(QString json, CategorySettings settings,
                                                    ClassificationProgress progress, bool renameAll,
                                                    ClassificationServices services) {
    if (auto missing = missingServices(services))
        co_return *missing;
    SessionDescription document;
    if (auto failed = guarded([&] {
            const std::string text = json.toStdString();
            if (common::json_nests_deeper_than(text, maxJsonDepth))
                throw ClassificationTypeError("the session description nests deeper than " +
                                              std::to_string(maxJsonDepth) + " levels");
            auto decoded = decodeSessionDescription(OrderedJson::parse(text));
            json.clear();
            if (!decoded)
                throw ClassificationTypeError(decoded.error().toStdString());
            document = std::move(decoded).value();
        }))
        co_return ClassificationError{*failed};
    auto classified =
        co_await classifySessionDescription(std::move(document), std::move(settings),
                                            std::move(progress), renameAll, std::move(services));
    if (!classified)
        co_return classified.error();
    co_return QString::fromStdString(encodeSessionDescription(*classified).dump());
}

QCoro::Task<ClassifiedSession> classifySessionDescription(SessionDescription document,
                                                          CategorySettings settings,
                                                          ClassificationProgress progress,
                                                          bool renameAll,
                                                          ClassificationServices services) {
    if (auto missing = missingServices(services))
        co_return *missing;
    const PrintFn print = services.print ? services.print : PrintFn(printToStdout);
    std::vector<DescribedTrack>* tracks = nullptr;
    QStringList names;
    if (auto failed = guarded([&] {
            tracks = &describedTracks(document);
            dropBaseNameDuplicates(*tracks, print);
            pairSideHintedTracks(*tracks, print);
            applyStereoPairNormalization(*tracks, detectStereoPairs(*tracks),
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
    if (auto failed = co_await classifyAudio(tasks, services, progress))
        co_return *failed;

    if (auto failed = guarded([&] {
            decideClips(*tracks, recognized, sampleRate, print);
            settleTracks(document, settings, renameAll, print);
        }))
        co_return ClassificationError{*failed};
    co_return std::move(document);
}

} // namespace mirelo
