/*
 * Looks a fixture up, then copies it on demand; skips and failures are only recorded here, so
 * callers must stop on an empty path.
 */
#include "fixture_copies.h"
#include "weaver_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace mirelo::testing_support {

QString FixtureCopies::copy(const QString& relativePath) {
    QString why;
    const auto source = aafFixture(relativePath, &why);
    if (!source) {
        // GTEST_SKIP returns void, which this function cannot, so a lambda holds it and the next
        // line leaves.
        [&why] { GTEST_SKIP() << why.toStdString(); }();
        return {};
    }
    const QString target = dir_.filePath(relativePath);
    // QFile::copy refuses to overwrite, so a repeated call must end here.
    if (QFileInfo::exists(target))
        return target;
    if (!dir_.isValid() || !QDir().mkpath(QFileInfo(target).absolutePath())) {
        ADD_FAILURE() << "no temporary folder for the copy of " << relativePath.toStdString()
                      << ": " << dir_.errorString().toStdString();
        return {};
    }
    QFile file(*source);
    if (!file.copy(target)) {
        ADD_FAILURE() << "cannot copy " << source->toStdString() << " to " << target.toStdString()
                      << ": " << file.errorString().toStdString();
        return {};
    }
    return target;
}

} // namespace mirelo::testing_support
