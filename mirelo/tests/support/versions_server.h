// A versions address for the update check's tests: Qt HttpServer on the loopback interface,
// answering "/api/mirel/versions" with the status and body the test sets.
#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

namespace mirelo::testing_support {

class VersionsServer {
public:
    VersionsServer() {
        server_ = std::make_unique<QHttpServer>();
        server_->route(
            QStringLiteral("/api/mirel/versions"), [this](const QHttpServerRequest& request) {
                requests_ << QStringLiteral("GET ") + request.url().path();
                return QHttpServerResponse(QByteArrayLiteral("application/json"), body_,
                                           static_cast<QHttpServerResponse::StatusCode>(status_));
            });
        port_ = server_->listen(QHostAddress::LocalHost);
        EXPECT_NE(port_, 0);
    }

    void answer(int status, QByteArray body) {
        status_ = status;
        body_ = std::move(body);
    }
    QUrl address() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/mirel/versions").arg(port_));
    }
    const QStringList& requests() const { return requests_; }
    // Stops answering: the address then refuses connections.
    void close() { server_.reset(); }

private:
    std::unique_ptr<QHttpServer> server_;
    quint16 port_ = 0;
    int status_ = 200;
    QByteArray body_;
    QStringList requests_;
};

} // namespace mirelo::testing_support
