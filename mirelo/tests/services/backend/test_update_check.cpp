// The update check: version comparison, reading the versions answer, and whole checks against a
// versions address served by the test on the loopback interface.
#include "services/backend/update_check.h"

#include "versions_server.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::VersionsServer;

// Rows come in both directions where the lengths differ: 1.2 to 1.2.1 is newer and 1.2.1 to 1.2 is
// not. A comparison that stopped at the shorter version would call both equal and fail the first.
TEST(UpdateCheck, ComparesVersionsPartByPartAsNumbers) {
    struct Case {
        const char* current;
        const char* latest;
        bool newer;
    };
    // An unreadable part on either side makes the answer false, even where the readable parts
    // would say newer, as with 1.2.3 and 1.2.4-beta. The rows with a leading space, a plus sign
    // and an empty part need a strict reading: a number parser that skips blanks or accepts a sign
    // would let them through.
    const Case cases[] = {
        {"1.2.3", "1.2.10", true}, // numbers, not text
        {"1.3", "1.2.9", false},
        {"1.2.3", "1.2.3", false},
        {"1.2", "1.2.0", false}, // a missing part is 0: the same release
        {"1.2.0", "1.2", false},
        {"1.2", "1.2.1", true},
        {"1.2.1", "1.2", false},
        {"1.9", "2", true},
        {"2", "1.9.9", false},
        {"1.2.3", "1.2.4-beta", false}, // a part that is no integer never counts as newer
        {"1.2.3-beta", "1.2.4", false},
        {"1.2.3", "", false},
        {"", "1.0", false},
        {"1..2", "1.3", false},
        {"1.2", " 1.3", false},
        {"1.2", "+2.0", false},
        {"0.9", "99.0.0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.current), QString::fromLatin1(c.latest)),
                  c.newer)
            << c.current << " -> " << c.latest;
}

// The result has two layers: the outer one says whether the body could be read, the inner optional
// whether it holds a usable version. Both are tested before a field is touched.
TEST(UpdateCheck, ReadsTheVersionsAnswer) {
    // Present keys as text, whatever their JSON type; a null release note is none.
    auto read = readVersionsAnswer(
        R"({"version": {"version": 2, "download_link": "https://d.example/m.dmg",
            "release_notes": ""}})");
    ASSERT_TRUE(read && read.value());
    EXPECT_EQ(read.value()->version, QStringLiteral("2"));
    EXPECT_EQ(read.value()->downloadLink, QStringLiteral("https://d.example/m.dmg"));
    // An empty optional never equals a QString, so this line proves that empty notes still count
    // as present, unlike the null notes below.
    EXPECT_EQ(read.value()->releaseNotes, QString());
    read = readVersionsAnswer(
        R"({"version": {"version": "1.0", "download_link": "x", "release_notes": null}})");
    ASSERT_TRUE(read && read.value());
    EXPECT_FALSE(read.value()->releaseNotes);

    // Missing keys stop the check without a message.
    for (const char* body :
         {R"({})", R"({"version": null})", R"({"version": {"download_link": "x"}})",
          R"({"version": {"version": "1.0"}})"}) {
        const auto none = readVersionsAnswer(body);
        ASSERT_TRUE(none) << body;
        EXPECT_FALSE(none.value()) << body;
    }
    // Anything else is a failure to report.
    for (const char* body : {"not json", "[1]", R"({"version": "1.0"})"})
        EXPECT_FALSE(readVersionsAnswer(body)) << body;
}

// announcedVersion returns a callable, and the trailing parentheses run it. All the calls print
// into one list, so the single line expected at the end also proves that the absent, blank and
// missing readers print nothing.
TEST(UpdateCheck, TheCurrentVersionIsAnnouncedOnlyWhenThereIsOne) {
    QStringList printed;
    const PrintFn print = [&printed](const QString& line) { printed << line; };
    for (const std::optional<QString>& read :
         {std::optional<QString>(QStringLiteral("1.4.2")), std::optional<QString>(),
          std::optional<QString>(QStringLiteral("  "))}) {
        const auto version = announcedVersion([read] { return read; }, print)();
        EXPECT_EQ(version.has_value(), read == QStringLiteral("1.4.2"));
    }
    EXPECT_FALSE(announcedVersion({}, print)());
    EXPECT_EQ(printed, QStringList{QStringLiteral("Current app version: 1.4.2")});
}

// GoogleTest builds a new fixture for each test, so no test sees another's server or lines. Within
// one test, printed keeps growing over the checks, and the expectations count on that.
class UpdateCheckServer : public ::testing::Test {
protected:
    // Runs one whole check to its end, with waitFor spinning an event loop on which the network
    // reply can arrive. Passing std::nullopt plays an application that does not know its own
    // version.
    std::optional<UpdateOffer> check(std::optional<QString> current = QStringLiteral("1.4.2")) {
        return QCoro::waitFor(checkUpdate(
            network, server.address(), [current] { return current; },
            [this](const QString& line) { printed << line; }));
    }

    VersionsServer server;
    QNetworkAccessManager network;
    QStringList printed;
};

TEST_F(UpdateCheckServer, ANewerReleaseIsOfferedWithItsNotesAndLink) {
    server.answer(200, R"({"version": {"version": "99.0.0", "release_notes": "Faster imports",
                        "download_link": "https://www.tarvo.example/mirel-99.dmg"}})");
    const auto offer = check();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->currentVersion, QStringLiteral("1.4.2"));
    EXPECT_EQ(offer->latest.version, QStringLiteral("99.0.0"));
    EXPECT_EQ(offer->latest.releaseNotes, QStringLiteral("Faster imports"));
    EXPECT_EQ(offer->latest.downloadLink, QStringLiteral("https://www.tarvo.example/mirel-99.dmg"));
    EXPECT_EQ(printed,
              QStringList{QStringLiteral("Current version: 1.4.2, Latest version: 99.0.0")});
    // The whole list is compared, so a second request, another method or another path would fail
    // here.
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("GET /api/mirel/versions")});
}

TEST_F(UpdateCheckServer, TheSameOrAnOlderReleaseOrNoCurrentVersionOffersNothing) {
    server.answer(200, R"({"version": {"version": "1.4.2", "download_link": "https://x"}})");
    EXPECT_FALSE(check());
    server.answer(200, R"({"version": {"version": "1.4.2.0", "download_link": "https://x"}})");
    EXPECT_FALSE(check());
    server.answer(200, R"({"version": {"version": "99.0.0", "download_link": "https://x"}})");
    // 99.0.0 would be newer than a real version. Without a current one the comparison is still
    // printed, with "null" in its place, but no offer follows.
    EXPECT_FALSE(check(std::nullopt));
    EXPECT_EQ(printed,
              (QStringList{QStringLiteral("Current version: 1.4.2, Latest version: 1.4.2"),
                           QStringLiteral("Current version: 1.4.2, Latest version: 1.4.2.0"),
                           QStringLiteral("Current version: null, Latest version: 99.0.0")}));
}

// The silent cases must come first: the check that nothing was printed covers all four of them,
// and the later size checks of 1, 2 and 3 build on that empty list.
TEST_F(UpdateCheckServer, FailuresAreSilentOrPrintedNeverOffered) {
    // A non-200 answer and missing keys end it without a word.
    for (const int status : {404, 500, 204}) {
        // With status 200 this body would be an offer, so only the status can be what ends the
        // check.
        server.answer(status,
                      R"({"version": {"version": "99.0.0", "download_link": "https://x"}})");
        EXPECT_FALSE(check()) << status;
    }
    server.answer(200, R"({"version": {"version": "99.0.0"}})");
    EXPECT_FALSE(check());
    EXPECT_TRUE(printed.isEmpty()) << printed.join(u'\n').toStdString();

    // A body that is no JSON, and no service at all, are printed.
    server.answer(200, "<html>maintenance</html>");
    EXPECT_FALSE(check());
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0], QStringLiteral("Failed to check for updates: the answer is not JSON"));
    // The address is read while the server still listens, so that the next request goes to a port
    // that has just stopped answering.
    const QUrl address = server.address();
    server.close();
    EXPECT_FALSE(QCoro::waitFor(checkUpdate(
        network, address, [] { return std::optional<QString>(QStringLiteral("1.0")); },
        [this](const QString& line) { printed << line; })));
    ASSERT_EQ(printed.size(), 2);
    // Only the prefix is compared, because the rest of the line depends on how the connection
    // failed.
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("Failed to check for updates: ")));

    // An answer larger than the bound is not held.
    VersionsServer big;
    // JSON allows leading blanks, so apart from its size this body is a readable answer with no
    // version, which would end the check silently. The printed line therefore shows that the size
    // bound stopped it.
    big.answer(200, QByteArray(maxVersionsAnswerBytes + 4096, ' ') + "{}");
    EXPECT_FALSE(QCoro::waitFor(checkUpdate(
        network, big.address(), [] { return std::optional<QString>(QStringLiteral("1.0")); },
        [this](const QString& line) { printed << line; })));
    ASSERT_EQ(printed.size(), 3);
    EXPECT_EQ(printed[2],
              QStringLiteral("Failed to check for updates: the answer is larger than 1 MiB"));
}

} // namespace
} // namespace mirelo
