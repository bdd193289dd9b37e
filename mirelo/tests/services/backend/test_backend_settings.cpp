// The backend's deployment settings from backend.json in the support folder: defaults without
// the file, its values when they are sound, and a value that is no web address left out with a
// printed line.
#include "services/backend/backend_client.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(BackendSettingsTest, TheFileOverridesTheDefaultsWhereItsValuesAreSound) {
    const BackendSettings defaults;
    struct Case {
        const char* what;
        std::optional<QByteArray> file;
        QString baseAddress;
        QString resetPasswordAddress;
        int printed;
    };
    const Case cases[] = {
        {"no file", std::nullopt, defaults.baseAddress, defaults.resetPasswordAddress, 0},
        {"sound values",
         R"({"base_address":"https://api.example","reset_password_address":"https://my.example/reset-password"})",
         QStringLiteral("https://api.example"), QStringLiteral("https://my.example/reset-password"),
         0},
        {"a page that is no web address",
         R"({"reset_password_address":"file:///etc/passwd","base_address":7})",
         defaults.baseAddress, defaults.resetPasswordAddress, 2},
        {"not an object", "[1, 2]", defaults.baseAddress, defaults.resetPasswordAddress, 1},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        if (c.file) {
            QFile file(folder.filePath(QStringLiteral("backend.json")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        QStringList printed;
        const BackendSettings settings =
            loadBackendSettings(folder.path(), [&](const QString& l) { printed << l; });
        EXPECT_EQ(settings.baseAddress, c.baseAddress) << c.what;
        EXPECT_EQ(settings.resetPasswordAddress, c.resetPasswordAddress) << c.what;
        EXPECT_EQ(printed.size(), c.printed) << c.what << printed.join('\n').toStdString();
    }
}

} // namespace
} // namespace mirelo
