// The desktop application. Start-up, the AAF service and the pages come in later; for
// now the program wires the state layer and opens its window.

#include "services/host/channel_registry.h"
#include "services/host/waveform_extractor.h"
#include "core/state/project_notifier.h"
#include "io/settings/settings_notifiers.h"
#include "io/app_support_path.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mirelo"));

    mirelo::SettingsProviders settings(mirelo::resolveAppSupportPath());
    mirelo::ProjectProviders projectProviders(settings.importSettings());
    // The host side of the waveform channel, which the waveform service asks for peaks.
    mirelo::host::WaveformExtractor waveforms(mirelo::host::hostChannels());

    QWidget window;
    window.setWindowTitle(QStringLiteral("mirelo"));
    window.setMinimumSize(630, 700);
    window.show();
    return QApplication::exec();
}
