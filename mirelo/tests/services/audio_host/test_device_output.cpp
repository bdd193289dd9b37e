// A real device path: a private pulseaudio daemon with a null sink, played through QAudioSink
// for two seconds. Its own program, because Qt's sound backend connects once per process and
// must see the private daemon from the start. Skips with a message when no daemon starts.
#include "audio_files.h"

#include "services/audio_host/native_audio_player.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace mirelo::audiohost {
namespace {

using channel::Map;
using channel::Value;
using namespace testing;

constexpr auto sinkDescription = "MireloNullSink";

// pulseaudio on a socket of its own in a temporary folder, with nothing but a null sink.
class PulseDaemon {
public:
    ~PulseDaemon() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished(3000);
        }
    }

    // The socket's path, or why the daemon did not start.
    std::variant<QString, QString> start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty())
            return std::variant<QString, QString>(std::in_place_index<1>,
                                                  QStringLiteral("pulseaudio is not installed"));
        const QString socket = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(
            program,
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
             QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=mirelo_null "
                            "sink_properties=device.description=") +
                 QString::fromLatin1(sinkDescription)});
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10'000) {
            if (QFileInfo::exists(socket))
                return std::variant<QString, QString>(std::in_place_index<0>, socket);
            if (process_.state() == QProcess::NotRunning)
                break;
            process_.waitForFinished(50);
        }
        return std::variant<QString, QString>(
            std::in_place_index<1>, QStringLiteral("no pulseaudio daemon started: ") +
                                        QString::fromLocal8Bit(process_.readAll()).trimmed());
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

void runFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(DeviceOutput, TwoSecondsThroughANullSinkFollowTheWallClock) {
    PulseDaemon daemon;
    const auto started = daemon.start();
    if (started.index() == 1)
        GTEST_SKIP() << std::get<1>(started).toStdString();
    qputenv("PULSE_SERVER", ("unix:" + std::get<0>(started)).toLocal8Bit());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    writeWav(path, generate(48'000, 2, 3 * 48'000, sine(48'000, 440, 0.2)));

    host::ChannelRegistry registry;
    NativeAudioPlayer player(registry);
    const auto call = [&](const char* method, Value arguments = {}) {
        return QCoro::waitFor(registry.invokeMethod(NativeAudioPlayer::methodChannelName, method,
                                                    std::move(arguments)));
    };
    const channel::Reply list = call("getOutputDevices");
    ASSERT_TRUE(std::holds_alternative<channel::Success>(list));
    std::optional<std::int64_t> id;
    for (const Value& device : std::get<channel::Success>(list).value.asList())
        if (device.find("name")->asText() == sinkDescription)
            id = device.find("id")->asInt();
    ASSERT_TRUE(id) << "Qt Multimedia does not list the null sink";
    const channel::Reply chosen = call("setOutputDevice", Map{{"deviceId", *id}});
    ASSERT_TRUE(std::holds_alternative<channel::Success>(chosen))
        << host::describeFailure(chosen).toStdString();

    // A null sink that has just woken renders its first block only after its longest latency
    // (2 s); from then on it takes audio at the pace of the stream's short buffer.
    runFor(std::chrono::milliseconds(2500));

    // Each position with the wall-clock time it arrived at.
    std::vector<std::pair<std::int64_t, std::int64_t>> positions;
    bool completed = false;
    QElapsedTimer clock;
    host::Subscription events =
        registry.listen(NativeAudioPlayer::eventChannelName,
                        {[&](const Value& e) {
                             if (e.find("type")->asText() == "position")
                                 positions.emplace_back(clock.nsecsElapsed() / 1000,
                                                        e.find("microseconds")->asInt());
                             else if (e.find("type")->asText() == "completed")
                                 completed = true;
                         },
                         {},
                         {}});
    clock.start();
    const channel::Reply played =
        call("loadAndPlay", Map{{"path", path.toStdString()},
                                {"offsetMicros", std::int64_t{0}},
                                {"pan", 0.0},
                                {"durationMicros", std::int64_t{2'000'000}}});
    ASSERT_TRUE(std::holds_alternative<channel::Success>(played));
    runFor(std::chrono::milliseconds(2000));
    const auto seen = positions;
    runFor(std::chrono::milliseconds(1000));

    // The device pulls ahead by its buffer, but over the seconds the positions keep pace with
    // the wall clock.
    ASSERT_GE(seen.size(), 20u);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i].second, seen[i - 1].second);
    const auto [firstWall, firstPosition] = seen[seen.size() / 4];
    const auto [lastWall, lastPosition] = seen.back();
    ASSERT_GT(lastWall - firstWall, 800'000);
    const double pace = static_cast<double>(lastPosition - firstPosition) /
                        static_cast<double>(lastWall - firstWall);
    EXPECT_GT(pace, 0.8);
    EXPECT_LT(pace, 1.25);
    EXPECT_GT(lastPosition, 1'300'000);
    EXPECT_TRUE(completed);
}

} // namespace
} // namespace mirelo::audiohost
