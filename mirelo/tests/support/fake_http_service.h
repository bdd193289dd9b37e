// A one-thread HTTP/1.1 service on the loopback interface for tests of the AAF service's
// client and of what uses it: reads one request per connection, answers with the handler's
// reply (at once, later, or never) and closes. It runs on the test's event loop, which the
// awaited client calls spin.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <utility>

namespace mirelo::testing_support {

struct Request {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

// What the fake does with a request: answer it, or keep silent (the client's time-out).
struct Reply {
    int status = 200;
    QByteArray body;
    bool silent = false;
};

class FakeService {
public:
    using Respond = std::function<void(const Reply&)>;
    // Answers through `respond`, now or later; a reply to a client that has gone is dropped.
    using AsyncHandler = std::function<void(const Request&, Respond respond)>;

    explicit FakeService(std::function<Reply(const Request&)> handler)
        : FakeService(AsyncHandler(
              [handler = std::move(handler)](const Request& request, const Respond& respond) {
                  respond(handler(request));
              })) {}

    explicit FakeService(AsyncHandler handler) : handler_(std::move(handler)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { read(socket); });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    const QList<Request>& requests() const { return requests_; }

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffers_.remove(socket);
        requests_.append(request);
        handler_(request, [socket = QPointer<QTcpSocket>(socket)](const Reply& reply) {
            if (!socket || reply.silent)
                return;
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
            answer += "Content-Type: application/json\r\nConnection: close\r\n";
            answer += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
            answer += reply.body;
            socket->write(answer);
            socket->disconnectFromHost();
        });
    }

    AsyncHandler handler_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<Request> requests_;
};

} // namespace mirelo::testing_support
