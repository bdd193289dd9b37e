#pragma once

#include "utils/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirelo {

// The whole content of a settings file; none when the file does not exist.
Result<std::optional<QByteArray>> readSettingsFile(const QString& path);

// Writes the file whole through a temporary, so a failed write leaves the old file intact.
Result<void> writeSettingsFile(const QString& path, const QByteArray& content);

} // namespace mirelo
