// The desktop application. Start-up and the pages come in later; for now the program builds the
// application context, the host side of the waveform channel, and opens its window.

#include "io/app_support_path.h"
#include "services/host/channel_registry.h"
#include "services/host/waveform_extractor.h"
#include "ui/app/app_context.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mirelo"));

    mirelo::AppContext context(mirelo::resolveAppSupportPath(), mirelo::AppPartners{});
    // The host side of the waveform channel, which the waveform service asks for peaks.
    mirelo::host::WaveformExtractor waveforms(mirelo::host::hostChannels());

    QWidget window;
    window.setWindowTitle(QStringLiteral("mirelo"));
    window.setMinimumSize(630, 700);
    window.show();
    return QApplication::exec();
}
