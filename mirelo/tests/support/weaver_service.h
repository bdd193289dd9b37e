#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace mirelo::testing_support {

class FixtureCopies;

// The path of a real AAF file under the fixtures folder; none (with the reason in `why`)
// when the folder or the file is absent, so that the caller can skip.
std::optional<QString> aafFixture(const QString& relativePath, QString* why);

// The real AAF service program, serving on a free loopback port for as long as this lives.
// Tests that have the application's client start it with that instead (real_weaver.h).
class WeaverService {
public:
    // None, with the reason in `error`, when the program does not start or never answers.
    static std::unique_ptr<WeaverService> start(QString* error);
    ~WeaverService();
    WeaverService(const WeaverService&) = delete;
    WeaverService& operator=(const WeaverService&) = delete;

    // The decoded body of POST /api/aaf/info for the file, or none with the reason.
    std::optional<nlohmann::json> info(const QString& aafPath, QString* error);

private:
    WeaverService() = default;
    bool launch(quint16 port, QString* error);

    QTemporaryDir stateDir_;
    QProcess process_;
    quint16 port_ = 0;
};

// The info replies of the real AAF service for fixture files, with their full paths; none when
// a fixture is absent (the running test is then skipped) or the service fails (a failure).
// Given `copies`, the files read and named are copies of the fixtures made there, for a test
// that goes on to import them.
using InfoReplies = QList<std::pair<nlohmann::json, QString>>;
std::optional<InfoReplies> realInfoReplies(const QStringList& fixtures,
                                           FixtureCopies* copies = nullptr);

} // namespace mirelo::testing_support
