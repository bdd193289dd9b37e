// The temporary AAF copies of an import: which paths are the service's copies, and which are
// deleted when the run ends.

#include "core/operations/temp_aaf_copies.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

// The name pattern that counts as a copy: the 12 characters "aaf_renamed_", a 36-character
// lower-case UUID and ".aaf".
const QString copyName = QStringLiteral("aaf_renamed_0f1e2d3c-4b5a-4697-8877-66554433a2b1.aaf");

// GoogleTest builds a new fixture for each test, so each starts with an empty folder and no
// printed lines. The folder is removed with the fixture.
class TempAafCopies : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList printed;
    // Collects the messages instead of showing them. It captures this, so it must not outlive the
    // fixture.
    PrintFn print = [this](const QString& line) { printed << line; };

    QString file(const QString& name) { return testing_support::writeTestFile(dir, name); }
};

TEST_F(TempAafCopies, OnlyTheServicesOwnCopiesCount) {
    const QString source = file("film.aaf");
    const QString copy = file(copyName);
    const QString link = dir.filePath("aaf_renamed_00000000-0000-4000-8000-000000000000.aaf");
    // The link has a valid copy name but leads to the source, so the name alone must not be enough
    // to allow a deletion.
    ASSERT_TRUE(QFile::link(source, link));
    // The source is excluded even when its name fits the pattern. It is compared as a file and not
    // as text: the path with "/./" in it still leads to the copy given as the source.
    const struct {
        const char* what;
        QString path;
        QString source;
        bool isCopy;
    } cases[] = {
        {"a copy", copy, source, true},
        {"the user's own AAF", source, source, false},
        {"a copy given as the source", copy, copy, false},
        {"the same file by another spelling", dir.path() + "/./" + copyName, copy, false},
        {"a link named like a copy", link, source, false},
        {"a copy that no longer exists",
         dir.filePath("aaf_renamed_" + copyName.mid(12, 36) + "x.aaf"), source, false},
        {"upper-case digits", file("aaf_renamed_0F1E2D3C-4B5A-4697-8877-66554433A2B1.aaf"), source,
         false},
        {"a name that only begins like a copy", file(copyName + ".bak"), source, false},
        {"a folder named like a copy",
         [&] {
             // The folder is really created while the table is built, so it is refused for being a
             // folder and not for being absent.
             const QString d = dir.filePath("aaf_renamed_11111111-2222-4333-8444-555555555555.aaf");
             QDir().mkpath(d);
             return d;
         }(),
         source, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isServiceAafCopy(c.path, c.source), c.isCopy) << c.what;
}

TEST_F(TempAafCopies, CopiesAreDeletedAndEverythingElseStays) {
    const QString source = file("film.aaf");
    const QString copy = file(copyName);
    // Never created. A copy that is already gone is passed over without a message, so only two
    // lines are expected below.
    const QString gone = dir.filePath("aaf_renamed_99999999-9999-4999-8999-999999999999.aaf");
    deleteTempAafs({copy, gone, source}, source, AudioMediaOption::copyFromSource, "[Import]",
                   print);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_EQ(printed, (QStringList{"[Import] Deleted temp AAF: " + copy,
                                    "[Import] Not deleting \"" + source +
                                        "\": not a copy the AAF service made for this run"}));
}

TEST_F(TempAafCopies, LinkingToTheSourceMediaKeepsEveryCopy) {
    const QString source = file("film.aaf");
    const QString copies[] = {file(copyName),
                              file("aaf_renamed_99999999-9999-4999-8999-999999999999.aaf")};
    // With linked media the names no longer matter: nothing is deleted, and one line gives the
    // count instead of one line per file.
    deleteTempAafs({copies[0], copies[1]}, source, AudioMediaOption::linkToSource, "[Import]",
                   print);
    for (const QString& copy : copies)
        EXPECT_TRUE(QFile::exists(copy)) << copy.toStdString();
    EXPECT_EQ(printed, (QStringList{"[Import] keeping 2 temp AAF(s) \u2014 the sessions may link "
                                    "to media inside them (link-to-source)"}));

    // The list still holds the line from the first call. With no copies to keep there must be no
    // message, not one that counts 0.
    printed.clear();
    deleteTempAafs({}, source, AudioMediaOption::linkToSource, "[Import]", print);
    EXPECT_TRUE(printed.isEmpty());
}

} // namespace
} // namespace mirelo
