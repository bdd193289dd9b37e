// The desktop application. Start-up, the AAF service and the pages come in later; for
// now the program wires the state layer and opens its window.

#include "channels/host/channel_registry.h"
#include "channels/host/waveform_extractor.h"
#include "providers/project_provider.h"
#include "providers/settings_providers.h"
#include "utils/app_support_path.h"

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
