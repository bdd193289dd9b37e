#include "ui/common/qt_file_dialogs.h"

#include <QFileDialog>

namespace mirelo {

namespace {
// "ptx ptxt" gives "*.ptx *.ptxt".
QString filterFor(const QString& extensions) {
    QStringList patterns;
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

} // namespace mirelo
