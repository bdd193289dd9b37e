// One unary PTSL call in flight. gRPC finishes it on one of its own threads; the finish is
// posted to the client's thread, and only there is the waiting side told. The state is shared
// by the waiter and gRPC's callback, so a call that outlives its waiter (a time-out, a closed
// client) finishes into state nobody reads.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>
#include <ptsl.pb.h>

namespace mirelo::detail {

// Lives on the waiting thread. `answered` comes from the posted completion; `finished` is
// what the waiting coroutine awaits, emitted once by the answer or the timer, whichever wins.
class PtslCallNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void answered();
    void finished();
};

// The application's thread takes the completions of calls. A call may end after the
// application object is gone (one still waiting on the network while the program exits); its
// completion is then dropped instead of being posted to a destroyed object.
//
// Notes the current application object; false when there is none. Called on its thread before
// a call starts.
bool watchApplication();
// Posts `step` to the application's thread, or drops it once the application is going. Safe
// from any thread.
void postToApplication(std::function<void()> step);

struct PtslCall {
    // Written before the call starts, then owned by gRPC until the callback.
    grpc::ClientContext context;
    ::ptsl::Request request;
    ::ptsl::Response response;
    grpc::Status status;
    // Set by gRPC's thread after `status`, read on the waiting thread before it: the posted
    // hand-over already orders the two, this states it where thread checkers can see it.
    std::atomic<bool> settled{false};
    // Touched on the waiting thread only.
    bool answered = false;
    QPointer<PtslCallNotifier> waiter;
};

} // namespace mirelo::detail
