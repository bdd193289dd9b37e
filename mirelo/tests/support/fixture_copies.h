// Real AAF fixtures copied into a temporary folder of the test's own. An import or a split
// writes its renamed copy beside the AAF it is given; run on a copy, that lands here and never
// among the shared fixtures, which other tests list while it is half written.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace mirelo::testing_support {

class FixtureCopies {
public:
    // The copy of the fixture at `relativePath` (under the fixtures folder), made on the first
    // call, at the same relative path so that names stay as the fixture has them. Empty when
    // the fixture is absent (the running test is skipped) or cannot be copied (a failure).
    QString copy(const QString& relativePath);

    // The folder that holds the copies.
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

} // namespace mirelo::testing_support
