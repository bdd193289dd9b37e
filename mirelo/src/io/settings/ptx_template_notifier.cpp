/*
 * Holds an optional template path that is published as state and stored as plain text.
 * Construction reads it twice through loadFromDisk, once directly and once from the event loop,
 * while the two changes publish first and write afterwards.
 */
#include "io/settings/ptx_template_notifier.h"

#include "io/app_support_path.h"
#include "io/settings/settings_file.h"

#include <QFileInfo>
#include <QMetaObject>

namespace mirelo {

PtxTemplateNotifier::PtxTemplateNotifier(const QString& supportPath)
    : Notifier<std::optional<QString>>(std::nullopt),
      path_(supportFilePath(supportPath, QLatin1String(fileName))) {
    setState(loadFromDisk());
    QMetaObject::invokeMethod(
        guard_.get(),
        [this] {
            // Only a found path is published; finding none leaves the current state alone.
            if (auto found = loadFromDisk())
                setState(std::move(found));
        },
        Qt::QueuedConnection);
}

std::optional<QString> PtxTemplateNotifier::loadFromDisk() const {
    // Any failure to read means no template; the settings page simply shows none.
    auto content = readSettingsFile(path_);
    if (!content || !content.value())
        return std::nullopt;
    // Trimming lets a file with a line end still match: "/a/T.ptx\n" is looked up as "/a/T.ptx".
    const QString templatePath = QString::fromUtf8(*content.value()).trimmed();
    if (templatePath.isEmpty() || !QFileInfo::exists(templatePath))
        return std::nullopt;
    return templatePath;
}

Result<void> PtxTemplateNotifier::setTemplate(const QString& templatePath) {
    setState(templatePath);
    return writeSettingsFile(path_, templatePath.toUtf8());
}

Result<void> PtxTemplateNotifier::clearTemplate() {
    setState(std::nullopt);
    if (!QFileInfo::exists(path_))
        return {};
    // Empty content reads back as no template through the isEmpty check in loadFromDisk.
    return writeSettingsFile(path_, QByteArray());
}

} // namespace mirelo
