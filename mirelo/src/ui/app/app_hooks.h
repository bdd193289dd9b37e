// The process-wide hooks that main installs before anything else runs: every printed line goes
// to the log file, then to the console; Qt's own messages take the same way; and an error that
// nothing caught (escaping a slot or an event handler, or a task nobody awaits) is reported as
// "UNCAUGHT: ..." with a stack in the log and on the console, and the program goes on.
#pragma once

#include "core/support/print.h"

#include <QApplication>

namespace mirelo {

class LogFileService;

// The application's print function: the log file first, then standard output. Hand it to every
// component that prints. The log service must outlive it.
PrintFn makePrintHook(LogFileService& log);

// Installs the Qt message handler and the uncaught-error handler for as long as it lives; the
// previous ones come back afterwards. One at a time, on the UI thread.
class AppHooks {
public:
    explicit AppHooks(LogFileService& log);
    ~AppHooks();
    AppHooks(const AppHooks&) = delete;
    AppHooks& operator=(const AppHooks&) = delete;

    const PrintFn& print() const { return print_; }

private:
    PrintFn print_;
    QtMessageHandler previousMessageHandler_ = nullptr;
};

// The application object: an exception that escapes an event handler or a slot called from the
// event loop is reported as uncaught and the event counts as not handled; the loop goes on.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace mirelo
