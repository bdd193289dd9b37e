/*
 * Shows a file through one of two routes, chosen anew on each reveal by whether the open command
 * is found. The command route ends once the command is started. The D-Bus route reports back
 * through a callback, usually after reveal() has returned, and a refusal there leads to opening
 * the folder instead.
 */
#include "services/host/file_reveal.h"

#include "core/support/detached_task.h"
#include "services/process/outside_command.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <chrono>

namespace mirelo {
namespace {

// `open -R` returns as soon as Finder has the request.
constexpr std::chrono::seconds openLimit{10};
// A file manager that has not answered by then is taken to be absent.
constexpr int showItemsTimeoutMs = 5000;

// Calls `done` once: at once with false when there is no session bus, otherwise when the reply, an
// error or the timeout arrives.
void showItemsOverDbus(const QString& path, std::function<void(bool)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         done(!finished->isError());
                         // Deferred because the watcher is still emitting the signal that runs
                         // this lambda.
                         finished->deleteLater();
                     });
}

} // namespace

RevealSteps systemRevealSteps() {
    return {
        .hasOpenCommand = [] { return findCommand("open").has_value(); },
        .runOpenCommand =
            [](const QString& path) {
                fireAndForget(runCommand("open", {"-R", path.toStdString()}, openLimit));
            },
        .showItems = showItemsOverDbus,
        .openFolder =
            [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); },
    };
}

SystemFileReveal::SystemFileReveal(RevealSteps steps) : steps_(std::move(steps)) {}

void SystemFileReveal::reveal(const QString& path) {
    // Absolute, so that no path can be read as one of the command's options.
    const QString file = QFileInfo(path).absoluteFilePath();
    if (steps_.hasOpenCommand()) {
        steps_.runOpenCommand(file);
        return;
    }
    // Captures copies rather than `this`, so the answer may come after this object is gone. For
    // /a/b.wav the fallback opens /a.
    steps_.showItems(file, [openFolder = steps_.openFolder, file](bool taken) {
        if (!taken)
            openFolder(QFileInfo(file).absolutePath());
    });
}

} // namespace mirelo
