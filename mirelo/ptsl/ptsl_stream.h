// One streamed PTSL call (the session import). gRPC reads the answers on its own threads; each
// answer and the call's ending are posted to the client's thread and queued there, where the
// waiting coroutine takes them. The stream keeps itself alive until gRPC is done with it, and
// that last reference is dropped on the client's thread, so the call and its context are
// destroyed there (or on gRPC's thread once the application is going).
#pragma once

#include <QObject>
#include <QPointer>
#include <grpcpp/client_context.h>
#include <grpcpp/support/client_callback.h>
#include <grpcpp/support/status.h>
#include <ptsl.grpc.pb.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace mirelo::detail {

// Lives on the waiting thread; `changed` is emitted there for each new answer and the ending.
class PtslStreamNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

class PtslStream final : public grpc::ClientReadReactor<::ptsl::Response> {
public:
    // Starts the call; answers are handed to the application's thread.
    static std::shared_ptr<PtslStream> start(::ptsl::PTSL::Stub& stub, ::ptsl::Request request);

    // Asks gRPC to end the call; the ending still arrives and is ignored.
    void cancel() { context_.TryCancel(); }

    // Touched on the waiting thread only.
    std::deque<::ptsl::Response> answers;
    bool ended = false;
    grpc::Status ending;
    QPointer<PtslStreamNotifier> waiter;
    // Set just before the waiter awaits `changed`. The signal reaches the waiting coroutine
    // through a queued call, so it is emitted once per wait: a second queued call would find
    // that wait already over.
    bool armed = false;
    void wake() {
        if (waiter && std::exchange(armed, false))
            Q_EMIT waiter->changed();
    }

    void OnReadDone(bool ok) override;
    void OnDone(const grpc::Status& status) override;

private:
    explicit PtslStream(::ptsl::Request request) : request_(std::move(request)) {}
    void post(std::shared_ptr<PtslStream> keep, std::function<void(PtslStream&)> step);

    grpc::ClientContext context_;
    ::ptsl::Request request_;
    ::ptsl::Response incoming_; // gRPC's reads land here, one at a time
    // Held from the start of the call until gRPC's last callback.
    std::shared_ptr<PtslStream> self_;
};

} // namespace mirelo::detail
