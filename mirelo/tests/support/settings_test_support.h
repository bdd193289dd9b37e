#pragma once

#include "test_support.h"
#include "io/app_support_path.h"
#include "core/support/json_fields.h"
#include "core/support/print.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mirelo::testing_support {

// A temporary home with its own XDG folders, so every test starts without settings.
class SupportFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            savedEnvironment_.push_back(qEnvironmentVariableIsSet(name)
                                            ? std::optional<QByteArray>(qgetenv(name))
                                            : std::nullopt);
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        support = resolveAppSupportPath(recorder());
    }
    void TearDown() override {
        const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
        for (size_t i = 0; i < savedEnvironment_.size(); ++i) {
            if (savedEnvironment_[i])
                qputenv(names[i], *savedEnvironment_[i]);
            else
                qunsetenv(names[i]);
        }
    }

    QString path(const QString& name) const { return support + u'/' + name; }
    void write(const QString& name, const QByteArray& content) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The file's bytes, or none when it does not exist.
    std::optional<QByteArray> read(const QString& name) const {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    Json readJson(const QString& name) const {
        const auto bytes = read(name);
        if (!bytes)
            return Json();
        return Json::parse(bytes->begin(), bytes->end());
    }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }

    PrintFn recorder() {
        return [this](const QString& line) { printed.append(line); };
    }
    // A notifier of the folder after its queued read has run.
    template <class N> std::unique_ptr<N> loaded() {
        auto notifier = std::make_unique<N>(support, recorder());
        settle();
        return notifier;
    }
    // Lets the queued reads run.
    static void settle() { QCoreApplication::processEvents(); }

    QTemporaryDir home;
    QString support;
    QStringList printed;

private:
    std::vector<std::optional<QByteArray>> savedEnvironment_;
};

// A case of a table prints as its label, so test names stay the same from build to build.
// Bring it into a test's namespace with `using testing_support::PrintTo;`.
template <class Case>
requires requires(const Case& c) {
    std::string(c.label);
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

// Names a case of a table after its `label`.
struct CaseLabel {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return info.param.label;
    }
};

inline std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace mirelo::testing_support
