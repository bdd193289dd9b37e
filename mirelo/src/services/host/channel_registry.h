#pragma once

#include "channel/method.hpp"
#include "channel/value.hpp"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace mirelo::host {

// What a method channel's native side does with one call. It runs on the UI thread and may
// await work elsewhere; its reply reaches the caller on the UI thread. The call stays alive
// until the handler's task completes. (A reference: GCC 12 destroys a by-value class
// parameter of a coroutine lambda twice.)
using MethodHandler = std::function<QCoro::Task<channel::Reply>(const channel::MethodCall&)>;

// The native side's end of one listener of an event channel.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void success(const channel::Value& event) = 0;
    virtual void error(const channel::Error& error) = 0;
    virtual void endOfStream() = 0;
};

// The native side of an event channel: told when a listener starts and when it stops.
struct StreamHandler {
    std::function<void(const channel::Value& arguments, std::shared_ptr<EventSink> sink)> onListen;
    std::function<void(const channel::Value& arguments)> onCancel;
};

// What a listener receives; any of them may be empty.
struct EventCallbacks {
    std::function<void(const channel::Value&)> onEvent;
    std::function<void(const channel::Error&)> onError;
    std::function<void()> onDone;
};

class ChannelRegistry;

// A listener of an event channel; it stops listening when destroyed or cancelled. The
// registry must outlive it.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void cancel();
    bool active() const { return registry_ != nullptr; }

private:
    friend class ChannelRegistry;
    Subscription(ChannelRegistry* registry, QString name, quint64 id)
        : registry_(registry), name_(std::move(name)), id_(id) {}

    ChannelRegistry* registry_ = nullptr;
    QString name_;
    quint64 id_ = 0;
};

// The host shell's named channels inside the process: the application calls methods and
// listens to event streams by channel name, and the native pieces (waveform extractor,
// audio player) register their handlers under those names. Everything here runs on the UI
// thread; handlers move their heavy work elsewhere themselves.
class ChannelRegistry {
public:
    ChannelRegistry() = default;
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;
    ~ChannelRegistry() = default;

    // Registers (or, with an empty handler, removes) the native side of a method channel.
    void setMethodHandler(const QString& name, MethodHandler handler);
    bool hasMethodHandler(const QString& name) const;

    // Calls a method. A channel without a handler answers "not implemented", as a host shell
    // does for a plug-in that is missing.
    QCoro::Task<channel::Reply> invokeMethod(QString name, QString method,
                                             channel::Value arguments = {});

    // Registers (or, with empty callbacks, removes) the native side of an event channel.
    void setStreamHandler(const QString& name, StreamHandler handler);

    // Starts listening; the stream handler's onListen gets a sink that delivers to these
    // callbacks until the subscription ends. Without a stream handler nothing arrives.
    Subscription listen(const QString& name, EventCallbacks callbacks,
                        const channel::Value& arguments = {});

private:
    friend class Subscription;
    struct Listener;
    class Sink;

    void cancel(const QString& name, quint64 id);

    QHash<QString, MethodHandler> methods_;
    QHash<QString, StreamHandler> streams_;
    std::map<quint64, std::shared_ptr<Listener>> listeners_;
    quint64 nextListener_ = 1;
};

// The process's host shell: the one registry the application and the native pieces share.
ChannelRegistry& hostChannels();

// The text of a failed reply, for log lines: the error's code and message, or that the
// channel has no handler.
QString describeFailure(const channel::Reply& reply);

} // namespace mirelo::host
