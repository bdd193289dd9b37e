/*
 * Moves settings as raw bytes and turns failures into error texts with the path in them; an absent
 * file counts as success without a value, so it can be told from an unreadable one.
 */
#include "services/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace mirelo {

Result<std::optional<QByteArray>> readSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return std::optional<QByteArray>();
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    return std::optional<QByteArray>(file.readAll());
}

Result<void> writeSettingsFile(const QString& path, const QByteArray& content) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Error{QStringLiteral("cannot create folder %1").arg(folder)};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
    // A short write skips commit(), and the QSaveFile then drops its temporary without touching
    // the target.
    if (file.write(content) != content.size() || !file.commit())
        return Error{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
    return {};
}

} // namespace mirelo
