// A test fixture with the real AAF service on a free port, extracting real AAF fixtures, and the
// environment the real AmbroLight's private daemon needs. Tests skip when the fixtures or the
// programs are not there.
#pragma once

#include "scoped_env.h"
#include "services/aaf_server_service.h"
#include "services/clip_classification.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace mirelo::testing_support {

// The real AAF service extracts fixtures; the real AmbroLight (through a private daemon) and the
// plug-in with its knowledge base classify them.
class RealSessions : public ::testing::Test {
protected:
    void SetUp() override {
        const QString bin = QCoreApplication::applicationDirPath();
        if (!QFileInfo(fixtures).isDir())
            GTEST_SKIP() << "AAF fixtures not found at " << AAF_FIXTURES_DIR;
        if (!QFileInfo(ambroLightProgramPath(bin, {})).isExecutable())
            GTEST_SKIP() << "AmbroLight is not built beside the tests";
        if (!qEnvironmentVariableIsEmpty(aafServiceOverrideVariable))
            GTEST_SKIP() << "the service program is overridden";
        env.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", state.path().toUtf8()));
        env.push_back(std::make_unique<ScopedEnv>("TMPDIR", scratch.path().toUtf8()));
        env.push_back(std::make_unique<ScopedEnv>(
            "AMBRO_SOCKET", QFile::encodeName(scratch.filePath(QStringLiteral("ambro.sock")))));
        env.push_back(std::make_unique<ScopedEnv>("AMBRO_IDLE_SECONDS", "5"));
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        AafServiceConfig config;
        config.port = port;
        config.programPath = defaultAafServiceConfig([](const QString&) {}).programPath;
        config.programArguments = {QStringLiteral("--port"), QString::number(port)};
        config.healthTimeout = std::chrono::milliseconds(2000);
        config.infoTimeout = config.extractTimeout = std::chrono::milliseconds(120000);
        config.print = [this](const QString& line) { lines.append(line); };
        service = std::make_unique<AafServerService>(std::move(config));
        ASSERT_TRUE(QCoro::waitFor(service->start())) << lines.join('\n').toStdString();
    }
    void TearDown() override {
        if (service)
            service->stop();
    }

    // The extracted description of the fixture, or none (the test is then skipped or failed).
    std::optional<QString> extract(const char* name) {
        const QString aaf = QDir(fixtures).filePath(QLatin1String(name));
        if (!QFileInfo(aaf).isFile())
            return std::nullopt;
        auto text = QCoro::waitFor(service->fetchAafExtract(aaf));
        if (!text)
            ADD_FAILURE() << name << ": " << lines.join('\n').toStdString();
        return text;
    }

    const QString fixtures = QStringLiteral(AAF_FIXTURES_DIR);
    QTemporaryDir state;
    QTemporaryDir scratch;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    QStringList lines;
    std::unique_ptr<AafServerService> service;
};

// Linked and embedded audio that extraction writes out, and a session of 22 clips whose media
// are absent (decided from names alone).
} // namespace mirelo::testing_support
