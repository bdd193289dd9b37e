// The desktop application. Start-up, the AAF service and the pages come in later; for
// now the program wires the state layer and opens its window.

#include "models/import_settings.h"
#include "providers/notifier.h"
#include "providers/project_provider.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mirelo"));

    mirelo::ValueNotifier<mirelo::ImportSettings> importSettings{mirelo::ImportSettings{}};
    mirelo::ProjectProviders projectProviders(importSettings);

    QWidget window;
    window.setWindowTitle(QStringLiteral("mirelo"));
    window.setMinimumSize(630, 700);
    window.show();
    return QApplication::exec();
}
