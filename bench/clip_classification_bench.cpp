// Clips through clipClassification the way the classification driver sends them: in batches
// of clamp(processors, 4, 64) at once, each batch awaited before the next. The same clips go
// once through AmbroLight's daemon and once in process, in the same run, with a fresh cache
// each time. Reports the total time, the longest single wait and how close any clip came to
// the runner's time limit; a clip that waits in the daemon's queue counts that wait against
// its limit.
//
//   clip_classification_bench [--clips N] [--min-seconds S] [--max-seconds S]
//
// Defaults: 200 clips of 5 s to 10 min (log-uniform lengths, tones, noise and chirps made
// with sox at 8 kHz to keep the files small; the program resamples them).

#include "services/classify/clip_classification.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace mirelo;

struct Pass {
    double totalSeconds = 0;
    double longestWait = 0;
    int failures = 0;
    int nearLimit = 0; // waits over 80 % of the limit
    QString firstFailure;
};

bool makeClip(const QString& path, double seconds, int kind) {
    QStringList args{QStringLiteral("-n"),    QStringLiteral("-r"),
                     QStringLiteral("8000"),  QStringLiteral("-b"),
                     QStringLiteral("16"),    path,
                     QStringLiteral("synth"), QString::number(seconds, 'f', 2)};
    switch (kind % 3) {
    case 0:
        args << QStringLiteral("sine") << QStringLiteral("220-1760");
        break;
    case 1:
        args << QStringLiteral("pinknoise");
        break;
    default:
        args << QStringLiteral("square") << QStringLiteral("110") << QStringLiteral("tremolo")
             << QStringLiteral("6");
        break;
    }
    QProcess sox;
    sox.start(QStringLiteral("sox"), args);
    return sox.waitForFinished(120000) && sox.exitCode() == 0;
}

QCoro::Task<Pass> runPass(const QStringList& clips, int batch) {
    ClipClassifier classifier(defaultClipClassifierConfig());
    const double limit = double(classifier.config().timeout.count()) / 1000.0;
    Pass pass;
    QElapsedTimer total;
    total.start();
    for (qsizetype first = 0; first < clips.size(); first += batch) {
        const qsizetype last = std::min<qsizetype>(first + batch, clips.size());
        std::vector<QCoro::Task<double>> tasks;
        for (qsizetype i = first; i < last; ++i)
            tasks.push_back([](ClipClassifier& c, QString clip, Pass& p) -> QCoro::Task<double> {
                QElapsedTimer wait;
                wait.start();
                const auto outcome = co_await c.classify(clip);
                if (!outcome.ok()) {
                    ++p.failures;
                    if (p.firstFailure.isEmpty())
                        p.firstFailure = outcome.error().trimmed();
                }
                co_return double(wait.elapsed()) / 1000.0;
            }(classifier, clips[i], pass));
        for (auto& task : tasks) {
            const double waited = co_await std::move(task);
            pass.longestWait = std::max(pass.longestWait, waited);
            if (waited > 0.8 * limit)
                ++pass.nearLimit;
        }
    }
    pass.totalSeconds = double(total.elapsed()) / 1000.0;
    co_return pass;
}

void report(const char* name, const Pass& pass, int clips) {
    std::printf("%-11s total %8.1f s  per clip %6.2f s  longest wait %6.1f s  "
                "over 80%% of the limit %d  failures %d\n",
                name, pass.totalSeconds, pass.totalSeconds / clips, pass.longestWait,
                pass.nearLimit, pass.failures);
    if (!pass.firstFailure.isEmpty())
        std::printf("  first failure: %s\n", qPrintable(pass.firstFailure));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 200;
    double minSeconds = 5;
    double maxSeconds = 600;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--clips"))
            count = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--min-seconds"))
            minSeconds = std::max(0.5, args[i + 1].toDouble());
        else if (args[i] == QLatin1String("--max-seconds"))
            maxSeconds = std::max(minSeconds, args[i + 1].toDouble());
    }
    const QString program = defaultClipClassifierConfig().programPath;
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "no AmbroLight at %s\n", qPrintable(program));
        return 1;
    }

    QTemporaryDir dir;
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> logLength(std::log(minSeconds), std::log(maxSeconds));
    QStringList clips;
    double audio = 0;
    for (int i = 0; i < count; ++i) {
        const double seconds = std::exp(logLength(random));
        const QString path = dir.filePath(QStringLiteral("clip%1.wav").arg(i));
        if (!makeClip(path, seconds, i)) {
            std::fprintf(stderr, "sox could not make %s\n", qPrintable(path));
            return 1;
        }
        clips << path;
        audio += seconds;
    }
    const int batch = std::clamp(QThread::idealThreadCount(), 4, 64);
    std::printf("%d clips, %.1f min of audio, batches of %d\n", count, audio / 60.0, batch);

    // A private daemon that ends soon after the run.
    qputenv("AMBRO_SOCKET", QFile::encodeName(dir.filePath(QStringLiteral("ambro.sock"))));
    qputenv("AMBRO_IDLE_SECONDS", "20");
    qunsetenv("AMBRO_NO_DAEMON");
    const Pass daemon = QCoro::waitFor(runPass(clips, batch));
    qputenv("AMBRO_NO_DAEMON", "1");
    const Pass inProcess = QCoro::waitFor(runPass(clips, batch));
    report("daemon", daemon, count);
    report("in process", inProcess, count);
    std::printf("daemon / in process: %.2f\n", daemon.totalSeconds / inProcess.totalSeconds);
    return 0;
}
