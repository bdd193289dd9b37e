// One unary PTSL call in flight. gRPC finishes it on one of its own threads; the finish is
// posted to the client's thread, and only there is the waiting side told. The state is shared
// by the waiter and gRPC's callback, so a call that outlives its waiter (a time-out, a closed
// client) finishes into state nobody reads.
#pragma once

#include <QObject>
#include <QPointer>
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

struct PtslCall {
    // Written before the call starts, then owned by gRPC until the callback.
    grpc::ClientContext context;
    ::ptsl::Request request;
    ::ptsl::Response response;
    grpc::Status status;
    // Touched on the waiting thread only.
    bool answered = false;
    QPointer<PtslCallNotifier> waiter;
};

} // namespace mirelo::detail
