// The two permission probes as the application runs them: osascript by name from PATH, here the
// stand-in of tools/macos answering as each scripted configuration says.
#include "services/process/permission_probes.h"

#include "local_accounts.h"
#include "macos_standins.h"
#include "scoped_env.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::awaitTask;
using testing_support::MacosStandinsOnPath;
using testing_support::ScopedEnv;

class PermissionProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Scripts both probes' answers (a JSON value each: true, false or one of the texts).
    void answer(const QJsonValue& accessibility, const QJsonValue& automation) {
        QFile file(dir.filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QJsonDocument(QJsonObject{{QStringLiteral("permissions"),
                                       QJsonObject{{QStringLiteral("accessibility"), accessibility},
                                                   {QStringLiteral("automation"), automation}}}})
                .toJson());
    }
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(dir.filePath(QString::fromLatin1(name)).toStdString());
    }

    QTemporaryDir dir;
};

TEST_F(PermissionProbeTest, EachScriptedAnswerGrantsOnlyWhenTheProbeSaysTrue) {
    MacosStandinsOnPath standins(file("calls.jsonl"), file("protools.json"));
    ScopedEnv config("MACOS_STANDIN_CONFIG", dir.filePath(QStringLiteral("config.json")).toUtf8());
    struct Case {
        QJsonValue answer;
        bool accessibility;
        bool automation;
    };
    // The probes read different streams: a "false" printed denies both (the automation probe's
    // own test does not look at it, but nothing that is not "true" grants), and an empty
    // answer denies both rather than hiding a missing permission.
    const Case cases[] = {
        {true, true, true},
        {false, false, false},
        {QStringLiteral("not authorized"), false, false},
        {QStringLiteral("execution error"), false, false},
        {QStringLiteral("false"), false, false},
        {QStringLiteral("nothing"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonObject{{"a", c.answer}}).toJson().toStdString());
        answer(c.answer, c.answer);
        const Result<bool> accessibility = awaitTask(hasAccessabilityPermission());
        const Result<bool> automation = awaitTask(hasAutomationPermission());
        ASSERT_TRUE(accessibility) << accessibility.error().toStdString();
        ASSERT_TRUE(automation) << automation.error().toStdString();
        EXPECT_EQ(accessibility.value(), c.accessibility);
        EXPECT_EQ(automation.value(), c.automation);
    }
    // Only Automation missing: each probe reads its own answer.
    answer(true, QStringLiteral("execution error"));
    EXPECT_TRUE(awaitTask(hasAccessabilityPermission()).value());
    EXPECT_FALSE(awaitTask(hasAutomationPermission()).value());

    // Both scripts reached osascript as one "-e" argument each, the automation one whole.
    QFile calls(dir.filePath(QStringLiteral("calls.jsonl")));
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = calls.readAll().trimmed().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(second.value("command").toString(), QStringLiteral("osascript"));
    EXPECT_EQ(second.value("args").toVariant().toStringList(),
              (QStringList{QStringLiteral("-e"), QString::fromLatin1(automationProbeScript)}));
}

TEST_F(PermissionProbeTest, OutputsTheProbesDoNotKnowCountAsNotGranted) {
    struct Case {
        const char* output;
        const char* error;
        bool accessibility;
        bool automation;
    };
    const Case cases[] = {
        {"true\n", "", true, true},
        {"false\n", "", false, false},
        {"", "", false, false},
        {"yes\n", "", false, false},
        {"true\n", "osascript is not authorized to send", false, true},
        {"true\n", "execution error: -1743", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + "|" + c.error);
        CommandRun run;
        run.exitCode = 0;
        run.output = c.output;
        run.error = c.error;
        EXPECT_EQ(accessibilityGranted(run), c.accessibility);
        EXPECT_EQ(automationGranted(run), c.automation);
    }
}

TEST_F(PermissionProbeTest, AMissingOsascriptIsAnErrorNotAnAnswer) {
    ScopedEnv path("PATH", dir.path().toUtf8());
    const Result<bool> accessibility = awaitTask(hasAccessabilityPermission());
    ASSERT_FALSE(accessibility);
    EXPECT_TRUE(accessibility.error().contains(QStringLiteral("osascript")))
        << accessibility.error().toStdString();
    EXPECT_FALSE(awaitTask(hasAutomationPermission()));
}

} // namespace
} // namespace mirelo
