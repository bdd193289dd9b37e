// A test fixture with the real AAF service (real_weaver.h) extracting real AAF fixtures, and the
// environment the real AmbroLight's private daemon needs. Tests skip when the fixtures or the
// programs are not there.
#pragma once

#include "real_weaver.h"
#include "services/classify/clip_classification.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace mirelo::testing_support {

// The real AAF service extracts fixtures; the real AmbroLight (through a private daemon) and the
// plug-in with its knowledge base classify them.
class RealSessions : public RealWeaver {
protected:
    void SetUp() override {
        if (!QFileInfo(ambroLightProgramPath(QCoreApplication::applicationDirPath(), {}))
                 .isExecutable())
            GTEST_SKIP() << "AmbroLight is not built beside the tests";
        setEnv("TMPDIR", scratch.path().toUtf8());
        setEnv("AMBRO_SOCKET", QFile::encodeName(scratch.filePath(QStringLiteral("ambro.sock"))));
        setEnv("AMBRO_IDLE_SECONDS", "5");
        RealWeaver::SetUp();
    }

    // The extracted description of the fixture, or none (the test is then skipped or failed).
    std::optional<QString> extract(const char* name) {
        const QString aaf = fixture(name);
        if (!QFileInfo(aaf).isFile())
            return std::nullopt;
        auto text = QCoro::waitFor(service->fetchAafExtract(aaf));
        if (!text)
            ADD_FAILURE() << name << ": " << said();
        return text;
    }

    QTemporaryDir scratch;
};

// Linked and embedded audio that extraction writes out, and a session of 22 clips whose media
// are absent (decided from names alone).
} // namespace mirelo::testing_support
