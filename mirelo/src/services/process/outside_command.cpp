/*
 * Finds programs on PATH and runs them through QProcess, either awaited with a time limit or
 * detached. runCommand looks the name up, passes the path to runProcess and turns a missing
 * program, a failed start or a passed limit into one failure text. runProcess gathers both outputs
 * while the coroutine is suspended, and its timer kills the whole process group.
 */
#include "services/process/outside_command.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace mirelo {
namespace {

constexpr qsizetype kOutputCap = 1 << 20;

// Programs that take a command's name on some systems without doing its job.
bool isImpostor(const std::string& name, const QString& path) {
    // canonicalFilePath follows symbolic links, so an `open` that leads to openvt through several
    // links is recognised by its final file name.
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

// With 1 048 570 bytes held and 10 more arriving, 6 are kept. The caller has read the rest from
// the pipe all the same, so a talkative child is not blocked by a full one.
void appendCapped(std::string& to, const QByteArray& more) {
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

QCoro::Task<ProcessRun> runProcess(std::string program, std::vector<std::string> arguments,
                                   std::chrono::milliseconds limit) {
    return runProcess(std::move(program), std::move(arguments), [limit] { return limit; });
}

QCoro::Task<ProcessRun> runProcess(std::string program, std::vector<std::string> arguments,
                                   std::function<std::chrono::milliseconds()> limitOnceStarted) {
    ProcessRun run;
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(toQt(arguments));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A program that reads its input gets end of file at once instead of waiting for it until the
    // limit.
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before the program is loaded and makes the group's id equal to the child's
    // pid, which the kill by negative pid relies on.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    const auto collect = [&] {
        appendCapped(run.output, process.readAllStandardOutput());
        appendCapped(run.error, process.readAllStandardError());
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, collect);
    QObject::connect(&process, &QProcess::readyReadStandardError, collect);

    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (process.state() == QProcess::NotRunning)
            return;
        // Set before the kill, so the end it causes is not taken for an ordinary exit.
        run.overLimit = true;
        // The pid must be above 0: kill with 0 would signal this application's own process group.
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process.kill();
    });
    process.start();
    // Whether it started is known at once; then only the public finished signal is awaited.
    if (!process.waitForStarted(-1)) {
        run.startFailure = process.errorString().toStdString();
        co_return run;
    }
    // Armed only now, so the time spent starting does not count towards the limit.
    timer.start(limitOnceStarted());
    // The state is checked before each wait, because a process that has already ended sends no
    // further finished signal to wake the coroutine.
    while (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    timer.stop();
    // Takes what arrived after the last ready signal; the disconnect then keeps late signals from
    // writing into the result.
    collect();
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    if (!run.overLimit && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    co_return run;
}

QCoro::Task<CommandRun> runCommand(std::string name, std::vector<std::string> arguments,
                                   std::chrono::milliseconds limit) {
    CommandRun run;
    const auto program = findCommand(name);
    if (!program) {
        run.failure = notFound(name);
        co_return run;
    }
    ProcessRun process = co_await runProcess(*program, std::move(arguments), limit);
    if (process.startFailure) {
        run.failure = "The command \"" + name + "\" could not be started: " + *process.startFailure;
        co_return run;
    }
    if (process.overLimit) {
        run.failure = "The command \"" + name + "\" did not finish within " +
                      std::to_string(limit.count()) + " ms";
        co_return run;
    }
    // A non-zero exit code is not a failure here: the caller gets it with both outputs and judges
    // it.
    run.exitCode = process.exitCode;
    run.output = std::move(process.output);
    run.error = std::move(process.error);
    co_return run;
}

// An empty result means only that the program was launched. It runs on independently of the local
// QProcess, with its streams on the null device because nobody here reads them.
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
    if (!process.startDetached())
        return "The command \"" + name +
               "\" could not be started: " + process.errorString().toStdString();
    return std::nullopt;
}

} // namespace mirelo
