// Usage events: each body's keys in the order they are written, the error cut at 500
// characters, the e-mail of the signed-in user, the version from the VERSION file, and a
// refused insert printed once.
#include "services/backend/log_service.h"

#include "recording_backend.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::RecordingBackend;

// Returns the keys as the object yields them. The tests rely on Json keeping insertion order: a
// sorted object would put os_version before platform and version in the login body.
std::vector<std::string> keysOf(const Json& body) {
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

using Keys = std::vector<std::string>;

TEST(LogServiceTest, EveryEventWritesItsKeysInOrder) {
    const LogService::OrganizeStart start{QStringLiteral("colorPalette"),
                                          true,
                                          QStringLiteral("uppercase"),
                                          {QStringLiteral("music")},
                                          true};
    const LogService::StepFailure failure{2, QStringLiteral("boom"), QStringLiteral("Copy"), 7};
    struct Case {
        Json body;
        Keys keys;
    };
    // The import body differs from the organize body by create_backup alone, which comes from the
    // second argument and sits before has_template_routing.
    const Case cases[] = {
        {LogService::loginBody(QStringLiteral("1.0.0")),
         {"version", "platform", "os_version", "qt_version"}},
        {LogService::importBody(start, true),
         {"color_style", "naming_style", "stereo_enabled", "stereo_categories", "create_backup",
          "has_template_routing"}},
        {LogService::organizeBody(start),
         {"color_style", "naming_style", "stereo_enabled", "stereo_categories",
          "has_template_routing"}},
        {LogService::failBody(failure), {"failed_step", "error", "completed_steps", "total_steps"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keysOf(c.body), c.keys) << c.body.dump();

    // An unknown version is written as null and the key stays, so each login row has the same
    // shape.
    const Json login = LogService::loginBody(std::nullopt);
    EXPECT_TRUE(login["version"].is_null());
    EXPECT_EQ(login["platform"], "linux");
    EXPECT_FALSE(login["qt_version"].get<std::string>().empty());
    // A blank would mean that more than the bare version number was written.
    EXPECT_EQ(login["qt_version"].get<std::string>().find(' '), std::string::npos);
}

TEST(LogServiceTest, TheErrorIsCutAtFiveHundredCharacters) {
    // The lengths surround the limit: 500 is kept whole and 501 loses one character. The text is
    // plain ASCII, so the byte count measured here equals the number of characters.
    for (const int length : {0, 499, 500, 501, 2000}) {
        const QString error(length, QLatin1Char('e'));
        const Json body = LogService::failBody({0, error, QStringLiteral("s"), 1});
        EXPECT_EQ(body["error"].get<std::string>().size(), size_t(std::min(length, 500))) << length;
    }
}

TEST(LogServiceTest, EventsCarryTheSignedInAddressOrNullAndAnEmptyObjectWithoutFields) {
    RecordingBackend backend;
    QStringList printed;
    LogService events(backend, [&](const QString& l) { printed << l; });
    // Nobody is signed in yet. The address is set on the next line, before the event loop runs,
    // and this row must still hold null: the address is the one at the time of the event.
    events.aafFlow();
    backend.email = QStringLiteral("a@example.com");
    events.ptxFlow();
    events.login();
    // The events return nothing to await, so the loop gets a turn to finish pending work before
    // the rows are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(backend.rows.size(), 3);
    EXPECT_EQ(backend.rows[0].schema, QLatin1String("mirel"));
    EXPECT_EQ(backend.rows[0].table, QLatin1String("logs"));
    EXPECT_TRUE(backend.rows[0].row["email"].is_null());
    EXPECT_EQ(backend.rows[0].row["event_body"], Json::object());
    EXPECT_EQ(backend.rows[1].row["email"], "a@example.com");
    EXPECT_EQ(backend.rows[1].row["event_name"], "ptx_flow");
    EXPECT_EQ(backend.rows[2].row["event_name"], "login");
    EXPECT_EQ(keysOf(backend.rows[2].row), (Keys{"email", "event_name", "event_body"}));

    // The refusal is set only for the last event. Comparing the whole list afterwards shows both
    // that it was printed once and that the accepted events printed nothing.
    backend.refuseWith = QStringLiteral("offline");
    events.aafFlow();
    QCoreApplication::processEvents();
    EXPECT_EQ(printed, QStringList{QStringLiteral("[Log] Failed to log \"aaf_flow\": offline")});
}

TEST(LogServiceTest, TheVersionIsTheTrimmedFirstLineOfTheVersionFileOrNone) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("VERSION"));
    EXPECT_EQ(LogService::appVersionFrom(path), std::nullopt) << "no file";
    struct Case {
        QByteArray content;
        std::optional<QString> version;
    };
    // A line of blanks trims to nothing and counts as no version, and so does a line of 300
    // characters, which is too long to be taken for one.
    const Case cases[] = {{"1.4.2\n", QStringLiteral("1.4.2")},
                          {"  \n", std::nullopt},
                          {QByteArray(300, '1'), std::nullopt}};
    for (const Case& c : cases) {
        QFile file(path);
        // The cases share one path, so truncating removes the text of the case before.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        // Closing writes out what is still buffered; without it the function could read an empty
        // file.
        file.close();
        EXPECT_EQ(LogService::appVersionFrom(path), c.version) << c.content.toStdString();
    }
}

} // namespace
} // namespace mirelo
