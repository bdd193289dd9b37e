// PTSL round trips: HostReadyCheck through PtslClient (framing, the hand-over to the Qt thread,
// the timer race, the reply read) beside an empty unary gRPC call to the same stand-in on the
// same kind of channel. The ratio of the two is the client's own cost.
#include "ptsl_client.h"
#include "standin.h"

#include <QCoroTask>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <memory>

namespace {

constexpr int roundTrips = 10'000;

standin::Standin& standinServer() {
    static standin::Standin server{standin::Config{}};
    return server;
}

void BM_PtslHostReadyCheck(benchmark::State& state) {
    mirelo::PtslClientOptions options;
    options.port = standinServer().port();
    mirelo::PtslClient client(options);
    QCoro::waitFor(client.connect());
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(client.hostReadyCheck()));
    state.counters["calls_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PtslHostReadyCheck)->Iterations(roundTrips)->UseRealTime();

void BM_EmptyUnaryGrpcCall(benchmark::State& state) {
    auto channel = grpc::CreateChannel("ipv4:127.0.0.1:" + std::to_string(standinServer().port()),
                                       grpc::InsecureChannelCredentials());
    auto stub = ptsl::PTSL::NewStub(channel);
    const ptsl::Request empty;
    for (auto _ : state) {
        grpc::ClientContext context;
        ptsl::Response response;
        benchmark::DoNotOptimize(stub->SendGrpcRequest(&context, empty, &response).ok());
    }
    state.counters["calls_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyUnaryGrpcCall)->Iterations(roundTrips)->UseRealTime();

} // namespace
