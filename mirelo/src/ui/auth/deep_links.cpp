/*
 * Carries links of the application's own scheme from a newly started copy to the one already
 * running, and interprets them. Links are picked out of the arguments and forwarded, one per line,
 * to a local socket whose name both copies derive from the support path. The server reads the
 * lines and delivers them to a listener, or queues them until one is set; parseDeepLink() tells
 * what a link asks for.
 */
#include "ui/auth/deep_links.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace mirelo {
namespace {

constexpr auto scheme = "mirel";
// A link is one short line; a peer that sends more is cut off.
constexpr qint64 maxLinkBytes = 8 * 1024;
constexpr int forwardTimeoutMs = 2000;

} // namespace

DeepLink parseDeepLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String(scheme))
        return {};
    const QString host = url.host();
    // Nothing may follow the host but a query ("mirel://signin?token=…", "mirel://signin/?…").
    if (url.path() != QString() && url.path() != QLatin1String("/"))
        return {};
    if (host == QLatin1String("signin"))
        return {DeepLink::Kind::signIn,
                QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)};
    if (host == QLatin1String("skip_onboarding"))
        return {DeepLink::Kind::skipOnboarding, {}};
    return {};
}

QString redactedLink(const QString& link) {
    QUrl url(link);
    if (!url.isValid())
        return QStringLiteral("(unreadable link)");
    url.setFragment(QString());
    if (url.hasQuery()) {
        QUrlQuery query(url);
        QUrlQuery hidden;
        for (const auto& item : query.queryItems())
            hidden.addQueryItem(item.first, QStringLiteral("…"));
        url.setQuery(hidden);
    }
    url.setUserInfo(QString());
    return url.toString(QUrl::DecodeReserved);
}

QStringList deepLinkArguments(const QStringList& arguments) {
    QStringList links;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(QLatin1String(scheme) + QLatin1Char(':'), Qt::CaseInsensitive))
            links << arguments[i];
    return links;
}

QString deepLinkSocketName(const QString& supportPath) {
    // Hashing gives a name of fixed length, 13 characters and 16 hex digits, whatever the path
    // holds; equal paths meet at the same socket.
    const QByteArray digest =
        QCryptographicHash::hash(supportPath.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("mirelo-links-") + QString::fromLatin1(digest.left(16));
}

bool forwardDeepLinks(const QString& socketName, const QStringList& links) {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(forwardTimeoutMs))
        return false;
    // The receiver reads by lines, so the newline is required. With at most 8191 bytes before it,
    // a line stays within the receiver's limit of 8192.
    for (const QString& link : links)
        socket.write(link.toUtf8().left(maxLinkBytes - 1) + '\n');
    if (!socket.waitForBytesWritten(forwardTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(forwardTimeoutMs);
    return true;
}

DeepLinkReceiver::DeepLinkReceiver(QObject* parent) : QObject(parent) {}

void DeepLinkReceiver::deliver(const QString& link) {
    if (!listener_) {
        pending_ << link;
        return;
    }
    listener_(link);
}

void DeepLinkReceiver::listen(Listener listener) {
    listener_ = std::move(listener);
    // Emptied before the replay, so a link arriving meanwhile goes to the listener and does not
    // touch the list being walked. The listener is tested before each link because a call may
    // clear it.
    const QStringList waiting = std::exchange(pending_, {});
    for (const QString& link : waiting)
        if (listener_)
            listener_(link);
}

DeepLinkServer::DeepLinkServer(QString socketName, PrintFn print, QObject* parent)
    : DeepLinkReceiver(parent), socketName_(std::move(socketName)), print_(std::move(print)),
      server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One signal can bring several lines or part of one; an unfinished line waits in
                // the buffer, and the limit below applies to that rest.
                while (socket->canReadLine()) {
                    const QString link = QString::fromUtf8(socket->readLine()).trimmed();
                    if (!link.isEmpty())
                        deliver(link);
                }
                if (socket->bytesAvailable() > maxLinkBytes) {
                    print_(QStringLiteral("[AuthGate] A deep link sender sent too much; dropped"));
                    socket->abort();
                }
            });
        }
    });
}

bool DeepLinkServer::start() {
    if (server_->listen(socketName_))
        return true;
    // A socket file without a listener is what a crashed copy leaves; a live one answered the
    // forwarding before this copy started.
    QLocalServer::removeServer(socketName_);
    if (server_->listen(socketName_))
        return true;
    print_(QStringLiteral("[AuthGate] Deep links cannot be received: ") + server_->errorString());
    return false;
}

} // namespace mirelo
