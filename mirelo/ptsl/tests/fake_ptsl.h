// A scripted PTSL server on a free loopback port: every unary request is recorded and
// answered with whatever the test set for its command (by default an empty success; the
// registration gives a session id and the version question names Pro Tools 2025.10).
#pragma once

#include <grpcpp/grpcpp.h>
#include <ptsl.grpc.pb.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mirelo::test {

struct FakeAnswer {
    FakeAnswer() = default;
    FakeAnswer(std::string body_, std::string errors_,
               ::ptsl::TaskStatus status_ = ::ptsl::Completed, std::string taskId_ = {})
        : body(std::move(body_)), errors(std::move(errors_)), status(status_),
          taskId(std::move(taskId_)) {}
    std::string body;
    std::string errors;
    ::ptsl::TaskStatus status = ::ptsl::Completed;
    std::string taskId;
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
