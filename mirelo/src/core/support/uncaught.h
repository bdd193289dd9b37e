// Errors that nothing caught. The application reports them ("UNCAUGHT: " with a stack) and goes
// on running: one failed step must not take the user's open work with it. main installs the
// handler that writes the report to the log file and the console; until then, and in programs
// that install none, reports go to standard output.
#pragma once

#include <QString>

#include <functional>

namespace mirelo {

// Receives a whole report: "UNCAUGHT: <error>", a line feed, the stack.
using UncaughtHandler = std::function<void(const QString& report)>;

// Replaces the process-wide handler; an empty one restores standard output. Set on the UI
// thread before the event loop runs.
void setUncaughtHandler(UncaughtHandler handler);

// The text of the exception being handled; call only inside a catch block.
QString currentExceptionText();

// The stack of the calling thread, one frame a line, innermost first (this function left out).
QString stackTrace();

// Builds the report for `error` with the current stack and hands it to the handler.
void reportUncaught(const QString& error);

} // namespace mirelo
