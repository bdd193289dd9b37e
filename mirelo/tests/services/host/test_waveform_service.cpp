// WaveformService against a recording handler on the waveform channel: what is sent, what is
// cached, and what a missing or malformed answer becomes.
#include "services/host/channel_registry.h"
#include "services/host/waveform_service.h"

#include <QCoroTask>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mirelo {
namespace {

using channel::Value;

Value peaksValue(std::initializer_list<double> values) {
    channel::List list;
    for (double v : values)
        list.emplace_back(v);
    return list;
}

// Stands in for the native extractor: records every call and answers with the reply the
// test gives for it.
class RecordingChannel {
public:
    explicit RecordingChannel(std::function<channel::Reply(const channel::MethodCall&)> answer)
        : answer_(std::move(answer)) {
        host::hostChannels().setMethodHandler(
            QString::fromLatin1(WaveformService::channelName),
            [this](const channel::MethodCall& call) -> QCoro::Task<channel::Reply> {
                calls.push_back(call);
                co_return answer_(call);
            });
    }
    ~RecordingChannel() {
        host::hostChannels().setMethodHandler(QString::fromLatin1(WaveformService::channelName),
                                              {});
    }

    // The items of the one call made so far.
    const channel::List& items(std::size_t call = 0) const {
        return calls.at(call).arguments.find("items")->asList();
    }

    struct Fetch {
        WaveformMap result;
        QStringList lines;
    };

    // One batch through the service, with the lines it printed.
    Fetch fetch(QList<WaveformRequest> requests) {
        Fetch f;
        f.result = QCoro::waitFor(service.fetchBatch(
            std::move(requests), [&](const QString& line) { f.lines.append(line); }));
        return f;
    }

    std::vector<channel::MethodCall> calls;
    // A service of this test's own, so every test starts with an empty cache.
    WaveformService service;

private:
    std::function<channel::Reply(const channel::MethodCall&)> answer_;
};

QList<double> list(std::initializer_list<double> values) {
    return QList<double>(values);
}

TEST(WaveformServiceKeys, PathAloneOrPathWithTheRange) {
    struct Case {
        std::optional<double> start, end;
        QString key;
    } cases[] = {
        {std::nullopt, std::nullopt, "/a.wav"},
        {1.5, 2.0, "/a.wav:1.5-2.0"},
        {1.5, std::nullopt, "/a.wav:1.5-null"},
        {std::nullopt, 3.0, "/a.wav:null-3.0"},
        {0.0, 0.1, "/a.wav:0.0-0.1"},
        {1.0 / 3.0, 1e21, "/a.wav:0.3333333333333333-1e+21"},
        {1e-7, 123456789.25, "/a.wav:1e-7-123456789.25"},
        {0.000001, 1e20, "/a.wav:0.000001-100000000000000000000.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaveformService::batchCacheKey("/a.wav", c.start, c.end), c.key);
}

TEST(WaveformService, SendsOneCallForWhatIsNotCachedAndCachesTheAnswers) {
    RecordingChannel channel([](const channel::MethodCall&) -> channel::Reply {
        return channel::Success{
            channel::Map{{"0", peaksValue({0.1, 0.2})}, {"1", peaksValue({0.3})}}};
    });
    channel.service.cachePut("/cached.wav", list({0.9}));

    const auto first = channel.fetch({{"/a.wav", 100, 1.5, 2.0},
                               {"/cached.wav", 64, std::nullopt, std::nullopt},
                               {"/b.wav", 64, std::nullopt, std::nullopt}});
    ASSERT_EQ(channel.calls.size(), 1u);
    EXPECT_EQ(channel.calls[0].method, "extractBatch");
    const channel::List& items = channel.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (Value(channel::Map{{"path", "/a.wav"},
                                            {"numPoints", 100},
                                            {"index", 0},
                                            {"startTime", 1.5},
                                            {"endTime", 2.0}})));
    // No range: the times are left out, not sent as null.
    EXPECT_EQ(items[1], (Value(channel::Map{{"path", "/b.wav"}, {"numPoints", 64}, {"index", 1}})));
    EXPECT_EQ(first.result.size(), 3u);
    EXPECT_EQ(*first.result.find("/a.wav:1.5-2.0"), list({0.1, 0.2}));
    EXPECT_EQ(*first.result.find("/cached.wav"), list({0.9}));
    EXPECT_EQ(*first.result.find("/b.wav"), list({0.3}));
    EXPECT_TRUE(first.lines.isEmpty());

    // Everything is cached now: no call at all, whatever the number of points asked.
    const auto second = channel.fetch({{"/a.wav", 5000, 1.5, 2.0}, {"/b.wav", 64, {}, {}}});
    EXPECT_EQ(channel.calls.size(), 1u);
    EXPECT_EQ(*second.result.find("/a.wav:1.5-2.0"), list({0.1, 0.2}));
    EXPECT_EQ(*second.result.find("/b.wav"), list({0.3}));
}

TEST(WaveformService, SameKeyTwiceInOneBatchIsSentTwiceAndTheLastAnswerStays) {
    RecordingChannel channel([](const channel::MethodCall&) -> channel::Reply {
        return channel::Success{channel::Map{{"0", peaksValue({0.1})}, {"1", peaksValue({0.2})}}};
    });
    const auto f =
        channel.fetch({{"/a.wav", 64, 1.0, 2.0}, {"/a.wav", 128, 1.0, 2.0}, {"/a.wav", 64, 1.0, 3.0}});
    ASSERT_EQ(channel.calls.size(), 1u);
    EXPECT_EQ(channel.items().size(), 3u);
    EXPECT_EQ(*f.result.find("/a.wav:1.0-2.0"), list({0.2}));
    EXPECT_EQ(*channel.service.cached("/a.wav:1.0-2.0"), list({0.2}));
    // A different range is its own entry; item 2 was not answered.
    EXPECT_EQ(*f.result.find("/a.wav:1.0-3.0"), WaveformService::defaultWaveform());
}

// What the reply holds, and what every request ends up with.
TEST(WaveformService, MissingAndMalformedAnswersBecomeTheSharedZeros) {
    const QList<double> zeros = WaveformService::defaultWaveform();
    ASSERT_EQ(zeros, QList<double>(64, 0.0));
    struct Case {
        const char* what;
        channel::Reply reply;
        bool printed;
        QList<double> first; // the waveform of item 0; item 1 is never answered well
    } cases[] = {
        {"a null reply", channel::Success{Value()}, false, zeros},
        {"item 1 missing", channel::Success{channel::Map{{"0", peaksValue({0.5})}}}, false,
         list({0.5})},
        {"keys that name no item",
         channel::Success{channel::Map{{"x", peaksValue({0.1})},
                                       {"7", peaksValue({0.1})},
                                       {"-1", peaksValue({0.1})},
                                       {"0", peaksValue({0.5})}}},
         false, list({0.5})},
        {"a key that is not text, after a good entry",
         channel::Success{channel::Map{{"0", peaksValue({0.5})}, {Value(1), peaksValue({0.1})}}},
         true, list({0.5})},
        {"a value that is not a list",
         channel::Success{channel::Map{{"1", Value("peaks")}, {"0", peaksValue({0.5})}}}, true,
         zeros},
        {"a reply that is not a map", channel::Success{Value(channel::List{})}, true, zeros},
        {"the extractor failed", channel::Error{"io", "disk gone", {}}, true, zeros},
        {"no extractor", channel::NotImplemented{}, true, zeros},
    };
    for (const Case& c : cases) {
        RecordingChannel channel([&](const channel::MethodCall&) { return c.reply; });
        const auto f = channel.fetch({{"/a.wav", 64, {}, {}}, {"/b.wav", 64, 0.0, std::nullopt}});
        EXPECT_EQ(*f.result.find("/a.wav"), c.first) << c.what;
        EXPECT_EQ(*f.result.find("/b.wav:0.0-null"), zeros) << c.what;
        if (c.printed) {
            ASSERT_EQ(f.lines.size(), 1) << c.what;
            EXPECT_TRUE(f.lines[0].startsWith("  - Batch waveform extraction failed: ")) << c.what;
        } else {
            EXPECT_TRUE(f.lines.isEmpty()) << c.what;
        }
        // The zeros are cached like an answer, so a failed waveform is not asked for again.
        const auto again = channel.fetch({{"/a.wav", 64, {}, {}}, {"/b.wav", 64, 0.0, std::nullopt}});
        EXPECT_EQ(channel.calls.size(), 1u) << c.what;
        EXPECT_EQ(*again.result.find("/b.wav:0.0-null"), zeros) << c.what;
    }
}

TEST(WaveformService, CacheDropsTheOldestAboveItsCapacity) {
    RecordingChannel channel([](const channel::MethodCall&) { return channel::Success{}; });
    const auto key = [](int i) { return QStringLiteral("/f%1.wav").arg(i); };
    for (int i = 0; i < WaveformService::cacheCapacity; ++i)
        channel.service.cachePut(key(i), list({double(i)}));
    ASSERT_EQ(channel.service.cacheSize(), WaveformService::cacheCapacity);

    // Re-putting an existing key makes it the newest and removes nothing; reading does not.
    channel.service.cachePut(key(0), list({-1}));
    ASSERT_NE(channel.service.cached(key(1)), nullptr);
    EXPECT_EQ(channel.service.cacheSize(), WaveformService::cacheCapacity);

    // The next new key evicts key 1 (now the oldest), not the refreshed key 0.
    channel.service.cachePut("/new.wav", list({7}));
    EXPECT_EQ(channel.service.cacheSize(), WaveformService::cacheCapacity);
    EXPECT_EQ(channel.service.cached(key(1)), nullptr);
    ASSERT_NE(channel.service.cached(key(0)), nullptr);
    EXPECT_EQ(*channel.service.cached(key(0)), list({-1}));
    EXPECT_NE(channel.service.cached(key(2)), nullptr);

    // A fetched answer is an insertion like any other.
    channel.fetch({{"/fetched.wav", 64, {}, {}}});
    EXPECT_EQ(channel.service.cached(key(2)), nullptr);
    EXPECT_NE(channel.service.cached("/fetched.wav"), nullptr);
}

} // namespace
} // namespace mirelo
