/*
 * Runs the AAF service program as a child process and talks to it over HTTP on the loopback
 * address. A start tries several ports, and each launch polls the health address until it answers
 * 200; only then is the port kept for later info requests. Requests look synchronous to the caller
 * because a nested event loop waits for each reply. The fixture helper at the end finds the files
 * first, then asks one service about them in turn. Failures come back as empty results with a
 * reason.
 */
#include "weaver_service.h"
#include "common/build_paths.hpp"
#include "common/free_port.hpp"
#include "fixture_copies.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace mirelo::testing_support {

namespace {

constexpr int launchAttempts = 3;
// With the pause below, 100 polls wait at least 10 seconds; a service that accepts but stays
// silent costs up to another second per poll.
constexpr int healthPolls = 100;
constexpr int healthPollMs = 100;
constexpr int infoLimitMs = 60'000;

// Waits for the reply within the limit; a late reply is aborted.
void waitFor(QNetworkReply* reply, int limitMs) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(limitMs);
    // A reply that has already finished emits no further signal, so entering the loop would wait
    // for the full limit.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished())
        reply->abort();
}

QUrl urlOf(quint16 port, const char* path) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)));
}

} // namespace

std::optional<QString> aafFixture(const QString& relativePath, QString* why) {
    const QString folder = QString::fromUtf8(AAF_FIXTURES_DIR);
    const QString path = QDir(folder).filePath(relativePath);
    // A folder at that path is refused too. The reason is written without a null check, so callers
    // must pass a valid pointer.
    if (!QFileInfo(path).isFile()) {
        *why = QStringLiteral("real AAF fixture %1 is absent (AAF_FIXTURES_DIR=%2)")
                   .arg(relativePath, folder);
        return std::nullopt;
    }
    return path;
}

std::unique_ptr<WeaverService> WeaverService::start(QString* error) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<WeaverService> service(new WeaverService());
    if (!service->stateDir_.isValid()) {
        *error = QStringLiteral("no temporary folder for the service's log");
        return nullptr;
    }
    // The port is free when probed but may be taken before the service binds it.
    for (int attempt = 0; attempt < launchAttempts; ++attempt) {
        // Each attempt probes for a new port and reuses the same process object, which a failed
        // launch leaves stopped. After the last attempt the error holds the latest reason.
        if (service->launch(common::free_loopback_port(), error))
            return service;
    }
    return nullptr;
}

bool WeaverService::launch(quint16 port, QString* error) {
    if (port == 0) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateDir_.path());
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QString::fromUtf8(WEAVER_EXE),
                   {QStringLiteral("--port"), QString::number(port)});
    if (!process_.waitForStarted()) {
        *error = QStringLiteral("%1 did not start: %2")
                     .arg(QString::fromUtf8(WEAVER_EXE), process_.errorString());
        return false;
    }
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy); // loopback, whatever the environment says
    for (int poll = 0; poll < healthPolls; ++poll) {
        // A program that exits early ends the polling at once instead of using up all the polls.
        if (process_.state() == QProcess::NotRunning)
            break;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(urlOf(port, "/health"))));
        waitFor(reply.get(), 1000);
        // A refused connection has no status code, which reads as 0 and leads to another poll.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            port_ = port;
            return true;
        }
        QThread::msleep(healthPollMs);
    }
    // The process must have ended before another attempt can start it again; killing one that has
    // already exited does nothing.
    process_.kill();
    process_.waitForFinished();
    *error = QStringLiteral("the AAF service never answered on port %1").arg(port);
    return false;
}

WeaverService::~WeaverService() {
    // The service gets five seconds to end by itself before it is killed. This runs before the
    // members go, so the state folder is removed after the process has stopped.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

std::optional<nlohmann::json> WeaverService::info(const QString& aafPath, QString* error) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(urlOf(port_, "/api/aaf/info"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const nlohmann::json body = {{"aaf_path", aafPath.toStdString()}};
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, QByteArray::fromStdString(body.dump())));
    waitFor(reply.get(), infoLimitMs);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status != 200) {
        *error = QStringLiteral("info of %1: status %2 %3")
                     .arg(aafPath, QString::number(status), QString::fromUtf8(answer));
        return std::nullopt;
    }
    // With exceptions turned off, a malformed body gives a discarded value instead of throwing.
    auto json = nlohmann::json::parse(answer.toStdString(), nullptr, false);
    if (json.is_discarded()) {
        *error = QStringLiteral("info of %1: the body is not JSON").arg(aafPath);
        return std::nullopt;
    }
    return json;
}

std::optional<InfoReplies> realInfoReplies(const QStringList& fixtures, FixtureCopies* copies) {
    QString why;
    QStringList paths;
    for (const QString& fixture : fixtures) {
        QString path;
        // GTEST_SKIP returns without a value, which this function cannot do, so it runs inside a
        // lambda. The path then stays empty and the check below leaves the function.
        if (copies)
            path = copies->copy(fixture); // skips or fails there
        else if (const auto found = aafFixture(fixture, &why))
            path = *found;
        else
            [&why] { GTEST_SKIP() << why.toStdString(); }();
        if (path.isEmpty())
            return std::nullopt;
        paths.append(path);
    }
    // Started only once every fixture is found, so a skipped test launches nothing. It stops when
    // this function returns.
    const auto service = WeaverService::start(&why);
    if (!service) {
        ADD_FAILURE() << why.toStdString();
        return std::nullopt;
    }
    InfoReplies replies;
    for (const QString& path : paths) {
        auto reply = service->info(path, &why);
        if (!reply) {
            ADD_FAILURE() << why.toStdString();
            return std::nullopt;
        }
        // Replies keep the order of the fixtures; one failed request drops those already
        // collected.
        replies.append({std::move(*reply), path});
    }
    return replies;
}

} // namespace mirelo::testing_support
