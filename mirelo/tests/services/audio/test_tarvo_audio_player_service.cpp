// The native player's client: what each method sends and prints, how reports become its
// streams and state, and the saved output device.
#include "services/audio/audio_device_notifier.h"
#include "services/audio/tarvo_audio_player_service.h"

#include "io/settings/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace mirelo {
namespace {

using channel::Value;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Results without a default value cannot be waited for directly.
template <class T> QCoro::Task<std::optional<Result<T>>> optionally(QCoro::Task<Result<T>> task) {
    // The task is moved into this coroutine's own frame, so it stays alive until it has been
    // awaited. The finished Result then converts into a filled optional, which is a type that can
    // start out empty.
    co_return co_await std::move(task);
}
// Runs a task to its end from plain test code: waitFor keeps the event loop turning until the
// coroutine finishes. The dereference needs no check, because optionally() returns a filled
// optional whether the Result inside holds a value or a failure.
template <class T> Result<T> awaited(QCoro::Task<Result<T>> task) {
    return *QCoro::waitFor(optionally(std::move(task)));
}

// The native side of both channels: records every call, answers with a set reply, and keeps
// the event sink so a test can send reports.
struct RecordingPlayer {
    // Both handlers capture `this`, so the recorder must stay at one address and outlive anything
    // that can still call through the registry.
    explicit RecordingPlayer(host::ChannelRegistry& registry) {
        registry.setMethodHandler(
            TarvoAudioPlayerService::methodChannelName,
            [this](const channel::MethodCall& call) -> QCoro::Task<channel::Reply> {
                // Recorded before the reply is worked out, so a call that is answered with an
                // error still counts in `calls`.
                calls.push_back(call);
                co_return reply(call);
            });
        // The first function runs when a client starts to listen and keeps its sink; the second
        // runs when it cancels and drops it. Tests rely on this: a null sink means that nobody
        // listens any more.
        registry.setStreamHandler(
            TarvoAudioPlayerService::eventChannelName,
            {[this](const Value&, std::shared_ptr<host::EventSink> s) { sink = std::move(s); },
             [this](const Value&) { sink.reset(); }});
    }

    std::vector<channel::MethodCall> calls;
    std::shared_ptr<host::EventSink> sink;
    // Looked up at every call, so a test can swap it between two calls on the same service. Until
    // then each call succeeds with an empty value.
    std::function<channel::Reply(const channel::MethodCall&)> reply =
        [](const channel::MethodCall&) { return channel::Success{}; };
};

// The order of the members matters. The registry and the player's handlers must exist before the
// service connects to them, and `lines` before the service can print. Destruction runs backwards,
// so the service, which still sends its stop calls while it is destroyed, finds the recorder
// alive.
struct Fixture {
    host::ChannelRegistry registry;
    RecordingPlayer player{registry};
    std::vector<QString> lines;
    TarvoAudioPlayerService service{registry, [this](const QString& l) { lines.push_back(l); }};
};

// Runs a table of commands, each on a fresh fixture: first with a succeeding player, to compare
// the message and the printed lines, then again with a failing one, to check the error text.
TEST(TarvoAudioPlayerService, EachMethodSendsItsArgumentsAndPrintsItsLine) {
    using Call = std::function<QCoro::Task<Result<void>>(TarvoAudioPlayerService&)>;
    // Takes the service as a parameter instead of holding one, so that the same entry can be
    // called twice and on whichever fixture the loop has built.
    struct Case {
        const char* name;
        Call call;
        channel::MethodCall sent;
        std::vector<QString> printed;
    };
    const std::vector<Case> cases = {
        {"loadAndPlay",
         [](auto& s) {
             // The times are sent in whole microseconds but printed as milliseconds cut off, not
             // rounded: 2'345'999 prints as 2345ms and 1'500'700 as 1500ms. Likewise the full path
             // is sent while the line shows just the file name.
             return s.loadAndPlay("/media/a b/Dialog 1.wav", 2'345'999, microseconds(1'500'700),
                                  -1.0);
         },
         {"loadAndPlay", channel::Map{{"path", "/media/a b/Dialog 1.wav"},
                                      {"offsetMicros", std::int64_t{1'500'700}},
                                      {"pan", -1.0},
                                      {"durationMicros", std::int64_t{2'345'999}}}},
         {"[AudioService] loadAndPlay path=Dialog 1.wav offset=1500ms pan=-1.0 dur=2345ms"}},
        {"loadSlot",
         [](auto& s) {
             // Here pan comes before volume: 0.25 is the pan and 1.0 the volume, as the expected
             // map shows. A duration of 999 microseconds is below one millisecond and so prints as
             // 0ms.
             return s.loadSlot("track-7", "relative.wav", 999, microseconds(0), 0.25, 1.0);
         },
         {"loadSlot", channel::Map{{"slot", "track-7"},
                                   {"path", "relative.wav"},
                                   {"offsetMicros", std::int64_t{0}},
                                   {"volume", 1.0},
                                   {"pan", 0.25},
                                   {"durationMicros", std::int64_t{999}}}},
         {"[AudioService] loadSlot slot=\"track-7\" path=relative.wav offset=0ms vol=1.0 "
          "pan=0.25 dur=0ms"}},
        {"loadSlots",
         [](auto& s) {
             // In SlotLoad the volume comes before the pan, the reverse of the loadSlot arguments:
             // slot "a" has volume 0.5 and pan 1.0. The numbers within a slot all differ, so two
             // swapped fields would show up in the comparison.
             return s.loadSlots({SlotLoad{"a", "/x/a.wav", 10, 0.5, 1.0, 20},
                                 SlotLoad{"b", "/x/b.wav", 30, 0.0, -0.5, 40}});
         },
         {"loadSlots",
          channel::Map{
              {"slots", channel::List{channel::Map{{"slot", "a"},
                                                   {"path", "/x/a.wav"},
                                                   {"offsetMicros", std::int64_t{10}},
                                                   {"volume", 0.5},
                                                   {"pan", 1.0},
                                                   {"durationMicros", std::int64_t{20}}},
                                      channel::Map{{"slot", "b"},
                                                   {"path", "/x/b.wav"},
                                                   {"offsetMicros", std::int64_t{30}},
                                                   {"volume", 0.0},
                                                   {"pan", -0.5},
                                                   {"durationMicros", std::int64_t{40}}}}}}},
         {"[AudioService] loadSlots: 2 slots"}},
        {"stopSlot",
         [](auto& s) { return s.stopSlot("a"); },
         {"stopSlot", channel::Map{{"slot", "a"}}},
         {}},
        {"setSlotVolume",
         [](auto& s) { return s.setSlotVolume("a", 0.5); },
         {"setSlotVolume", channel::Map{{"slot", "a"}, {"volume", 0.5}}},
         {}},
        {"setPrimaryVolume",
         [](auto& s) { return s.setPrimaryVolume(1.0); },
         {"setPrimaryVolume", channel::Map{{"volume", 1.0}}},
         {}},
        {"pause", [](auto& s) { return s.pause(); }, {"pause", Value()}, {}},
        {"stop",
         [](auto& s) { return s.stop(); },
         {"stop", Value()},
         {"[AudioService] stop() called"}},
        {"stopAllSlots",
         [](auto& s) { return s.stopAllSlots(); },
         {"stopAllSlots", Value()},
         {"[AudioService] stopAllSlots()"}},
        {"setOutputDevice",
         [](auto& s) { return s.setOutputDevice(3); },
         {"setOutputDevice", channel::Map{{"deviceId", 3}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const Result<void> result = QCoro::waitFor(c.call(f.service));
        EXPECT_TRUE(result.ok());
        // Stops the test on a wrong count, since the next line reads the first element. It also
        // proves that one command leads to exactly one message.
        ASSERT_EQ(f.player.calls.size(), 1u);
        EXPECT_EQ(f.player.calls[0], c.sent);
        // Commands with an empty `printed` list must stay silent, so a new log line in one of them
        // fails here.
        EXPECT_EQ(f.lines, c.printed);

        // A failure of the native side fails the method, naming the method and the cause.
        f.player.reply = [](const channel::MethodCall&) {
            // The code and the message are expected back joined as "device: gone", after the name
            // of the method that failed.
            return channel::Error{"device", "gone", {}};
        };
        const Result<void> failed = QCoro::waitFor(c.call(f.service));
        ASSERT_FALSE(failed.ok());
        EXPECT_TRUE(failed.error().contains(QString::fromLatin1(c.name)));
        EXPECT_TRUE(failed.error().contains("device: gone"));
    }
}

// Walks one service through load, pause, load, completion and stop. The steps build on each other,
// so their order cannot be changed freely.
TEST(TarvoAudioPlayerService, CommandsSetThePlayingFlagAndTheProcessingState) {
    Fixture f;
    EXPECT_FALSE(f.service.isPlaying());
    EXPECT_EQ(processingStateText(f.service.processingState()), "TarvoProcessingState.idle");

    // The flags change before the call is answered, and stay changed when it fails.
    f.player.reply = [](const channel::MethodCall&) { return channel::NotImplemented{}; };
    // An unanswered method counts as a failure too, yet the service already reports playing and
    // ready afterwards.
    EXPECT_FALSE(QCoro::waitFor(f.service.loadAndPlay("a.wav", 1, microseconds(0), 0.0)).ok());
    EXPECT_TRUE(f.service.isPlaying());
    EXPECT_EQ(processingStateText(f.service.processingState()), "TarvoProcessingState.ready");

    f.player.reply = [](const channel::MethodCall&) { return channel::Success{}; };
    EXPECT_TRUE(QCoro::waitFor(f.service.pause()).ok());
    EXPECT_FALSE(f.service.isPlaying());
    // Pausing clears the playing flag alone; the loaded sound stays ready.
    EXPECT_EQ(f.service.processingState(), TarvoProcessingState::ready);

    // Playing again first makes the next check meaningful: after the pause the flag was already
    // false, so the completed report could not be seen to clear it.
    EXPECT_TRUE(QCoro::waitFor(f.service.loadAndPlay("a.wav", 1, microseconds(0), 0.0)).ok());
    ASSERT_TRUE(f.player.sink);
    f.player.sink->success(channel::Map{{"type", "completed"}});
    EXPECT_FALSE(f.service.isPlaying());
    EXPECT_EQ(processingStateText(f.service.processingState()), "TarvoProcessingState.completed");

    EXPECT_TRUE(QCoro::waitFor(f.service.stop()).ok());
    // Stop leads back to idle even from the completed state.
    EXPECT_EQ(f.service.processingState(), TarvoProcessingState::idle);
}

// Feeds raw reports through the sink and compares what each signal delivered. No events are
// processed in between, so the signals must be emitted while the report is being handled.
TEST(TarvoAudioPlayerService, ReportsBecomeTheStreams) {
    Fixture f;
    std::vector<microseconds> positions;
    std::vector<TarvoPlayerState> states;
    std::vector<QString> slots;
    QObject::connect(&f.service, &TarvoAudioPlayerService::position,
                     [&](microseconds p) { positions.push_back(p); });
    QObject::connect(&f.service, &TarvoAudioPlayerService::playerState,
                     [&](TarvoPlayerState s) { states.push_back(s); });
    QObject::connect(&f.service, &TarvoAudioPlayerService::slotCompleted,
                     [&](const QString& s) { slots.push_back(s); });
    ASSERT_TRUE(f.player.sink);
    // A plain reference into the object that the recorder holds. Disposing makes the recorder let
    // go of it, so it must not be used after that point.
    auto& sink = *f.player.sink;

    sink.success(channel::Map{{"type", "position"}, {"microseconds", std::int64_t{1'020'000}}});
    sink.success(channel::Map{{"type", "position"}}); // no time: zero
    sink.success(channel::Map{{"type", "completed"}});
    sink.success(channel::Map{{"type", "slotCompleted"}, {"slot", "t2"}});
    sink.success(channel::Map{{"type", "slotCompleted"}}); // no slot: the empty id
    // What the client does not know, or cannot read, is dropped.
    sink.success(channel::Map{{"type", "buffering"}});
    // A time of the wrong type is treated differently from a missing one: the text "12" drops the
    // report, where a missing time gave a position of zero.
    sink.success(channel::Map{{"type", "position"}, {"microseconds", "12"}});
    // The right word, but not in a map, so it has no type to read. The next report is a map whose
    // type sits under an unknown key.
    sink.success(Value("completed"));
    sink.success(channel::Map{{"kind", "completed"}});
    sink.error(channel::Error{"stream", "broken", {}});

    // Three position reports were sent and two arrive: 1'020'000 and the zero. The one with text
    // as its time is absent.
    EXPECT_EQ(positions, (std::vector<microseconds>{microseconds(1'020'000), microseconds(0)}));
    EXPECT_EQ(states,
              std::vector<TarvoPlayerState>{TarvoPlayerState{TarvoProcessingState::completed}});
    EXPECT_EQ(slots, (std::vector<QString>{"t2", ""}));
    // Positions and dropped reports, the stream error included, print nothing, so these three
    // lines are the complete output.
    EXPECT_EQ(f.lines, (std::vector<QString>{
                           "[AudioService] ▶ completed event (primary slot done)",
                           "[AudioService] ▶ slotCompleted event: slot=\"t2\"",
                           "[AudioService] ▶ slotCompleted event: slot=\"\"",
                       }));

    // Disposed: the player is told to stop everything, and reports go nowhere.
    f.service.dispose();
    // The cancel handler has run, which shows that the service gave up its subscription and did
    // not merely ignore later reports.
    EXPECT_FALSE(f.player.sink);
    // Listening goes through the stream handler and is not recorded, so the two stop commands are
    // all that was sent during the whole test.
    ASSERT_EQ(f.player.calls.size(), 2u);
    EXPECT_EQ(f.player.calls[0].method, "stop");
    EXPECT_EQ(f.player.calls[1].method, "stopAllSlots");
}

// Separates "there are no devices" from "the answer cannot be read": null and an empty list
// succeed with no devices, while a wrong type or a missing field fails the call. An id of 0.0 is
// refused although it equals a whole number.
TEST(TarvoAudioPlayerService, DeviceListsAreReadOrRefused) {
    struct Case {
        const char* name;
        Value reply;
        std::optional<QList<AudioOutputDevice>> devices; // none: the call fails
    };
    const std::vector<Case> cases = {
        {"null", Value(), QList<AudioOutputDevice>{}},
        {"empty", channel::List{}, QList<AudioOutputDevice>{}},
        {"two",
         channel::List{channel::Map{{"id", 0}, {"name", "Built-in"}},
                       channel::Map{{"id", 1}, {"name", "My Device"}}},
         QList<AudioOutputDevice>{{0, "Built-in"}, {1, "My Device"}}},
        {"id as text", channel::List{channel::Map{{"id", "0"}, {"name", "Built-in"}}},
         std::nullopt},
        {"id as double", channel::List{channel::Map{{"id", 0.0}, {"name", "Built-in"}}},
         std::nullopt},
        {"no name", channel::List{channel::Map{{"id", 0}}}, std::nullopt},
        {"not a list", channel::Map{{"id", 0}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.player.reply = [&](const channel::MethodCall&) { return channel::Success{c.reply}; };
        const auto devices = awaited(f.service.getOutputDevices());
        // Fatal on purpose, because value() below may be read only from a successful result.
        ASSERT_EQ(devices.ok(), c.devices.has_value());
        if (c.devices) {
            EXPECT_EQ(devices.value(), *c.devices);
        }
    }
}

// The saved device: read back trimmed, written as given, applied after the wait by its
// exact name.
class AudioDevice : public ::testing::Test {
protected:
    QString filePath() const { return dir.filePath(AudioDeviceNotifier::fileName); }
    void writeFile(const QByteArray& content) {
        // A fatal assertion in a helper leaves the helper alone; the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(writeSettingsFile(filePath(), content).ok());
    }
    // A notifier that has read its file.
    std::unique_ptr<AudioDeviceNotifier> loaded() {
        auto notifier = std::make_unique<AudioDeviceNotifier>(dir.path(), [](const QString&) {});
        // The notifier reads its file from the event loop and not in its constructor. Without this
        // turn the value would still be empty.
        QCoreApplication::processEvents();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(notifier->isLoaded());
        return notifier;
    }

    // GoogleTest builds a new fixture object for each test, so no saved name carries over from one
    // test to another.
    QTemporaryDir dir;
    Fixture f;
};

// A file that is empty or holds just white space counts as nothing saved, the same as no file.
// Spaces inside a name stay, and the bytes are read as UTF-8.
TEST_F(AudioDevice, TheSavedNameIsReadTrimmed) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        std::optional<QString> state;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, std::nullopt},
        {"empty", QByteArray(""), std::nullopt},
        {"blank", QByteArray(" \n\t"), std::nullopt},
        {"plain", QByteArray("My Device"), QString("My Device")},
        {"padded", QByteArray("  My Device \r\n"), QString("My Device")},
        {"unicode", QByteArray("Kopfhörer"), QString::fromUtf8("Kopfhörer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the file of the previous case has to go first. Removing a
        // file that is not there merely returns false.
        QFile::remove(filePath());
        if (c.file)
            writeFile(*c.file);
        EXPECT_EQ(loaded()->value(), c.state);
    }
}

TEST_F(AudioDevice, AChosenNameIsWrittenAsGiven) {
    // None of these folders exist yet, so saving has to create them.
    const QString folder = dir.filePath("not/yet/there");
    AudioDeviceNotifier notifier(folder, [](const QString&) {});
    notifier.setDeviceName(" USB Audio ");
    EXPECT_EQ(notifier.value(), std::optional<QString>(" USB Audio "));
    // The read that was still pending takes its turn here. If it replaced the choice, the trimmed
    // "USB Audio" would appear in place of " USB Audio ".
    QCoreApplication::processEvents();
    // The choice made before the file was read stays.
    EXPECT_EQ(notifier.value(), std::optional<QString>(" USB Audio "));
    QFile file(QDir(folder).filePath(AudioDeviceNotifier::fileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(" USB Audio "));
}

TEST_F(AudioDevice, AFailedWriteKeepsTheNameForTheRun) {
    // A folder where the file should be: the write fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath(AudioDeviceNotifier::fileName));
    std::vector<QString> lines;
    AudioDeviceNotifier notifier(dir.path(), [&](const QString& l) { lines.push_back(l); });
    notifier.setDeviceName("My Device");
    // The choice takes effect in memory even though it could not be saved.
    EXPECT_EQ(notifier.value(), std::optional<QString>("My Device"));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().startsWith("[Settings] cannot keep the output device"));
}

TEST_F(AudioDevice, TheSavedDeviceIsAppliedAfterTheWaitByItsExactName) {
    // The entries are chosen to pin down the matching: id 0 differs from the saved name in case
    // alone, and ids 2 and 3 carry the same name. The expected result is 2, the first exact match.
    const Value devices = channel::List{channel::Map{{"id", 0}, {"name", "my device"}},
                                        channel::Map{{"id", 1}, {"name", "Built-in"}},
                                        channel::Map{{"id", 2}, {"name", "My Device"}},
                                        channel::Map{{"id", 3}, {"name", "My Device"}}};
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        Value devices;
        std::vector<std::string> calls;
        // The id that must be sent to the player, or none when no device may be set.
        std::optional<std::int64_t> chosen;
    };
    const std::vector<Case> cases = {
        {"match", QByteArray("My Device\n"), devices, {"getOutputDevices", "setOutputDevice"}, 2},
        {"no match", QByteArray("Headphones"), devices, {"getOutputDevices"}, std::nullopt},
        {"nothing saved", std::nullopt, devices, {}, std::nullopt},
        {"no devices", QByteArray("My Device"), Value(), {"getOutputDevices"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.player.reply = [&](const channel::MethodCall& call) {
            return call.method == "getOutputDevices" ? channel::Success{c.devices}
                                                     : channel::Success{};
        };
        QFile::remove(filePath());
        if (c.file)
            writeFile(*c.file);
        // Built with the player: the file is read during the wait, so it is read after it.
        AudioDeviceNotifier device(dir.path(), [](const QString&) {});
        std::vector<milliseconds> waits;
        QCoro::waitFor(applyPersistedDevice(fixture.service, device,
                                            [&](milliseconds wait) -> QCoro::Task<void> {
                                                // The wait is passed in as a function, so the test
                                                // records the requested time and returns at once
                                                // instead of sleeping.
                                                waits.push_back(wait);
                                                // Nothing may be sent to the player before the wait
                                                // is over.
                                                EXPECT_TRUE(fixture.player.calls.empty());
                                                // Lets the notifier load its file in the middle of
                                                // the wait. A step that had taken the saved name
                                                // earlier would find none and never ask for the
                                                // devices.
                                                QCoreApplication::processEvents();
                                                co_return;
                                            }));
        // One wait of 300 ms is expected in every case, even when nothing is saved, since that is
        // known only afterwards.
        EXPECT_EQ(waits, std::vector<milliseconds>{milliseconds(300)});
        std::vector<std::string> methods;
        for (const auto& call : fixture.player.calls)
            methods.push_back(call.method);
        // With no saved name the device list is not even requested; with a name that matches
        // nothing, the list is requested but no device is set.
        EXPECT_EQ(methods, c.calls);
        if (c.chosen) {
            EXPECT_EQ(fixture.player.calls.back().arguments,
                      Value(channel::Map{{"deviceId", *c.chosen}}));
        }
    }
}

TEST_F(AudioDevice, AFailedDeviceListChangesNothingAndAGonePlayerEndsTheStep) {
    writeFile("My Device");
    auto device = loaded();
    f.player.reply = [](const channel::MethodCall&) {
        return channel::Error{"device", "gone", {}};
    };
    QCoro::waitFor(applyPersistedDevice(f.service, *device,
                                        [](milliseconds) -> QCoro::Task<void> { co_return; }));
    // The step ends quietly after the failed list: no second attempt and no setOutputDevice.
    ASSERT_EQ(f.player.calls.size(), 1u);
    EXPECT_EQ(f.player.calls[0].method, "getOutputDevices");

    // The player goes away while the step waits: nothing is asked.
    auto service = std::make_unique<TarvoAudioPlayerService>(f.registry, [](const QString&) {});
    // Forgets the request made through the first service, so what follows belongs to the second
    // one.
    f.player.calls.clear();
    QCoro::waitFor(applyPersistedDevice(*service, *device, [&](milliseconds) -> QCoro::Task<void> {
        // Destroys the service while applyPersistedDevice still holds a reference to it. After the
        // wait the step has to notice this before it touches the service again.
        service.reset();
        co_return;
    }));
    // The destroyed service stopped the player, and nothing else was sent.
    std::vector<std::string> methods;
    for (const auto& call : f.player.calls)
        methods.push_back(call.method);
    // A getOutputDevices in this list would mean that the step went on after its player was gone.
    EXPECT_EQ(methods, (std::vector<std::string>{"stop", "stopAllSlots"}));
}

} // namespace
} // namespace mirelo
