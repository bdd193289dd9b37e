/*
 * Asks for files through Qt's static dialogs, which return only once the user has answered.
 * Extensions arrive as a list separated by spaces and become name patterns, and an empty result,
 * meaning the user cancelled, becomes an empty optional.
 */
#include "ui/common/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>

namespace mirelo {

namespace {
// "ptx ptxt" gives "*.ptx *.ptxt".
QString filterFor(const QString& extensions) {
    QStringList patterns;
    // Skipping empty parts stops doubled spaces from yielding a bare "*." pattern; with no
    // extensions the filter is an empty string.
    for (const QString& extension : extensions.split(u' ', Qt::SkipEmptyParts))
        patterns.append(QStringLiteral("*.") + extension);
    return patterns.join(u' ');
}
std::optional<QString> chosen(const QString& path) {
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}
} // namespace

std::optional<QString> QtFileDialogs::saveFile(const QString& title, const QString& suggestedName,
                                               const QString& extension) {
    return chosen(
        QFileDialog::getSaveFileName(parent_, title, suggestedName, filterFor(extension)));
}

std::optional<QString> QtFileDialogs::openFile(const QString& title, const QString& extension) {
    return chosen(QFileDialog::getOpenFileName(parent_, title, QString(), filterFor(extension)));
}

QString QtFileDialogs::expandHome(const QString& folder) {
    if (folder == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) drops only the "~" and keeps the slash, so "~/a" becomes the home path plus "/a". A
    // name such as "~bob" is returned unchanged.
    if (folder.startsWith(QLatin1String("~/")))
        return QDir::homePath() + folder.mid(1);
    return folder;
}

std::optional<QStringList> QtFileDialogs::openFiles(const QString& title, const QString& extension,
                                                    const QString& startFolder, bool multiple) {
    const QString folder = expandHome(startFolder);
    if (!multiple) {
        auto path =
            chosen(QFileDialog::getOpenFileName(parent_, title, folder, filterFor(extension)));
        // Wraps the one path in a list, so callers handle both modes alike.
        return path ? std::optional<QStringList>(QStringList{*path}) : std::nullopt;
    }
    const QStringList paths =
        QFileDialog::getOpenFileNames(parent_, title, folder, filterFor(extension));
    return paths.isEmpty() ? std::nullopt : std::optional<QStringList>(paths);
}

} // namespace mirelo
