/*
 * Looks programs up by name and runs them in one of two ways: runCommand awaits the end and
 * collects output and exit code, startCommand launches the program detached and returns. Both go
 * through findCommand and report trouble as text instead of throwing it. In runCommand the signal
 * handlers write to locals of the coroutine, so they are cut off before the result is handed out.
 */
#include "services/outside_command.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

namespace mirelo {
namespace {

// Bytes kept of each stream, 1048576; what comes after that is read and dropped.
constexpr qsizetype kOutputCap = 1 << 20;

// Programs that take a command's name on some systems without doing its job.
bool isImpostor(const std::string& name, const QString& path) {
    // The link is followed to its end because "open" can be a mere link to openvt, which starts a
    // program on a new virtual terminal.
    return name == "open" && QFileInfo(QFileInfo(path).canonicalFilePath()).fileName() == "openvt";
}

QStringList toQt(const std::vector<std::string>& arguments) {
    QStringList out;
    for (const auto& a : arguments)
        out << QString::fromStdString(a);
    return out;
}

std::string notFound(const std::string& name) {
    return "The command \"" + name + "\" was not found";
}

void appendCapped(std::string& to, const QByteArray& more) {
    // With 1048570 bytes held and 100 arriving, the first 6 are kept.
    const auto room = kOutputCap - static_cast<qsizetype>(to.size());
    if (room > 0)
        to.append(more.constData(), static_cast<std::size_t>(std::min(room, more.size())));
}

} // namespace

std::optional<std::string> findCommand(const std::string& name) {
    const QString path = QStandardPaths::findExecutable(QString::fromStdString(name));
    if (path.isEmpty() || isImpostor(name, path))
        return std::nullopt;
    return path.toStdString();
}

QCoro::Task<CommandRun> runCommand(std::string name, std::vector<std::string> arguments,
                                   std::chrono::milliseconds limit) {
    CommandRun run;
    const auto program = findCommand(name);
    if (!program) {
        run.failure = notFound(name);
        co_return run;
    }
    QProcess process;
    process.setProgram(QString::fromStdString(*program));
    process.setArguments(toQt(arguments));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A program that reads its input meets the end of it at once and does not wait for someone to
    // type.
    process.setStandardInputFile(QProcess::nullDevice());
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { appendCapped(run.output, process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { appendCapped(run.error, process.readAllStandardError()); });

    bool overLimit = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Marks the kill as the limit's doing, so that it can be told from a crash further down.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (process.state() != QProcess::NotRunning) {
            overLimit = true;
            process.kill();
        }
    });
    process.start();
    timer.start(limit);
    // Whether it started is known at once; then only the public finished signal is awaited.
    if (process.waitForStarted(-1)) {
        // The state is tested before each wait: a program that has already ended sends no further
        // finished signal, and awaiting one would hang.
        while (process.state() != QProcess::NotRunning)
            co_await qCoro(&process, &QProcess::finished);
    }
    timer.stop();
    if (process.error() == QProcess::FailedToStart) {
        run.failure = "The command \"" + name +
                      "\" could not be started: " + process.errorString().toStdString();
        co_return run;
    }
    // Takes what was still buffered when the program ended.
    appendCapped(run.output, process.readAllStandardOutput());
    appendCapped(run.error, process.readAllStandardError());
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    // Tested before the exit status, since a killed program also counts as crashed. Output
    // gathered up to the kill stays in run.
    if (overLimit) {
        run.failure = "The command \"" + name + "\" did not finish within " +
                      std::to_string(limit.count()) + " ms";
        co_return run;
    }
    // After a crash the exit code has no meaning, so -1 stands in for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return run;
}

std::optional<std::string> startCommand(const std::string& name,
                                        const std::vector<std::string>& arguments) {
    const auto program = findCommand(name);
    if (!program)
        return notFound(name);
    QProcess process;
    process.setProgram(QString::fromStdString(*program));
    process.setArguments(toQt(arguments));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The detached program lives on after the QProcess object is gone. An empty result says that
    // it was launched, not that it did its work.
    if (!process.startDetached())
        return "The command \"" + name +
               "\" could not be started: " + process.errorString().toStdString();
    return std::nullopt;
}

} // namespace mirelo
