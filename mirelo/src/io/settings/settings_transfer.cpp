/*
 * Moves settings between the application and a file the user picks. Export turns the settings and
 * categories into compact JSON and writes it; import goes from raw bytes to parsed contents. Both
 * return an optional inside a Result, so callers can tell a failure (error) from a cancelled
 * dialog (empty optional).
 */
#include "io/settings/settings_transfer.h"

#include "io/settings/settings_file.h"
#include "core/support/json_fields.h"

namespace mirelo {

QString settingsFilePathFor(const QString& chosen) {
    // With the extension "mirel", "mix" becomes "mix.mirel", while "mix.MIREL" becomes
    // "mix.MIREL.mirel".
    const QString suffix = u'.' + QLatin1String(settingsFileExtension);
    return chosen.endsWith(suffix, Qt::CaseSensitive) ? chosen : chosen + suffix;
}

Result<std::optional<QString>>
exportSettingsFile(FileDialogs& dialogs, const ImportSettings& settings,
                   const std::vector<ExportCategory>& exportCategories) {
    const auto chosen =
        dialogs.saveFile(QStringLiteral("Export settings"), QLatin1String(defaultSettingsFileName),
                         QLatin1String(settingsFileExtension));
    if (!chosen || chosen->isEmpty())
        return std::optional<QString>();
    // The completed path is also what the caller gets back, since it can differ from the dialog's
    // answer.
    const QString path = settingsFilePathFor(*chosen);
    auto written =
        writeSettingsFile(path, compactJson(settingsFileJson(settings, exportCategories)));
    if (!written)
        return Error{written.error()};
    return std::optional<QString>(path);
}

Result<std::optional<SettingsFileContents>> importSettingsFile(FileDialogs& dialogs) {
    const auto chosen =
        dialogs.openFile(QStringLiteral("Import settings"), QLatin1String(settingsFileExtension));
    if (!chosen || chosen->isEmpty())
        return std::optional<SettingsFileContents>();
    auto content = readSettingsFile(*chosen);
    if (!content)
        return Error{content.error()};
    // A read can succeed without content. That becomes an error here, because an empty optional
    // would look like a cancelled dialog.
    if (!content.value())
        return Error{QStringLiteral("%1 does not exist").arg(*chosen)};
    auto contents = settingsFileFromBytes(*content.value());
    if (!contents)
        return Error{QStringLiteral("%1: %2").arg(*chosen, contents.error())};
    return std::optional<SettingsFileContents>(std::move(contents).value());
}

} // namespace mirelo
