#include "ui/app/app_hooks.h"

#include "core/support/uncaught.h"
#include "io/log_file_service.h"

#include <mutex>

namespace mirelo {
namespace {

// Qt may report from its own threads; the log and the console take one line at a time.
std::recursive_mutex& sinkMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// A line that, while being written, makes Qt report something (a failing file, say) would
// otherwise come back here without end.
thread_local bool writing = false;

void toLogAndConsole(LogFileService& log, const QString& line) {
    const std::lock_guard lock(sinkMutex());
    if (writing) {
        printToStdout(line);
        return;
    }
    writing = true;
    log.write(line);
    printToStdout(line);
    writing = false;
}

// The message handler is a plain function: it finds the print hook here while AppHooks lives.
PrintFn* activePrint = nullptr;

QString qtMessageLine(QtMsgType type, const QString& message) {
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return QStringLiteral("[Qt] ") + message;
    case QtWarningMsg:
        return QStringLiteral("[Qt] warning: ") + message;
    case QtCriticalMsg:
        return QStringLiteral("[Qt] critical: ") + message;
    case QtFatalMsg:
        return QStringLiteral("[Qt] fatal: ") + message;
    }
    return QStringLiteral("[Qt] ") + message;
}

void qtMessageToPrint(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::lock_guard lock(sinkMutex());
    if (activePrint)
        (*activePrint)(qtMessageLine(type, message));
    else
        printToStdout(qtMessageLine(type, message));
}

} // namespace

PrintFn makePrintHook(LogFileService& log) {
    return [&log](const QString& line) { toLogAndConsole(log, line); };
}

AppHooks::AppHooks(LogFileService& log) : print_(makePrintHook(log)) {
    activePrint = &print_;
    previousMessageHandler_ = qInstallMessageHandler(qtMessageToPrint);
    setUncaughtHandler([&log](const QString& report) { toLogAndConsole(log, report); });
}

AppHooks::~AppHooks() {
    setUncaughtHandler({});
    qInstallMessageHandler(previousMessageHandler_);
    const std::lock_guard lock(sinkMutex());
    activePrint = nullptr;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaught(currentExceptionText());
        return false;
    }
}

} // namespace mirelo
