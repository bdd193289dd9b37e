/*
 * Removes from disk the AAF copies handed to it and prints what became of them. Linked audio ends
 * the work before any path is looked at; otherwise an existing path must pass isServiceAafCopy
 * before it is removed.
 */
#include "core/operations/temp_aaf_copies.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace mirelo {

bool isServiceAafCopy(const QString& path, const QString& sourceAaf) {
    static const QRegularExpression copyName(QStringLiteral(
        "^aaf_renamed_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.aaf$"));
    const QFileInfo info(path);
    if (!copyName.match(info.fileName()).hasMatch())
        return false;
    // isFile follows links, so a symbolic link with a fitting name has to be refused separately.
    if (info.isSymLink() || !info.isFile())
        return false;
    // The texts can differ for one file ("a/../x.aaf" and "x.aaf"), so the resolved paths are
    // compared too.
    return path != sourceAaf &&
           info.canonicalFilePath() != QFileInfo(sourceAaf).canonicalFilePath();
}

void deleteTempAafs(const QStringList& paths, const QString& sourceAaf,
                    AudioMediaOption audioOption, const QString& tag, const PrintFn& print) {
    if (audioOption == AudioMediaOption::linkToSource) {
        if (!paths.isEmpty())
            print(tag + QStringLiteral(" keeping %1 temp AAF(s) \u2014 the sessions may link to "
                                       "media inside them (link-to-source)")
                            .arg(paths.size()));
        return;
    }
    for (const QString& path : paths) {
        // A path that is already gone is passed over without a line.
        if (!QFileInfo::exists(path))
            continue;
        if (!isServiceAafCopy(path, sourceAaf)) {
            print(tag + QStringLiteral(" Not deleting \"%1\": not a copy the AAF service made "
                                       "for this run")
                            .arg(path));
            continue;
        }
        QFile file(path);
        if (file.remove())
            print(tag + QStringLiteral(" Deleted temp AAF: ") + path);
        else
            print(tag + QStringLiteral(" Failed to delete temp AAF \"%1\": %2")
                            .arg(path, file.errorString()));
    }
}

} // namespace mirelo
