// Deep links "mirel://…": how one is read, how it is written to the log, and how it reaches the
// running application. The desktop file registers the program for x-scheme-handler/mirel; a
// second copy started with a link hands it over a local socket to the running one and exits.
#pragma once

#include "core/support/print.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace mirelo {

struct DeepLink {
    enum class Kind { signIn, skipOnboarding, other };
    Kind kind = Kind::other;
    // The sign-in token; empty when the link has none.
    QString token;
};

// Read exactly: scheme "mirel" and host "signin" or "skip_onboarding"; anything else is other.
DeepLink parseDeepLink(const QString& link);

// The link as the log shows it: every query value replaced by "…", so no token is written.
QString redactedLink(const QString& link);

// The arguments of a command line that are deep links, in order.
QStringList deepLinkArguments(const QStringList& arguments);

// The name of the local socket of the application that keeps `supportPath`.
QString deepLinkSocketName(const QString& supportPath);

// In a second copy of the program: hands the links to the running one; false when none
// answers (this copy then starts itself).
bool forwardDeepLinks(const QString& socketName, const QStringList& links);

// Where links arrive. Links that come before anybody listens are kept and handed over when
// the listener comes; there is one listener at a time.
class DeepLinkReceiver : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const QString& link)>;

    explicit DeepLinkReceiver(QObject* parent = nullptr);

    void deliver(const QString& link);
    void listen(Listener listener);
    void stopListening() { listener_ = {}; }

private:
    Listener listener_;
    QStringList pending_;
};

// The receiver of the running application: a local socket only this user can reach.
class DeepLinkServer : public DeepLinkReceiver {
    Q_OBJECT
public:
    DeepLinkServer(QString socketName, PrintFn print = printToStdout, QObject* parent = nullptr);

    // Starts listening (taking over a socket a crashed copy left behind); false on failure.
    bool start();

private:
    QString socketName_;
    PrintFn print_;
    QLocalServer* server_;
};

} // namespace mirelo
