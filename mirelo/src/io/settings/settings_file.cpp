#include "io/settings/settings_file.h"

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
    if (file.size() > maxSettingsFileSize)
        return Error{QStringLiteral("cannot read %1: %2 bytes is too large for a settings file")
                         .arg(path)
                         .arg(file.size())};
    QByteArray content = file.read(maxSettingsFileSize + 1);
    if (content.size() > maxSettingsFileSize)
        return Error{QStringLiteral("cannot read %1: too large for a settings file").arg(path)};
    return std::optional<QByteArray>(std::move(content));
}

Result<void> writeSettingsFile(const QString& path, const QByteArray& content) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Error{QStringLiteral("cannot create folder %1").arg(folder)};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
    if (file.write(content) != content.size() || !file.commit())
        return Error{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
    return {};
}

QString settingsBackupPath(const QString& path) {
    return path + QStringLiteral(".bak");
}

Result<void> keepSettingsBackup(const QString& path, const std::optional<QByteArray>& content) {
    const QString backup = settingsBackupPath(path);
    if (content)
        return writeSettingsFile(backup, *content);
    // Unreadable: moving needs no read access, and the original bytes stay untouched.
    if (QFile::exists(backup) && !QFile::remove(backup))
        return Error{QStringLiteral("cannot replace %1").arg(backup)};
    if (!QFile::rename(path, backup))
        return Error{QStringLiteral("cannot move %1 to %2").arg(path, backup)};
    return {};
}

Result<void> removeSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.exists() || file.remove())
        return {};
    return Error{QStringLiteral("cannot remove %1: %2").arg(path, file.errorString())};
}

} // namespace mirelo
