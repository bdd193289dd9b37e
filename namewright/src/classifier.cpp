#include "classifier.hpp"

#include "confidence.hpp"
#include "normalizer.hpp"
#include "unicode_text.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace namewright {

void concurrentFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min(hardware, count);
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    // Indexes are handed out one at a time, so a slow name never holds up a whole share. A
    // failure (out of memory) stops the hand-out and reaches the caller after every thread has
    // finished, instead of ending the process from a worker.
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = next.fetch_add(1, std::memory_order_relaxed))
                body(i);
        } catch (...) {
            next.store(count, std::memory_order_relaxed);
            const std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers - 1);
        try {
            for (std::size_t t = 1; t < workers; ++t)
                threads.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than hoped for: those that started and this one do the work.
        }
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
}

TarvoClassifier::TarvoClassifier(KnowledgeBase knowledgeBase, ModelResolver modelResolver)
    : pipeline_(std::move(knowledgeBase)), modelResolver_(std::move(modelResolver)) {}

Result<std::shared_ptr<const TarvoClassifier>>
TarvoClassifier::bundled(ModelResolver modelResolver) {
    auto kb = KnowledgeBase::bundled();
    if (!kb)
        return std::move(kb).error();
    return std::make_shared<const TarvoClassifier>(std::move(kb).value(), std::move(modelResolver));
}

RenameResult TarvoClassifier::classify(std::string_view name, ProcessingLevel level) const {
    const NormalizedName forms = Normalizer::normalize(name);
    Pipeline::Output out = pipeline_.run(forms.cleaned, forms.normalized);
    const Confidence::Score score =
        Confidence::score(out.instruments, out.generalInfo, out.normalized);

    RenameResult result;
    result.input = std::string(name);
    result.level = level;
    for (const Hit* hit : out.instruments) {
        if (hit->category)
            result.categories.push_back(*hit->category);
        if (hit->instrument)
            result.instruments.push_back(*hit->instrument);
        else if (hit->category)
            result.instruments.push_back(*hit->category);
        result.keywords.push_back(hit->keyword);
    }
    result.isUncertain = out.instruments.size() != 1;
    result.confidence = score.confidence;
    result.categoryScores = score.categoryScores;

    if (out.instruments.empty() && modelResolver_) {
        ResolutionContext context;
        context.cleanedName = unicode::toUpper(forms.cleaned);
        for (const Hit* hit : out.leftoverCategorizable) {
            if (hit->category &&
                std::find(context.candidateCategories.begin(), context.candidateCategories.end(),
                          *hit->category) == context.candidateCategories.end())
                context.candidateCategories.push_back(*hit->category);
        }
        for (const Hit* hit : out.generalInfo)
            context.generalInfoKeywords.push_back(hit->keyword);
        if (const auto guess = modelResolver_(context)) {
            const std::string category = unicode::toUpper(guess->category);
            result.categories = {category};
            result.instruments = {guess->instrument};
            result.keywords.clear();
            result.categoryScores = {{category, 1.0}};
            result.confidence = guess->confidence;
            result.isUncertain = false;
        }
    }

    result.matches.reserve(out.instruments.size());
    for (std::size_t i = 0; i < out.instruments.size(); ++i) {
        const Hit& hit = *out.instruments[i];
        result.matches.push_back(
            InstrumentMatch{hit.category.value_or("UNKNOWN"),
                            hit.instrument,
                            hit.keyword,
                            hit.stringFound.value_or(hit.keyword),
                            {hit.start, hit.end},
                            i < score.hitScores.size() ? score.hitScores[i] : 0.0});
    }
    std::stable_sort(result.matches.begin(), result.matches.end(),
                     [](const InstrumentMatch& a, const InstrumentMatch& b) {
                         return a.confidence > b.confidence;
                     });

    if (level != ProcessingLevel::classify)
        result.cleanedName = std::move(out.cleanedName);
    if (level == ProcessingLevel::rename)
        result.name = std::move(out.name);
    return result;
}

std::vector<RenameResult> TarvoClassifier::classifyBatch(const std::vector<std::string>& names,
                                                         ProcessingLevel level) const {
    std::vector<RenameResult> results;
    if (names.size() < parallelBatchSize) {
        results.reserve(names.size());
        for (const std::string& name : names)
            results.push_back(classify(name, level));
        return results;
    }
    // Each iteration writes only its own slot; the slots are read after all have finished.
    results.resize(names.size());
    concurrentFor(names.size(), [&](std::size_t i) { results[i] = classify(names[i], level); });
    return results;
}

} // namespace namewright
