// The application's log file: when it is set aside, what its lines look like, and that a log
// that cannot be written is left off without stopping anything.
#include "io/log_file_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace mirelo {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

// One size of an existing log and whether init should set it aside. The name becomes part of the
// test's name, so googletest needs it to be unique and made of letters, digits and underscores.
struct RotationCase {
    const char* name;
    qint64 existingBytes;
    bool rotated;
};

class LogRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(LogRotation, SetsAsideOnlyALogAboveFiveMebibytes) {
    const RotationCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString log = folder.filePath("mirel.log");
    const QString older = folder.filePath("mirel.log.1");
    // The filler letter x occurs neither in the session line nor in a timestamp, so finding one
    // later proves that old content is still in the file.
    writeFile(log, QByteArray(c.existingBytes, 'x'));
    writeFile(older, "an older rotated log\n");

    LogFileService service;
    service.init(folder.path());
    ASSERT_TRUE(service.isOpen());
    ASSERT_EQ(service.path(), log);

    // The service is still open here, so the checks below hold only if the session line has
    // reached the file by the time init returns.
    const QByteArray current = readFile(log);
    if (c.rotated) {
        // The old log replaced the older rotated one; the new log begins with this session.
        EXPECT_EQ(QFileInfo(older).size(), c.existingBytes);
        EXPECT_TRUE(current.contains("==== Mirel session start ===="));
        EXPECT_FALSE(current.contains('x'));
    } else {
        EXPECT_EQ(readFile(older), "an older rotated log\n");
        EXPECT_EQ(current.left(c.existingBytes), QByteArray(c.existingBytes, 'x'));
        EXPECT_TRUE(current.mid(c.existingBytes).contains("==== Mirel session start ===="));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LogRotation,
    ::testing::Values(RotationCase{"Empty", 0, false},
                      RotationCase{"ExactlyFiveMebibytes", LogFileService::rotateAboveBytes, false},
                      RotationCase{"OneByteMore", LogFileService::rotateAboveBytes + 1, true}),
    [](const auto& rotation) { return std::string(rotation.param.name); });

TEST(LogFile, BeginsWithTheSessionLineAndStampsEveryLineWithLocalTime) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The inner scope ends the service before the file is read back, so the checks do not
        // depend on when its lines are flushed.
        LogFileService service;
        service.init(folder.path());
        service.write(QStringLiteral("App support dir: /somewhere"));
        service.write(QStringLiteral("[AAF] ünïcode stays whole"));
    }
    const QStringList lines =
        QString::fromUtf8(readFile(folder.filePath("mirel.log"))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // The real clock runs here, so the three microsecond digits may or may not be there; they are
    // the optional group 1, and the text after the space is group 2.
    const QRegularExpression stamped(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? (.*)$)"));
    const QStringList texts = {QStringLiteral("==== Mirel session start ===="),
                               QStringLiteral("App support dir: /somewhere"),
                               QStringLiteral("[AAF] ünïcode stays whole")};
    for (int i = 0; i < lines.size(); ++i) {
        const auto match = stamped.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(2), texts[i]);
    }
}

TEST(LogFile, TimeHasMillisecondsAndMicrosecondsOnlyWhenThereAreAny) {
    // tm counts years from 1900 and months from 0, so a month of 2 is March.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    // micros is the part below one second. 42517 splits into 42 ms and 517 µs and prints .042517;
    // 42000 has no microseconds left over and stops at .042; 1 still prints its zero milliseconds,
    // as .000001.
    const struct {
        int micros;
        const char* expected;
    } cases[] = {
        {0, "2024-03-05T14:07:09.000"},         {42000, "2024-03-05T14:07:09.042"},
        {42517, "2024-03-05T14:07:09.042517"},  {1, "2024-03-05T14:07:09.000001"},
        {999999, "2024-03-05T14:07:09.999999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logTimestamp(local, c.micros), QLatin1String(c.expected)) << c.micros;
}

TEST(LogFile, UsesTheClockGivenForEachLine) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 1,700,000,000 seconds after the epoch plus 250,000 µs, which is a whole number of
    // milliseconds, so the stamp ends in .250.
    const auto fixed = std::chrono::system_clock::time_point(
        std::chrono::microseconds(1'700'000'000'000'000 + 250'000));
    {
        LogFileService service([fixed] { return fixed; });
        service.init(folder.path());
    }
    // The expected text comes from logTimestamp because the printed date and hour depend on the
    // machine's time zone; only the fraction can be checked as a literal.
    EXPECT_TRUE(readFile(folder.filePath("mirel.log")).startsWith(logTimestamp(fixed).toUtf8()));
    EXPECT_TRUE(logTimestamp(fixed).endsWith(QLatin1String(".250")));
}

// Folders the log cannot be opened in: the log stays off for the run and nothing throws.
TEST(LogFile, AFolderThatCannotTakeTheLogLeavesItDisabled) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString file = base.filePath("a-file");
    writeFile(file, "not a folder");
    const QString readOnly = base.filePath("read-only");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // Writes to the full device fail: the first line does, and the log counts as never opened.
    const QString full = base.filePath("full");
    ASSERT_TRUE(QDir().mkpath(full));
    // The link gives the log a name that opens normally and fails at the write. Where the device
    // or the link is unavailable, the case is left out.
    const bool haveFullDevice =
        QFileInfo::exists("/dev/full") && QFile::link("/dev/full", full + "/mirel.log");

    std::vector<std::pair<const char*, QString>> folders = {
        {"missing", base.filePath("missing/folder")},
        {"file in its place", file},
    };
    if (::geteuid() != 0) // permissions do not hold the superuser back
        folders.emplace_back("read-only", readOnly);
    if (haveFullDevice)
        folders.emplace_back("writes fail", full);

    for (const auto& [name, folder] : folders) {
        LogFileService service;
        service.init(folder);
        EXPECT_FALSE(service.isOpen()) << name;
        EXPECT_FALSE(service.path().has_value()) << name;
        service.write(QStringLiteral("goes nowhere")); // and does not throw
    }
    // base removes its tree when it goes out of scope, so the folder gets its write permission
    // back first.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
} // namespace mirelo
