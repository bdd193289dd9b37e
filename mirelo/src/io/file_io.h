#pragma once

#include "core/support/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirelo {

// Replaces the file at `path` with `content`, or leaves it exactly as it was. Every file
// mirelo writes for the user goes through here: the bytes go to a temporary beside the target
// without any buffer between them and the disk, every write and the sync are checked, and only
// a complete, synced temporary is renamed over the target. A link is written through to the
// file it names; an existing file keeps its permissions. The folder must exist.
Result<void> writeFileAtomically(const QString& path, const QByteArray& content);

// The same for a file that only the user may read or write (mode 0600 from its first byte on,
// whatever the file before it allowed): sessions and delivered codes.
Result<void> writePrivateFileAtomically(const QString& path, const QByteArray& content);

// The whole content of a regular file of at most `maxSize` bytes; none when nothing is at the
// path. The file is opened without blocking and refused when it is not a regular file, so a
// FIFO, a device or a folder in its place is an error, never a wait.
Result<std::optional<QByteArray>> readRegularFile(const QString& path, qint64 maxSize);

} // namespace mirelo
