// The real AAF service for tests of its client and of what uses it: started by the
// application's own client on a free loopback port, found where the application finds it, with
// its log in a folder of the test's own, and stopped after each test. (The model tests, which
// have no client, start it with weaver_service.h.)
#pragma once

#include "common/build_paths.hpp"
#include "common/free_port.hpp"
#include "scoped_env.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mirelo::testing_support {

// The client's settings for the real service on `port`; what the client prints goes to
// `lines`. Each route has its full time: a sanitised build of weaver is slow, and the
// application's own limits are shorter.
inline AafServiceConfig realWeaverConfig(quint16 port, QStringList& lines) {
    using std::chrono::milliseconds;
    AafServiceConfig config;
    config.port = port;
    config.programPath = defaultAafServiceConfig([](const QString&) {}).programPath;
    config.programArguments = {QStringLiteral("--port"), QString::number(port)};
    config.healthTimeout = milliseconds(2000);
    config.startWait = milliseconds(30000);
    config.healthRetryDelay = milliseconds(100);
    config.infoTimeout = config.extractTimeout = config.checkTimeout = config.convertTimeout =
        config.renameTimeout = milliseconds(120000);
    config.print = [&lines](const QString& line) { lines.append(line); };
    return config;
}

// A test with the real service running. It is skipped when the fixtures are absent or the
// service program is overridden. A fixture that needs more of the environment sets it with
// setEnv before calling this SetUp, so that the service starts with it.
class RealWeaver : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(fixtures).isDir())
            GTEST_SKIP() << "AAF fixtures not found at " << AAF_FIXTURES_DIR;
        if (!qEnvironmentVariableIsEmpty(aafServiceOverrideVariable))
            GTEST_SKIP() << "the service program is overridden";
        setEnv("XDG_STATE_HOME", state.path().toUtf8());
        service = std::make_unique<AafServerService>(
            realWeaverConfig(common::free_loopback_port(), lines));
        ASSERT_TRUE(QCoro::waitFor(service->start())) << said();
        ASSERT_TRUE(service->startedPid()); // the client started it: nothing else was there
    }

    void TearDown() override {
        if (service)
            service->stop();
    }

    // Sets an environment variable until the test ends.
    void setEnv(const char* name, const QByteArray& value) {
        env.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    QString fixture(const char* path) const {
        return QDir(fixtures).filePath(QString::fromUtf8(path));
    }
    std::string said() const { return lines.join('\n').toStdString(); }

    const QString fixtures = QString::fromUtf8(AAF_FIXTURES_DIR);
    QTemporaryDir state;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    QStringList lines;
    std::unique_ptr<AafServerService> service;
};

} // namespace mirelo::testing_support
