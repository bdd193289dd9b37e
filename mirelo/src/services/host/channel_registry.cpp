/*
 * Routes method calls and event streams by channel name between the code that asks and the
 * handlers that answer. Listening stores a Listener under a fresh id and gives the stream handler
 * a Sink holding only a weak reference to it, while the caller gets a Subscription holding that
 * id. Delivery stops once the Listener is marked done or dropped. Handlers are looked up at the
 * moment of use, so one registered after listen() is not told of listeners already there.
 */
#include "services/host/channel_registry.h"

#include <utility>

namespace mirelo::host {

struct ChannelRegistry::Listener {
    EventCallbacks callbacks;
    channel::Value arguments;
    bool done = false;
};

// Delivers to one listener for as long as it listens; the native side may keep the sink
// after the listener has gone, and then its events go nowhere.
class ChannelRegistry::Sink : public EventSink {
public:
    explicit Sink(std::weak_ptr<Listener> listener) : listener_(std::move(listener)) {}

    void success(const channel::Value& event) override {
        if (auto l = live(); l && l->callbacks.onEvent)
            l->callbacks.onEvent(event);
    }
    void error(const channel::Error& error) override {
        if (auto l = live(); l && l->callbacks.onError)
            l->callbacks.onError(error);
    }
    void endOfStream() override {
        auto l = live();
        if (!l)
            return;
        // Set before onDone runs, so an event sent from inside that callback is dropped. The
        // registry entry stays until the subscription is cancelled, so onCancel still runs for a
        // stream that has ended.
        l->done = true;
        if (l->callbacks.onDone)
            l->callbacks.onDone();
    }

private:
    // The returned pointer keeps the Listener alive through a callback that cancels its own
    // subscription.
    std::shared_ptr<Listener> live() const {
        auto l = listener_.lock();
        return l && !l->done ? l : nullptr;
    }

    std::weak_ptr<Listener> listener_;
};

Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), name_(std::move(other.name_)),
      id_(other.id_) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    // Without this check a self-move would cancel the subscription it is meant to keep.
    if (this != &other) {
        cancel();
        registry_ = std::exchange(other.registry_, nullptr);
        name_ = std::move(other.name_);
        id_ = other.id_;
    }
    return *this;
}

Subscription::~Subscription() {
    cancel();
}

void Subscription::cancel() {
    // Cleared before the call, so a second or nested cancel does nothing.
    if (ChannelRegistry* registry = std::exchange(registry_, nullptr))
        registry->cancel(name_, id_);
}

void ChannelRegistry::setMethodHandler(const QString& name, MethodHandler handler) {
    if (handler)
        methods_.insert(name, std::move(handler));
    else
        methods_.remove(name);
}

bool ChannelRegistry::hasMethodHandler(const QString& name) const {
    return methods_.contains(name);
}

QCoro::Task<channel::Reply> ChannelRegistry::invokeMethod(QString name, QString method,
                                                          channel::Value arguments) {
    // A copy: the handler may replace itself while its call is in flight.
    const MethodHandler handler = methods_.value(name);
    if (!handler)
        co_return channel::NotImplemented{};
    const channel::MethodCall call{method.toStdString(), std::move(arguments)};
    co_return co_await handler(call);
}

void ChannelRegistry::setStreamHandler(const QString& name, StreamHandler handler) {
    if (handler.onListen || handler.onCancel)
        streams_.insert(name, std::move(handler));
    else
        streams_.remove(name);
}

Subscription ChannelRegistry::listen(const QString& name, EventCallbacks callbacks,
                                     const channel::Value& arguments) {
    const quint64 id = nextListener_++;
    auto listener = std::make_shared<Listener>(Listener{std::move(callbacks), arguments});
    // Stored before onListen runs, so events sent from within onListen already arrive, even though
    // the caller has no Subscription yet.
    listeners_.emplace(id, listener);
    const StreamHandler handler = streams_.value(name);
    if (handler.onListen)
        handler.onListen(arguments, std::make_shared<Sink>(listener));
    return Subscription(this, name, id);
}

void ChannelRegistry::cancel(const QString& name, quint64 id) {
    auto it = listeners_.find(id);
    if (it == listeners_.end())
        return;
    const channel::Value arguments = it->second->arguments;
    // A callback in progress may still hold the Listener after the erase; the flag stops further
    // events to it.
    it->second->done = true;
    listeners_.erase(it);
    const StreamHandler handler = streams_.value(name);
    if (handler.onCancel)
        handler.onCancel(arguments);
}

ChannelRegistry& hostChannels() {
    static ChannelRegistry registry;
    return registry;
}

QString describeFailure(const channel::Reply& reply) {
    // An error with code "bad_arguments" and message "x" gives "bad_arguments: x"; a successful
    // reply gives an empty text.
    if (const auto* error = std::get_if<channel::Error>(&reply)) {
        QString text = QString::fromStdString(error->code);
        if (error->message)
            text += QStringLiteral(": ") + QString::fromStdString(*error->message);
        return text;
    }
    if (std::holds_alternative<channel::NotImplemented>(reply))
        return QStringLiteral("no handler for this method");
    return {};
}

} // namespace mirelo::host
