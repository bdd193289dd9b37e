// The desktop application. The process hooks come first, so that everything printed from then
// on reaches the log file and no error that escapes takes the program down; then the start-up
// runs on the event loop (ui/app/app_shell.h).

#include "core/support/detached_task.h"
#include "io/app_support_path.h"
#include "io/log_file_service.h"
#include "services/host/channel_registry.h"
#include "services/host/waveform_extractor.h"
#include "ui/app/app_hooks.h"
#include "ui/app/app_shell.h"
#include "ui/app/theme.h"
#include "ui/auth/deep_links.h"

#include <QLocale>

int main(int argc, char* argv[]) {
    mirelo::LogFileService log;
    mirelo::AppHooks hooks(log);
    mirelo::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mirelo"));
    // Started with a deep link while the application runs: the running copy takes the link and
    // this one ends.
    if (const QStringList links = mirelo::deepLinkArguments(QApplication::arguments());
        !links.isEmpty()) {
        const QString supportPath = mirelo::resolveAppSupportPath([](const QString&) {});
        if (mirelo::forwardDeepLinks(mirelo::deepLinkSocketName(supportPath), links))
            return 0;
    }
    // One supported locale: numbers and dates read the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Closing the window only hides it; the process ends through quitting.
    QApplication::setQuitOnLastWindowClosed(false);
    mirelo::applyDarkTheme(app);

    // The host side of the waveform channel, which the waveform service asks for peaks.
    mirelo::host::WaveformExtractor waveforms(mirelo::host::hostChannels());

    mirelo::AppShell shell(log, hooks.print());
    mirelo::fireAndForget(shell.start());
    return QApplication::exec();
}
