#include "ui/app/focus.h"

#include "services/process/outside_command.h"

#include <vector>

namespace mirelo {
namespace {

std::string activateScript(const char* application) {
    return std::string("tell application \"System Events\" \n") + "activate application \"" +
           application + "\" \n" + "end tell\n";
}

QCoro::Task<bool> runFocusScript(std::string script) {
    const auto osascript = findCommand("osascript");
    if (!osascript)
        co_return false;
    // Built before the await: GCC 12 cannot keep a braced list across a co_await.
    std::vector<std::string> arguments{"-e", std::move(script)};
    // The outcome does not matter: the application stays where it is when this fails.
    co_await runProcess(*osascript, std::move(arguments), focusScriptLimit);
    co_return true;
}

} // namespace

std::string focusAppScript() {
    return activateScript("Mirel");
}

std::string focusProToolsScript() {
    return activateScript("Pro Tools");
}

QCoro::Task<> focusApp(QPointer<QWidget> widget) {
    if (co_await runFocusScript(focusAppScript()))
        co_return;
    if (!widget)
        co_return;
    QWidget* window = widget->window();
    window->show();
    window->raise();
    window->activateWindow();
}

QCoro::Task<> focusCustomApplication() {
    co_await runFocusScript(focusProToolsScript());
}

} // namespace mirelo
