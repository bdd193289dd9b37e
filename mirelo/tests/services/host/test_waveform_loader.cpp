// fetchWaveformsInBackground with a counting fake service: batches, refreshes, points and
// what the cache spares.
#include "sample_spans.h"
#include "services/host/waveform_loader.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mirelo {
namespace {

using testing_support::rate;

// Clip i plays seconds i to i + 1 of its own file by default, so both path and range differ
// between clips and no two share a cache key. Samples{i} makes the multiplication run in the
// sample type rather than in int.
std::shared_ptr<Clip> audioClip(int i, Samples duration = rate) {
    ClipOptions options;
    options.sourceInSamples = Samples{i} * rate;
    options.sourceOutSamples = Samples{i} * rate + duration;
    return std::make_shared<Clip>(QStringLiteral("/media/%1.wav").arg(i), "c", duration,
                                  MediaType::audio, 1, options);
}

// The sample rate must be set here because the loader turns sample positions into seconds and
// points with it. The clips are shared, not copied, so a test sees the loaded waveforms through
// its own pointers.
Project projectOf(const std::vector<std::shared_ptr<Clip>>& clips) {
    ProjectFields fields;
    fields.sampleRate = rate;
    for (const auto& clip : clips)
        fields.clips.insert(clip->id(), clip);
    return Project(fields);
}

// Answers every request with one value, its number of points, and records what happened
// and when: a batch of n requests is "b<n>", an update is "u". Its cache starts empty.
struct CountingService {
    // Holds the full requests for checks on their contents; events keeps only order and size.
    std::vector<QList<WaveformRequest>> batches;
    QStringList events;
    WaveformService cache;

    // The processor count is passed in, so batch sizes do not depend on the machine running the
    // test. The returned function captures this, so the service must outlive the load.
    WaveformLoaderOptions options(int processors) {
        return {[this](QList<WaveformRequest> requests) -> QCoro::Task<WaveformMap> {
                    batches.push_back(requests);
                    events.append(QStringLiteral("b%1").arg(requests.size()));
                    WaveformMap answer;
                    for (const WaveformRequest& r : requests)
                        answer.set(WaveformService::batchCacheKey(r.path, r.startTime, r.endTime),
                                   {double(r.numPoints)});
                    co_return answer;
                },
                processors};
    }

    // Blocks until the whole load has finished, so the events are complete when it returns.
    void load(const Project& project, int processors) {
        QCoro::waitFor(fetchWaveformsInBackground(
            project, [this] { events.append("u"); }, cache, options(processors)));
    }
};

class WaveformLoader : public ::testing::Test {};

std::vector<std::shared_ptr<Clip>> clips(int n) {
    std::vector<std::shared_ptr<Clip>> out;
    for (int i = 0; i < n; ++i)
        out.push_back(audioClip(i));
    return out;
}

// Where the updates fall among the batches: the batch numbers (from 1) after which one came.
std::vector<int> updatesAfter(const QStringList& events) {
    // For example u, b8, u, b1, u gives 0, 1, 2: an update before any batch counts as 0.
    std::vector<int> after;
    int batch = 0;
    for (const QString& e : events) {
        if (e.startsWith('b'))
            ++batch;
        else
            after.push_back(batch);
    }
    return after;
}

TEST_F(WaveformLoader, BatchesScaleWithProcessorsAndRefreshAboutTwentyTimes) {
    struct Case {
        int processors, clips, batches, lastBatchSize;
        std::vector<int> updates;
    };
    // 125 batches over about twenty refreshes is 6.25, rounded up to one update every 7 batches.
    // The last multiple is 119, so batch 125 adds a final update for the remainder.
    std::vector<int> every7;
    for (int b = 7; b <= 119; b += 7)
        every7.push_back(b);
    every7.push_back(125);
    std::vector<int> all13;
    for (int b = 1; b <= 13; ++b)
        all13.push_back(b);
    // With 8 processors a batch holds 8 clips: 100 clips make 12 full batches and one of 4.
    // Thirteen batches are fewer than twenty, so each is followed by an update.
    const Case cases[] = {
        {8, 100, 13, 4, all13},    {8, 1000, 125, 8, every7},
        {2, 10, 3, 2, {1, 2, 3}},  // at least 4 per batch
        {64, 40, 3, 8, {1, 2, 3}}, // at most 16
        {8, 3, 1, 3, {1}},
    };
    for (const Case& c : cases) {
        const auto all = clips(c.clips);
        CountingService service;
        service.load(projectOf(all), c.processors);
        ASSERT_EQ(service.batches.size(), std::size_t(c.batches)) << c.clips;
        EXPECT_EQ(service.batches.back().size(), c.lastBatchSize) << c.clips;
        EXPECT_EQ(updatesAfter(service.events), c.updates) << c.clips;
        // One second needs fewer points than the minimum of 64, and the fake answers with the
        // number of points asked.
        for (const auto& clip : all)
            EXPECT_EQ(clip->customWaveform(), QList<double>{64.0});
    }
}

TEST_F(WaveformLoader, CachedClipsAreServedFirstWithOneUpdate) {
    const auto all = clips(10);
    CountingService service;
    // The fake never answers with a negative number, so these values can only come from the cache,
    // and each one identifies its clip.
    for (int i = 0; i < 10; ++i)
        service.cache.cachePut(clipWaveformKey(*all[i], rate), {double(-i)});
    service.load(projectOf(all), 8);
    EXPECT_TRUE(service.batches.empty());
    EXPECT_EQ(service.events, QStringList{"u"});
    EXPECT_EQ(all[3]->customWaveform(), QList<double>{-3.0});

    // Partly cached: the update for the cached ones comes before any batch.
    CountingService partly;
    // The clips still hold waveforms from the first load, yet nine are requested again: the cache
    // decides, not what a clip already has.
    partly.cache.cachePut(clipWaveformKey(*all[9], rate), {9.0});
    partly.load(projectOf(all), 8);
    EXPECT_EQ(partly.events, (QStringList{"u", "b8", "u", "b1", "u"}));
}

TEST_F(WaveformLoader, NothingHappensWithoutAudioClips) {
    ProjectFields fields;
    auto video = std::make_shared<Clip>("/v.mov", "v", rate, MediaType::video, 0);
    fields.clips.insert(video->id(), video);
    const QList<double> before = video->customWaveform();
    CountingService service;
    // Both loads record into the same service, so the empty list covers the video-only project and
    // the empty one.
    service.load(Project(fields), 8);
    service.load(Project(ProjectFields{}), 8);
    EXPECT_TRUE(service.events.isEmpty());
    EXPECT_EQ(video->customWaveform(), before);
}

TEST_F(WaveformLoader, RequestsCarryTheRangeAndPointsFromTheLength) {
    // The expected values follow 50 points per second, rounded down and kept within 64 to 10000:
    // 2.01 seconds gives 100.5, hence 100. The last duration would overflow 64 bits if multiplied
    // by 50 directly, and must still give the maximum.
    struct Case {
        Samples duration;
        int points;
    } cases[] = {{rate / 2, 64},
                 {30 * rate, 1500},
                 {3600LL * rate, 10000},
                 {0, 64},
                 {-rate, 64},
                 {2 * rate + rate / 100, 100},
                 {rate * 200 - 1, 9999},
                 {Samples{1} << 62, 10000}};
    for (const Case& c : cases)
        EXPECT_EQ(waveformPointsFor(c.duration, rate), c.points) << c.duration;

    // Only the in point is set: 72000 samples at 48000 per second is 1.5 s, and the missing end
    // stays empty in the request and becomes null in the key.
    ClipOptions options;
    options.sourceInSamples = 72000;
    auto open = std::make_shared<Clip>("/a.wav", "a", 30 * rate, MediaType::audio, 1, options);
    auto whole = std::make_shared<Clip>("/b.wav", "b", rate / 2, MediaType::audio, 1);
    CountingService service;
    service.load(projectOf({open, whole}), 8);
    ASSERT_EQ(service.batches.size(), 1u);
    QList<WaveformRequest> sent = service.batches[0];
    // Sorting by path keeps the checks independent of the order in which the project yields its
    // clips.
    std::sort(sent.begin(), sent.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(sent[0].startTime, 1.5);
    EXPECT_EQ(sent[0].endTime, std::nullopt);
    EXPECT_EQ(sent[0].numPoints, 1500);
    EXPECT_EQ(sent[1].startTime, std::nullopt);
    EXPECT_EQ(sent[1].numPoints, 64);
    EXPECT_EQ(clipWaveformKey(*open, rate), "/a.wav:1.5-null");
    EXPECT_EQ(clipWaveformKey(*whole, rate), "/b.wav");
}

} // namespace
} // namespace mirelo
