/*
 * Runs an in-process gRPC server that notes down requests and replies from a table keyed by
 * command. Test threads fill the table and read the record while gRPC threads serve calls, so both
 * go through the owner's one mutex. The nested service keeps no state of its own and works on its
 * owner's. An answer must be set before the call that should receive it, and it stays in force for
 * later calls until replaced.
 */
#include "fake_ptsl.h"

namespace mirelo::test {

class FakePtsl::Service : public ::ptsl::PTSL::Service {
public:
    explicit Service(FakePtsl& owner) : owner_(owner) {}
    grpc::Status SendGrpcRequest(grpc::ServerContext*, const ::ptsl::Request* request,
                                 ::ptsl::Response* response) override {
        std::lock_guard lock(owner_.mutex_);
        owner_.requests_.push_back(*request);
        const auto found = owner_.answers_.find(request->header().command());
        response->mutable_header()->set_status(::ptsl::Completed);
        if (found != owner_.answers_.end()) {
            response->mutable_header()->set_status(found->second.status);
            response->mutable_header()->set_task_id(found->second.taskId);
            response->set_response_body_json(found->second.body);
            response->set_response_error_json(found->second.errors);
        }
        return grpc::Status::OK;
    }

private:
    FakePtsl& owner_;
};

FakePtsl::FakePtsl() : service_(std::make_unique<Service>(*this)) {
    answers_[::ptsl::RegisterConnection] = {R"({"session_id": "fake-session"})", ""};
    answers_[::ptsl::GetPTSLVersion] = {
        R"({"version": 2025, "version_minor": 10, "version_revision": 0})", ""};
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterService(service_.get());
    server_ = builder.BuildAndStart();
    if (!server_ || port_ == 0)
        throw std::runtime_error("the fake PTSL server did not start");
}

FakePtsl::~FakePtsl() {
    // Shutdown waits for running handlers, so none still uses the owner's members when they are
    // destroyed.
    server_->Shutdown();
}

void FakePtsl::answer(::ptsl::CommandId command, FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[command] = std::move(answer);
}

std::vector<::ptsl::Request> FakePtsl::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace mirelo::test
