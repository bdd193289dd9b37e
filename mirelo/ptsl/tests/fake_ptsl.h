// A scripted PTSL server on a free loopback port: every unary request is recorded and
// answered with whatever the test set for its command (by default an empty success).
#pragma once

#include <grpcpp/grpcpp.h>
#include <ptsl.grpc.pb.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirelo::test {

struct FakeAnswer {
    std::string body;
    std::string errors;
};

class FakePtsl {
public:
    FakePtsl();
    ~FakePtsl();
    int port() const { return port_; }
    void answer(::ptsl::CommandId command, FakeAnswer answer);
    std::vector<::ptsl::Request> requests() const;

    class Service;

private:
    mutable std::mutex mutex_;
    std::map<int, FakeAnswer> answers_;
    std::vector<::ptsl::Request> requests_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<grpc::Server> server_;
    int port_ = 0;
};

} // namespace mirelo::test
