#include "io/settings/settings_file.h"

#include "io/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace mirelo {

Result<std::optional<QByteArray>> readSettingsFile(const QString& path) {
    return readRegularFile(path, maxSettingsFileSize);
}

Result<void> writeSettingsFile(const QString& path, const QByteArray& content) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Error{QStringLiteral("cannot create folder %1").arg(folder)};
    return writeFileAtomically(path, content);
}

QString settingsBackupPath(const QString& path) {
    return path + QStringLiteral(".bak");
}

Result<void> keepSettingsBackup(const QString& path, const std::optional<QByteArray>& content) {
    const QString backup = settingsBackupPath(path);
    if (content)
        return writeSettingsFile(backup, *content);
    // Unreadable: moving needs no read access, and the original bytes stay untouched. A plain
    // rename, never a copy: what is in the file's place (a FIFO) may not be readable at all.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(backup).constData()) != 0)
        return Error{
            QStringLiteral("cannot move %1 to %2: %3").arg(path, backup, qt_error_string(errno))};
    return {};
}

Result<void> removeSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.exists() || file.remove())
        return {};
    return Error{QStringLiteral("cannot remove %1: %2").arg(path, file.errorString())};
}

} // namespace mirelo
