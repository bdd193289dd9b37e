// The native player stand-in through its silent output in virtual time and its file output:
// what it reports, what it renders, and what it leaves out.
#include "audio_files.h"

#include "services/audio_host/audio_decoder.h"
#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mirelo::audiohost {
namespace {

using channel::Map;
using channel::Value;
using namespace testing;

// Files generated at this rate reach the mixer without resampling, which the exact sample
// comparisons below depend on. Some expectations spell the rate out as 48'000, so they must change
// together with this constant.
constexpr int rate = NativeAudioPlayer::defaultSampleRate;

// Each test sends method calls through the registry as the application would, moves virtual time
// with render or advance, and then checks the samples returned or the events collected.
class NativePlayer : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto output = std::make_unique<SilentOutput>(player.mixer());
        // The raw pointer has to be taken before the move, since the player owns the output
        // afterwards. A test that installs another output must not use render or advance from then
        // on, because this pointer is not updated.
        silent = output.get();
        player.setOutput(std::move(output));
        subscription = registry.listen(NativeAudioPlayer::eventChannelName,
                                       {[this](const Value& e) { events.push_back(e); }, {}, {}});
    }

    // Writing a name a second time replaces the earlier file, which lets looped cases reuse their
    // names.
    QString file(const QString& name, const Audio& audio) {
        const QString path = dir.filePath(name);
        writeWav(path, audio);
        return path;
    }

    // Waits for the reply and hands it back whatever it is, so tests that expect an error use this
    // and the others use ok.
    channel::Reply call(const char* method, Value arguments = {}) {
        return QCoro::waitFor(
            registry.invokeMethod(NativeAudioPlayer::methodChannelName, method, arguments));
    }
    // The assertion returns from this helper alone: after a failed call the test is marked failed
    // but still runs on.
    void ok(const char* method, Value arguments = {}) {
        const channel::Reply reply = call(method, std::move(arguments));
        ASSERT_TRUE(std::holds_alternative<channel::Success>(reply))
            << method << ": " << host::describeFailure(reply).toStdString();
    }
    // Offset and duration are in microseconds of the file, so an offset of 1'000'000 starts at
    // frame 48'000 of a 48 kHz file.
    void play(const QString& path, std::int64_t offset, std::int64_t duration, double pan = 0.0) {
        ok("loadAndPlay", Map{{"path", path.toStdString()},
                              {"offsetMicros", offset},
                              {"pan", pan},
                              {"durationMicros", duration}});
    }
    // Static so that the capture-light lambdas in the case tables can build arguments without a
    // fixture object.
    static Value slot(const char* id, const QString& path, std::int64_t offset,
                      std::int64_t duration, double volume = 1.0, double pan = 0.0) {
        return Map{{"slot", id},
                   {"path", path.toStdString()},
                   {"offsetMicros", offset},
                   {"volume", volume},
                   {"pan", pan},
                   {"durationMicros", duration}};
    }

    // Renders in virtual time and delivers what the mixer reported.
    std::vector<float> render(std::int64_t frames) {
        // Mixing and reporting are separate steps: the mixer's events reach the listener once
        // deliverEvents runs. The samples are interleaved stereo, two floats per frame.
        auto out = silent->render(frames);
        player.deliverEvents();
        return out;
    }
    void advance(std::chrono::milliseconds time) {
        silent->advance(time);
        player.deliverEvents();
    }

    // Positions in order of arrival, in microseconds from the start of the file rather than from
    // the start of the span.
    std::vector<std::int64_t> positions() const {
        std::vector<std::int64_t> out;
        for (const Value& e : events)
            if (e.find("type")->asText() == "position")
                out.push_back(e.find("microseconds")->asInt());
        return out;
    }
    // The events other than positions, as "completed" or "slotCompleted:<id>".
    std::vector<std::string> ends() const {
        std::vector<std::string> out;
        for (const Value& e : events) {
            const std::string& type = e.find("type")->asText();
            if (type == "completed")
                out.push_back(type);
            else if (type == "slotCompleted")
                out.push_back(type + ":" + e.find("slot")->asText());
        }
        return out;
    }

    QTemporaryDir dir;
    // Declared before the player, which is constructed from it and so must also be destroyed
    // first.
    host::ChannelRegistry registry;
    NativeAudioPlayer player{registry};
    SilentOutput* silent = nullptr;
    host::Subscription subscription;
    // Grows over the whole test. A test that compares ends() once per case has to clear it in
    // between.
    std::vector<Value> events;
};

TEST_F(NativePlayer, APrimaryAndASlotReportPositionsAndCompleteOnce) {
    // The primary plays 0.1 s to 0.5 s of a one-second file, so its end comes from the span and
    // not from the file running out.
    const QString a = file("a.wav", generate(rate, 2, rate, noise(1, 0.5)));
    const QString b = file("b.wav", generate(rate, 1, rate / 2, noise(2, 0.5)));
    play(a, 100'000, 400'000);
    ok("loadSlot", slot("s1", b, 0, 300'000));
    // Twenty steps of 50 ms make one second, well past the 400 ms primary, so a repeated
    // completion would show up too.
    for (int i = 0; i < 20; ++i)
        advance(std::chrono::milliseconds(50));

    // Positions come from the frames mixed, every 30 ms, offset included, until the end.
    const std::vector<std::int64_t> p = positions();
    // Even at the widest gap accepted below, 50 ms, a 400 ms span gives 8 positions.
    ASSERT_GE(p.size(), 8u);
    EXPECT_GE(p.front(), 100'000 + 20'000);
    for (std::size_t i = 1; i < p.size(); ++i) {
        EXPECT_GE(p[i] - p[i - 1], 20'000) << i;
        EXPECT_LE(p[i] - p[i - 1], 50'000) << i;
    }
    // The span ends at 100'000 + 400'000 = 500'000, and the last report may fall at most one 50 ms
    // gap short of it.
    EXPECT_LE(p.back(), 500'000);
    EXPECT_GE(p.back(), 450'000);
    // Both start together, so the 300 ms slot ends before the 400 ms primary.
    EXPECT_EQ(ends(), (std::vector<std::string>{"slotCompleted:s1", "completed"}));
    EXPECT_EQ(player.liveVoices(), 0u);
}

TEST_F(NativePlayer, SpansStoppedPausedOrReplacedNeverComplete) {
    const QString a = file("a.wav", generate(rate, 2, rate, noise(1, 0.5)));
    struct Case {
        const char* name;
        std::function<void(NativePlayer&)> act; // after 100 ms of a 200 ms primary and slot
        // Compared in order as well as content. When both spans end at the same moment, the
        // primary is expected first.
        std::vector<std::string> ends;
    };
    // Stop ends the primary and leaves the slot, while pause ends both. A new primary started at
    // 100 ms for 50 ms ends at 150 ms, before the slot at 200 ms; a new slot of 300 ms ends at 400
    // ms, after the primary. In both replacements a second completion would mean the replaced span
    // had reported as well.
    const std::vector<Case> cases = {
        {"nothing", [](NativePlayer&) {}, {"completed", "slotCompleted:s1"}},
        {"stopSlot",
         [](NativePlayer& t) {
             t.ok("stopSlot", Map{{"slot", "s1"}});
         },
         {"completed"}},
        {"stopAllSlots", [](NativePlayer& t) { t.ok("stopAllSlots"); }, {"completed"}},
        {"stop", [](NativePlayer& t) { t.ok("stop"); }, {"slotCompleted:s1"}},
        {"pause", [](NativePlayer& t) { t.ok("pause"); }, {}},
        {"primary replaced",
         [&a](NativePlayer& t) { t.play(a, 0, 50'000); },
         {"completed", "slotCompleted:s1"}},
        {"slot replaced",
         [&a](NativePlayer& t) { t.ok("loadSlot", slot("s1", a, 0, 300'000)); },
         {"completed", "slotCompleted:s1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one player and one event list, so what the previous case reported has to
        // go first.
        events.clear();
        play(a, 0, 200'000);
        ok("loadSlot", slot("s1", a, 0, 200'000));
        advance(std::chrono::milliseconds(100));
        c.act(*this);
        // Long enough for the longest span left, the 300 ms replacement slot, so no voice carries
        // over into the next case.
        advance(std::chrono::milliseconds(500));
        EXPECT_EQ(ends(), c.ends);
        EXPECT_EQ(player.liveVoices(), 0u);
    }
}

TEST_F(NativePlayer, AnEndMixedBeforeAStopIsNotReportedAfterIt) {
    const QString a = file("a.wav", generate(rate, 2, rate, noise(1, 0.5)));
    // Both spans last 100 ms, so the 200 ms mixed below take them past their ends.
    play(a, 0, 100'000);
    ok("loadSlot", slot("s1", a, 0, 100'000));
    // The mixer reaches both ends, and then the application stops before it hears of them.
    silent->advance(std::chrono::milliseconds(200));
    // Two calls are needed, since stop leaves slots alone.
    ok("stop");
    ok("stopSlot", Map{{"slot", "s1"}});
    // The ends are still waiting here, and delivery has to drop them because their voices were
    // stopped in the meantime.
    player.deliverEvents();
    EXPECT_EQ(ends(), std::vector<std::string>{});
}

TEST_F(NativePlayer, AMonoFilePannedLeftSoundsOnlyLeft) {
    // A tenth of a second is 4'800 frames, the same length as the 100'000 microsecond span played
    // below.
    const QString mono = file("mono.wav", generate(rate, 1, rate / 10, sine(rate, 1000, 0.5)));
    struct Case {
        double pan;
        float left;
        float right;
    };
    // Constant power for mono: full level at either end, 3 dB down at the centre.
    const float centre = static_cast<float>(std::cos(std::numbers::pi / 4));
    for (const Case& c :
         {Case{-1.0, 1.0f, 0.0f}, Case{1.0, 0.0f, 1.0f}, Case{0.0, centre, centre}}) {
        SCOPED_TRACE(c.pan);
        play(mono, 0, 100'000, c.pan);
        // Takes the whole file, so each pan starts with the previous span already played out.
        const std::vector<float> out = render(rate / 10);
        const Audio source = readWav(mono);
        for (std::int64_t f = 0; f < source.frames(); ++f) {
            // Compared without tolerance: the mixer has to apply the gain as one float
            // multiplication, with no ramp at the start.
            ASSERT_EQ(out[static_cast<std::size_t>(2 * f)], source.at(f, 0) * c.left) << f;
            ASSERT_EQ(out[static_cast<std::size_t>(2 * f + 1)], source.at(f, 0) * c.right) << f;
        }
    }
    // A stereo file is balanced instead: the centre leaves both sides at full level, and moving to
    // one side lowers the other, so at 0.5 the right stays at 1.
    EXPECT_EQ(panGains(-1.0, 2), (StereoGains{1.0f, 0.0f}));
    EXPECT_EQ(panGains(0.0, 2), (StereoGains{1.0f, 1.0f}));
    EXPECT_EQ(panGains(0.5, 2).right, 1.0f);
}

TEST_F(NativePlayer, AnOffsetStartsOnItsExactFrame) {
    // Every frame holds its own index, exactly representable in float.
    const auto index = [](std::int64_t f, int c) {
        // Dividing by a power of two keeps the integers exact; the largest here is 192'000, far
        // below the 2^24 a float can hold. The added 1 keeps frame 0 from being zero, so it cannot
        // pass for silence.
        return static_cast<float>(f * 2 + c + 1) / 1048576.0f;
    };
    const Audio source = generate(rate, 2, 2 * rate, index);
    play(file("ramp.wav", source), 1'000'000, 500'000);
    // Takes 1'000 of the span's 24'000 frames, so the ramp is still playing when the short file
    // replaces it. The single completion expected at the end therefore belongs to the short file.
    const std::vector<float> out = render(1000);
    for (std::int64_t f = 0; f < 1000; ++f) {
        ASSERT_EQ(out[static_cast<std::size_t>(2 * f)], index(48'000 + f, 0)) << f;
        ASSERT_EQ(out[static_cast<std::size_t>(2 * f + 1)], index(48'000 + f, 1)) << f;
    }
    // An offset past the end plays nothing and ends at once.
    play(file("short.wav", generate(rate, 2, 100, index)), 5'000'000, 500'000);
    // The offset of 5 s is frame 240'000 of a file with 100 frames.
    const std::vector<float> after = render(256);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(ends(), std::vector<std::string>{"completed"});
}

TEST_F(NativePlayer, AResampledFileKeepsItsLength) {
    // One second at 44.1 kHz is one second at 48 kHz.
    const QString path = file("cd.wav", generate(44'100, 2, 44'100, sine(44'100, 440, 0.5)));
    auto decoder = AudioDecoder::open(path, rate);
    ASSERT_TRUE(decoder.ok()) << decoder.error().toStdString();
    ASSERT_TRUE((*decoder)->resamples());
    // Room for 4'096 stereo frames; read is given and returns frames, not samples.
    std::vector<float> buffer(2 * 4096);
    std::int64_t total = 0;
    // A result of zero or less ends the loop.
    for (std::int64_t got; (got = (*decoder)->read(buffer.data(), 4096)) > 0;)
        total += got;
    EXPECT_EQ(total, 48'000);

    // Through the player: the span runs out with the file, which then completes.
    play(path, 0, 2'000'000);
    // Renders 52'800 frames, 0.1 s more than the file holds, so sound running past its end would
    // be found.
    const std::vector<float> out = render(rate + 4800);
    EXPECT_EQ(ends(), std::vector<std::string>{"completed"});
    // Stays at -1 if everything is silent, which then fails the lower bound.
    std::int64_t lastSound = -1;
    for (std::int64_t f = 0; f < rate + 4800; ++f)
        if (out[static_cast<std::size_t>(2 * f)] != 0.0f)
            lastSound = f;
    // The last frame of the second is 47'999. Sound stopping much earlier would mean the
    // resampler's tail was lost.
    EXPECT_GT(lastSound, 47'900);
    EXPECT_LT(lastSound, 48'000);
}

// The mix written to a file through the device's pull path, read back and compared with the
// inputs summed.
TEST_F(NativePlayer, TheFileOutputHoldsThePrimaryAndTheSlotSummed) {
    struct Case {
        const char* name;
        int fileRate;
        float tolerance;
    };
    // soxr's high quality keeps the pass band within 0.01 dB over a 20-bit noise floor: two
    // sines of 0.4 may be off by 2 x 0.4 x (10^(0.01/20) - 1) + 2^-20, under 1e-3. Without
    // resampling the sum is exact.
    for (const Case& c : {Case{"same rate", rate, 0.0f}, Case{"resampled", 44'100, 1e-3f}}) {
        SCOPED_TRACE(c.name);
        // Noise suits the exact case, where any altered sample shows. It fills the whole band and
        // cannot be recomputed at another rate, so the resampled case uses sines, which can be
        // generated again at the output rate. The two amplitudes of 0.4 add up to at most 0.8,
        // below full scale.
        const bool exact = c.tolerance == 0.0f;
        const Audio a =
            generate(c.fileRate, 2, c.fileRate, exact ? noise(3, 0.4) : sine(c.fileRate, 440, 0.4));
        const Audio b = generate(c.fileRate, 2, c.fileRate,
                                 exact ? noise(4, 0.4) : sine(c.fileRate, 1250, 0.4));
        const QString pathA = file("a.wav", a);
        const QString pathB = file("b.wav", b);
        const QString out = dir.filePath("mix.wav");
        auto output = FileOutput::create(player.mixer(), out);
        ASSERT_TRUE(output.ok()) << output.error().toStdString();
        // Kept before ownership moves to the player, since the test still has to call render and
        // finish on it.
        FileOutput* fileOutput = output->get();
        player.setOutput(std::move(output).value());
        play(pathA, 0, 1'000'000);
        ok("loadSlot", slot("b", pathB, 0, 1'000'000));
        // The spans last 1 s, so the final 100 ms of the file must be silence.
        ASSERT_TRUE(fileOutput->render(std::chrono::milliseconds(1100)).ok());
        // The file is read back below, so it has to be finished first.
        ASSERT_TRUE(fileOutput->finish().ok());
        player.deliverEvents();
        EXPECT_EQ(ends(), (std::vector<std::string>{"completed", "slotCompleted:b"}));
        events.clear();

        const Audio mix = readWav(out);
        ASSERT_EQ(mix.rate, rate);
        ASSERT_EQ(mix.channels, 2);
        // 48'000 * 11 / 10 is 52'800 frames, or 1.1 s.
        ASSERT_EQ(mix.frames(), rate * 11 / 10);
        if (exact) {
            for (std::int64_t f = 0; f < mix.frames(); ++f)
                for (int ch = 0; ch < 2; ++ch) {
                    // From frame 48'000 on both inputs have ended, and exact zeros are expected.
                    const float want = f < rate ? a.at(f, ch) + b.at(f, ch) : 0.0f;
                    ASSERT_EQ(mix.at(f, ch), want) << f << "/" << ch;
                }
        } else {
            // Away from the edges, where the filter starts and stops, the mix follows the
            // two sines at the output rate.
            const Generator sa = sine(rate, 440, 0.4);
            const Generator sb = sine(rate, 1250, 0.4);
            float worst = 0.0f;
            // Skips 2'000 frames, about 42 ms, at either end. The left channel is enough because
            // sine gives every channel the same value.
            for (std::int64_t f = 2000; f < rate - 2000; ++f)
                worst = std::max(worst, std::fabs(mix.at(f, 0) - (sa(f, 0) + sb(f, 0))));
            EXPECT_LT(worst, c.tolerance);
        }
        // Takes the file output's place before the next case creates mix.wav again under the same
        // path.
        player.setOutput(std::make_unique<SilentOutput>(player.mixer()));
    }
}

TEST_F(NativePlayer, VolumesApplyAtOnceAndToTheNextPrimary) {
    // With a constant input, the first sample of a block shows the sum of the volumes directly.
    // All values used are exact in float, so they can be compared for equality.
    const QString a =
        file("a.wav", generate(rate, 2, rate, [](std::int64_t, int) { return 0.5f; }));
    // Set while no primary exists, so the player has to remember it for the one loaded next.
    ok("setPrimaryVolume", Map{{"volume", 0.5}});
    play(a, 0, 1'000'000);
    EXPECT_EQ(render(256)[0], 0.25f);
    ok("setPrimaryVolume", Map{{"volume", 1.0}});
    // Read from the first frame after the call, so a gradual change of volume would fail here.
    EXPECT_EQ(render(256)[0], 0.5f);
    ok("loadSlot", slot("s", a, 0, 1'000'000, 0.5));
    // The primary gives 0.5 and the slot 0.5 * 0.5 = 0.25.
    EXPECT_EQ(render(256)[0], 0.75f);
    ok("setSlotVolume", Map{{"slot", "s"}, {"volume", 0.0}});
    EXPECT_EQ(render(256)[0], 0.5f);
}

TEST_F(NativePlayer, BadCallsGetClearErrors) {
    const QString a = file("a.wav", generate(rate, 2, 100, noise(1, 0.5)));
    struct Case {
        const char* method;
        Value arguments;
        std::string code;
    };
    // Missing, mistyped or out-of-range arguments give bad_args; well-formed arguments whose file
    // cannot be opened give load_failed. The folder stands for a path that exists but is no audio
    // file, and the negative offset comes with a good file so that nothing else can be the cause.
    const std::vector<Case> cases = {
        {"loadAndPlay", Map{{"path", "x"}}, "bad_args"},
        {"loadAndPlay",
         Map{{"path", dir.filePath("missing.wav").toStdString()},
             {"offsetMicros", 0},
             {"pan", 0.0},
             {"durationMicros", 10}},
         "load_failed"},
        {"loadAndPlay",
         Map{{"path", dir.path().toStdString()},
             {"offsetMicros", 0},
             {"pan", 0.0},
             {"durationMicros", 10}},
         "load_failed"},
        {"loadAndPlay",
         Map{{"path", a.toStdString()}, {"offsetMicros", -1}, {"pan", 0.0}, {"durationMicros", 10}},
         "bad_args"},
        {"loadSlot", Map{{"slot", "s"}}, "bad_args"},
        {"loadSlots", Map{{"slots", "none"}}, "bad_args"},
        {"setSlotVolume", Map{{"slot", "s"}}, "bad_args"},
        {"setOutputDevice", Map{{"deviceId", 100000}}, "bad_args"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const channel::Reply reply = call(c.method, c.arguments);
        const auto* error = std::get_if<channel::Error>(&reply);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_TRUE(error->message && !error->message->empty());
    }
    // A method the player does not know gets a reply of its own kind, not an error with a code.
    EXPECT_TRUE(std::holds_alternative<channel::NotImplemented>(call("seek")));
    // A good slot beside a bad one still plays.
    EXPECT_TRUE(std::holds_alternative<channel::Error>(call(
        "loadSlots", Map{{"slots", channel::List{slot("good", a, 0, 1000),
                                                 slot("bad", dir.filePath("no.wav"), 0, 1000)}}})));
    // The good slot lasts 1'000 microseconds, 48 frames, so one block of 256 carries it to its
    // end. The error reply above therefore does not mean that nothing was loaded.
    render(256);
    EXPECT_EQ(ends(), std::vector<std::string>{"slotCompleted:good"});
}

TEST_F(NativePlayer, TheDeviceListIsWhatTheMachineHas) {
    // On a machine without sound devices the list is empty, and nothing fails.
    const channel::Reply reply = call("getOutputDevices");
    const auto* success = std::get_if<channel::Success>(&reply);
    ASSERT_TRUE(success);
    ASSERT_TRUE(success->value.isList());
    // Ids are expected to count up from 0 in list order.
    std::int64_t id = 0;
    for (const Value& device : success->value.asList()) {
        EXPECT_EQ(device.find("id")->asInt(), id++);
        EXPECT_TRUE(device.find("name")->isText());
    }
}

} // namespace
} // namespace mirelo::audiohost
