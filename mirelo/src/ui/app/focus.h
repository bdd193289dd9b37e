// Bringing an application to the front through System Events. The scripts run as osascript's
// arguments, never through a shell; a failure is ignored, the user can switch by hand.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <string>

namespace mirelo {

// The scripts as osascript gets them (one "-e" each).
std::string focusAppScript();
std::string focusProToolsScript();

// How long a focus script may run before it is given up.
inline constexpr std::chrono::milliseconds focusScriptLimit{10000};

// Brings our own application to the front (after an import, Pro Tools has it). On a machine
// without osascript the window of `widget` is raised and activated instead.
QCoro::Task<> focusApp(QPointer<QWidget> widget);

// Brings Pro Tools to the front.
QCoro::Task<> focusCustomApplication();

} // namespace mirelo
