// The recent AAFs: the list rules (one entry per path, newest first, ten at most, gone files
// left out), the date texts of the cards, and recentAafs.json: its exact form, and a damaged
// entry that costs only itself and leaves the file aside before it is rewritten.
#include "core/model/recent_aaf.h"
#include "io/settings/recent_aafs_notifier.h"

#include "settings_test_support.h"

#include <gmock/gmock.h>

namespace mirelo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fixed time, so that entries built apart compare equal as a whole, also after a trip through
// the file.
const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0));

// Takes the file name from the part after the last slash: "/a/5.aaf" gives "5.aaf", and an empty
// path gives an empty name.
RecentAaf entry(const QString& path, int tracks = 4, QDateTime at = noon) {
    return {path.section(u'/', -1), path, at, tracks};
}

QStringList paths(const QList<RecentAaf>& list) {
    QStringList out;
    for (const RecentAaf& e : list)
        out.append(e.filepath);
    return out;
}

TEST(RecentAafList, AddingPutsTheEntryFirstOncePerPathAndKeepsTen) {
    QList<RecentAaf> list;
    // After the loop the list runs from 10.aaf down to 1.aaf, since each new entry goes to the
    // front. The re-adding and the eleventh path below both start from this list, as dedupAndCap
    // returns its result and leaves list alone.
    for (int i = 1; i <= 10; ++i)
        list = dedupAndCap(list, entry(QStringLiteral("/a/%1.aaf").arg(i)));
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.front().filepath, "/a/10.aaf");

    // Again: to the front with the new time and count, nothing else moves, no growth.
    const RecentAaf again = entry("/a/5.aaf", 9, noon.addDays(1));
    const auto readded = dedupAndCap(list, again);
    EXPECT_EQ(paths(readded),
              (QStringList{"/a/5.aaf", "/a/10.aaf", "/a/9.aaf", "/a/8.aaf", "/a/7.aaf", "/a/6.aaf",
                           "/a/4.aaf", "/a/3.aaf", "/a/2.aaf", "/a/1.aaf"}));
    EXPECT_EQ(readded.front(), again);

    // An eleventh path drops the oldest.
    const auto eleventh = dedupAndCap(list, entry("/a/11.aaf"));
    // Ten entries plus one would be eleven, so 1.aaf, at the back, falls out and 2.aaf becomes the
    // last.
    ASSERT_EQ(eleventh.size(), 10);
    EXPECT_EQ(eleventh.front().filepath, "/a/11.aaf");
    EXPECT_EQ(eleventh.back().filepath, "/a/2.aaf");

    // Paths compare exactly: another case is another file.
    EXPECT_EQ(dedupAndCap({entry("/a/X.aaf")}, entry("/a/x.aaf")).size(), 2);
}

TEST(RecentAafList, PruningKeepsOnlyExistingFilesInOrder) {
    const QList<RecentAaf> list{entry("/here/b.aaf"), entry(""), entry("/gone/a.aaf"),
                                entry("/here/a.aaf")};
    // The predicate stands in for the disk, so no real files are needed.
    const auto kept = pruneMissing(list, [](const QString& p) { return p.startsWith("/here/"); });
    EXPECT_EQ(paths(kept), (QStringList{"/here/b.aaf", "/here/a.aaf"}));
    // Even when the predicate accepts everything, the entry with the empty path goes: four entries
    // become three.
    EXPECT_THAT(pruneMissing(list, [](const QString&) { return true; }), ::testing::SizeIs(3));
}

// The text depends on the difference between dates, not on elapsed hours: from 23:59 on March 9 to
// 00:05 on March 10 is six minutes, yet it reads Yesterday. March 4 is six days back and gets a
// count, March 3 is seven and gets its date, and so does tomorrow.
TEST(RecentAafList, DateTextByCalendarDays) {
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 5)); // just after midnight
    struct Case {
        const char* label;
        QDateTime opened;
        const char* text;
    };
    const Case cases[] = {
        {"earlier today", QDateTime(QDate(2026, 3, 10), QTime(0, 1)), "Today"},
        {"late yesterday, minutes ago", QDateTime(QDate(2026, 3, 9), QTime(23, 59)), "Yesterday"},
        {"early yesterday", QDateTime(QDate(2026, 3, 9), QTime(0, 0)), "Yesterday"},
        {"six days", QDateTime(QDate(2026, 3, 4), QTime(23, 0)), "6 days ago"},
        {"seven days", QDateTime(QDate(2026, 3, 3), QTime(8, 0)), "Mar 3"},
        {"last year", QDateTime(QDate(2025, 12, 25), QTime(8, 0)), "Dec 25"},
        {"later today", QDateTime(QDate(2026, 3, 10), QTime(23, 0)), "Today"},
        {"tomorrow", QDateTime(QDate(2026, 3, 11), QTime(1, 0)), "Mar 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(entry("/a.aaf", 1, c.opened).relativeDateLabel(now), c.text);
    }
}

class RecentAafsFile : public testing_support::SupportFolderTest {
protected:
    static constexpr auto name = "recentAafs.json";

    // An AAF file that exists, in the temporary home.
    QString aaf(const QString& fileName) {
        // Loading drops entries whose file is gone, so a test that reads a list back needs real
        // files. The empty file is closed when the function returns.
        const QString path = home.path() + u'/' + fileName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
};

TEST_F(RecentAafsFile, WritesCompactEntriesWithTheirKeysInOrderAndMillisecondTimes) {
    RecentAafsNotifier notifier(support, recorder());
    EXPECT_THAT(notifier.value(), IsEmpty());
    // The 60 milliseconds must come out padded, as .060. The file is read straight after add, so
    // add has to write before it returns.
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5, 60));
    notifier.add({"Reel 1.aaf", "/cuts/Reel 1.aaf", at, 12});
    EXPECT_EQ(read(name),
              QByteArray(R"([{"filename":"Reel 1.aaf","filepath":"/cuts/Reel 1.aaf",)"
                         R"("lastOpenedAt":"2026-01-02T03:04:05.060","trackCount":12}])"));
}

TEST_F(RecentAafsFile, ReadsBackWhatItWroteLeavingGoneFilesOutUntilTheNextAdd) {
    const QString kept = aaf("kept.aaf");
    const QString gone = aaf("gone.aaf");
    {
        RecentAafsNotifier first(support, recorder());
        first.add(entry(kept, 3));
        first.add(entry(gone, 5));
    }
    QFile::remove(gone);
    // Holds both entries, with gone first because it was added last. The next notifier leaves it
    // out in memory only, so the bytes must match until add writes the shortened list.
    const QByteArray before = *read(name);

    RecentAafsNotifier next(support, recorder());
    EXPECT_THAT(next.value(), ElementsAre(entry(kept, 3)));
    EXPECT_EQ(read(name), before); // reading never rewrites

    next.add(entry(aaf("new.aaf"), 1));
    EXPECT_EQ(paths(next.value()), (QStringList{home.path() + "/new.aaf", kept}));
    JsonNotes notes;
    EXPECT_EQ(paths(*recentAafsFromJson(readJson(name), notes)), paths(next.value()));
}

TEST_F(RecentAafsFile, ABadEntryCostsOnlyItselfAndTheFileIsKeptAsideBeforeTheNextAdd) {
    const QString a = aaf("a.aaf");
    const QString b = aaf("b.aaf");
    // Of the six elements, the first and the last are usable. The four between fail each in their
    // own way: a time that does not parse, no time, a count given as text, and a bare number. The
    // time with six decimals is accepted and cut to 123 milliseconds.
    const QByteArray file =
        QStringLiteral(R"([{"filename":"a.aaf","filepath":"%1","lastOpenedAt":)"
                       R"("2026-01-02T03:04:05.123456","trackCount":2},)"
                       R"({"filename":"x.aaf","filepath":"/x.aaf","lastOpenedAt":"yesterday",)"
                       R"("trackCount":1},)"
                       R"({"filename":"y.aaf","filepath":"/y.aaf","trackCount":1},)"
                       R"({"filename":"z.aaf","filepath":"/z.aaf",)"
                       R"("lastOpenedAt":"2026-01-02T03:04:05","trackCount":"1"},)"
                       R"(7,)"
                       R"({"filename":"b.aaf","filepath":"%2","lastOpenedAt":)"
                       R"("2026-01-01T00:00:00.000","trackCount":4}])")
            .arg(a, b)
            .toUtf8();
    write(name, file);

    RecentAafsNotifier notifier(support, recorder());
    ASSERT_EQ(paths(notifier.value()), (QStringList{a, b}));
    EXPECT_EQ(notifier.value().front().lastOpenedAt,
              QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 123)));
    EXPECT_EQ(notifier.value().front().trackCount, 2);
    // Reading alone makes no copy; it is made by the next add, when the damaged file is about to
    // be overwritten.
    EXPECT_FALSE(exists(QStringLiteral("recentAafs.json.bak")));

    const QString c = aaf("c.aaf");
    notifier.add(entry(c));
    EXPECT_EQ(read(QStringLiteral("recentAafs.json.bak")), file);
    JsonNotes notes;
    EXPECT_EQ(paths(*recentAafsFromJson(readJson(name), notes)), (QStringList{c, a, b}));
    EXPECT_TRUE(notes.clean());
}

TEST_F(RecentAafsFile, AnUnusableFileGivesAnEmptyListAndIsKeptAside) {
    for (const QByteArray& content :
         {QByteArray("{\"filename\":1}"), QByteArray("[{"), QByteArray("  \n ")}) {
        SCOPED_TRACE(content.toStdString());
        // The copy left by one case would otherwise still be there for the next, and the blank
        // case, which must make none, would fail.
        QFile::remove(path(QStringLiteral("recentAafs.json.bak")));
        write(name, content);
        RecentAafsNotifier notifier(support, recorder());
        EXPECT_THAT(notifier.value(), IsEmpty());
        notifier.add(entry(aaf("a.aaf")));
        // The first two contents, an object and a cut-off array, are kept as the user's data.
        // Blank text counts as holding nothing, so no copy is made.
        const bool blank = content.trimmed().isEmpty();
        EXPECT_EQ(exists(QStringLiteral("recentAafs.json.bak")), !blank);
        EXPECT_EQ(notifier.value().size(), 1);
    }
}

} // namespace
} // namespace mirelo
