#pragma once

#include "core/support/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirelo {

// Settings files are a few kilobytes; anything far larger is not one of ours and is not
// read into memory.
inline constexpr qint64 maxSettingsFileSize = 16 * 1024 * 1024;

// The whole content of a settings file; none when the file does not exist. Anything but a
// regular file in its place (a FIFO, a folder) cannot be read, and is never waited on.
Result<std::optional<QByteArray>> readSettingsFile(const QString& path);

// Writes the file whole through a checked, synced temporary, so a failed write (a full disk
// included) leaves the old file intact and is reported.
Result<void> writeSettingsFile(const QString& path, const QByteArray& content);

// "<path>.bak", where a file that did not load cleanly is kept.
QString settingsBackupPath(const QString& path);

// Keeps a file that did not load cleanly as "<path>.bak" before anything replaces it: the
// bytes that were read, or, when none could be read, the file itself moved there.
Result<void> keepSettingsBackup(const QString& path, const std::optional<QByteArray>& content);

// Removes the file; a missing file is no failure.
Result<void> removeSettingsFile(const QString& path);

} // namespace mirelo
