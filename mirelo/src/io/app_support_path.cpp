/*
 * Picks and creates the folder for persisted files, falling back to the temporary folder, and
 * joins file names onto it.
 */
#include "io/app_support_path.h"

#include "core/support/uncaught.h"

#include <QDir>
#include <QStandardPaths>

namespace mirelo {

QString resolveAppSupportPath(const PrintFn& print) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString failure;
    if (base.isEmpty()) {
        failure = QStringLiteral("no data location is known (HOME and XDG_DATA_HOME unset)");
    } else {
        const QString folder = base + u'/' + QLatin1String(appBundleIdentifier);
        // mkpath also succeeds when the folder already exists, so later runs take this early
        // return too.
        if (QDir().mkpath(folder))
            return folder;
        failure = QStringLiteral("cannot create %1").arg(folder);
    }
    // Reached both for an unknown location and for a failed creation; the failure text tells
    // which.
    print(QStringLiteral("[TARVO] getApplicationSupportDirectory failed: %1\n%2")
              .arg(failure, stackTrace()));
    const QString fallback = QDir::tempPath();
    print(QStringLiteral("[TARVO] Falling back to temporary directory: %1").arg(fallback));
    return fallback;
}

QString supportFilePath(const QString& supportPath, const QString& fileName) {
    return supportPath + u'/' + fileName;
}

} // namespace mirelo
