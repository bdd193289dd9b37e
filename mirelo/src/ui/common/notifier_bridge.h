#pragma once

#include "core/state/notifier.h"

#include <QObject>

namespace mirelo {

// Turns a notifier's changes into a Qt signal, so screens connect to state the way they
// connect to anything else. The bridge holds the subscription: it ends when the bridge is
// destroyed (with its parent, for instance), and a notifier that goes away first simply
// never calls again.
class NotifierBridge : public QObject {
    Q_OBJECT

public:
    template <class T>
    explicit NotifierBridge(Notifier<T>& notifier, QObject* parent = nullptr)
        : QObject(parent), subscription_(notifier.listen([this](const T&) { Q_EMIT changed(); })) {}
    ~NotifierBridge() override;

Q_SIGNALS:
    // Emitted synchronously after each new value; read it from the notifier.
    void changed();

private:
    Subscription subscription_;
};

} // namespace mirelo
