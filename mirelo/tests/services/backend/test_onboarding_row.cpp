// The first-run page's address as the embedded backend answers it: the "api" row "onboarding"
// follows the "onboarding_address" setting at every start, and is gone when none is set.
#include "services/backend/local_backend.h"

#include "local_accounts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::awaitTask;
using testing_support::localBackendConfig;

// The "onboarding" rows of the "api" table after a start with `address`.
QList<Json> onboardingRows(const QString& supportPath, const QString& address) {
    LocalBackendConfig config = localBackendConfig(supportPath);
    config.onboardingAddress = address;
    const auto backend = LocalBackend::create(std::move(config));
    EXPECT_TRUE(awaitTask(backend->initialize()));
    const auto rows = awaitTask(backend->readTable(QStringLiteral("mirel"), QStringLiteral("api")));
    EXPECT_TRUE(rows);
    QList<Json> named;
    if (rows)
        for (const Json& row : rows.value())
            if (row.value("name", Json()) == "onboarding")
                named << row;
    return named;
}

TEST(OnboardingRow, FollowsTheSettingAtEveryStart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(onboardingRows(folder.path(), QString()).isEmpty());
    const QString first = QStringLiteral("https://www.tarvo.example/welcome?from=app");
    QList<Json> rows = onboardingRows(folder.path(), first);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["content"]["url"], first.toStdString());
    // A changed address replaces the row; none removes it.
    rows = onboardingRows(folder.path(), QStringLiteral("https://www.tarvo.example/v2"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["content"]["url"], "https://www.tarvo.example/v2");
    EXPECT_TRUE(onboardingRows(folder.path(), QString()).isEmpty());
}

TEST(OnboardingRow, TheSettingIsReadAsAWebAddress) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto settingsWith = [&](const QByteArray& json) {
        QFile file(folder.filePath(QStringLiteral("backend.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        QStringList printed;
        const BackendSettings settings = loadBackendSettings(
            folder.path(), [&printed](const QString& line) { printed << line; });
        return std::pair(settings.onboardingAddress, printed.size());
    };
    EXPECT_EQ(settingsWith("{}"), std::pair(QString(), qsizetype(0)));
    EXPECT_EQ(settingsWith(R"({"onboarding_address": "https://www.tarvo.example/welcome"})"),
              std::pair(QStringLiteral("https://www.tarvo.example/welcome"), qsizetype(0)));
    // Anything but a web address is left out, with a line that says so.
    EXPECT_EQ(settingsWith(R"({"onboarding_address": "file:///etc/passwd"})"),
              std::pair(QString(), qsizetype(1)));
}

} // namespace
} // namespace mirelo
