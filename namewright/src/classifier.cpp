#include "classifier.hpp"

#include "confidence.hpp"
#include "normalizer.hpp"
#include "unicode_text.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace namewright {

namespace {

// Worker threads kept for the life of the plug-in, as the system's dispatch queues keep theirs:
// starting threads for every batch costs as much as recognising hundreds of names. One job
// runs at a time; its caller works on it too and returns only when no worker is still on it.
class WorkerPool {
public:
    WorkerPool() {
        const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
        try {
            for (unsigned t = 1; t < hardware; ++t)
                threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            // Fewer workers than hoped for; the caller still does the whole job if need be.
        }
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    ~WorkerPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    std::size_t workerCount() const { return threads_.size(); }

    void run(std::size_t count, const std::function<void(std::size_t)>& body) {
        const std::lock_guard job(jobMutex_);
        {
            std::unique_lock lock(mutex_);
            // A worker that woke late for the previous job may still be leaving it.
            idle_.wait(lock, [this] { return busy_ == 0; });
            body_ = &body;
            count_ = count;
            run_ = std::max<std::size_t>(1, count / ((threads_.size() + 1) * 16));
            next_.store(0, std::memory_order_relaxed);
            failure_ = nullptr;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return busy_ == 0; });
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            ++busy_;
            lock.unlock();
            work();
            lock.lock();
            if (--busy_ == 0)
                idle_.notify_all();
        }
    }

    // Takes runs of indexes until none is left. A worker that arrives after the job ended
    // finds the counter past the end and never touches the finished job's body.
    void work() {
        try {
            for (std::size_t from = next_.fetch_add(run_, std::memory_order_relaxed); from < count_;
                 from = next_.fetch_add(run_, std::memory_order_relaxed)) {
                const std::size_t to = std::min(count_, from + run_);
                for (std::size_t i = from; i < to; ++i)
                    (*body_)(i);
            }
        } catch (...) {
            // Stop the hand-out; the caller rethrows once everyone has left the job.
            next_.store(count_, std::memory_order_relaxed);
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
    }

    std::mutex jobMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::uint64_t generation_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    // The current job; written under `mutex_` while no worker is on a job.
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::size_t run_ = 1;
    std::atomic<std::size_t> next_{0};
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

WorkerPool& workerPool() {
    static WorkerPool pool;
    return pool;
}

} // namespace

void concurrentFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0)
        return;
    WorkerPool& pool = workerPool();
    if (count == 1 || pool.workerCount() == 0) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    pool.run(count, body);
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
