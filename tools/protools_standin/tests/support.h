// Shared pieces of the stand-in's tests: a PTSL client over a real gRPC channel, and a stand-in
// in this process with a blank session ready.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ptsl.grpc.pb.h>

#include "common/temp_dir.hpp"
#include "standin.h"

namespace standin::test {

using nlohmann::json;

struct Reply {
    grpc::Status status;
    ptsl::TaskStatus task_status = ptsl::Queued;
    std::string task_id;
    json body;   // null when the body was empty
    json errors; // null when there was no error report
    std::string body_text;
    std::string error_text;

    bool failed() const { return !errors.is_null(); }
    std::string error_type() const {
        return errors.is_null() ? "" : errors["errors"][0].value("command_error_type", "");
    }
};

class Client {
public:
    explicit Client(int port, bool do_register = true);

    Reply call(ptsl::CommandId command, const json& body = json(),
               std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::vector<Reply> stream(ptsl::CommandId command, const json& body,
                              grpc::Status* ending = nullptr,
                              std::chrono::milliseconds limit = std::chrono::seconds(60));
    std::string session_id;

private:
    ptsl::Request request(ptsl::CommandId command, const json& body) const;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<ptsl::PTSL::Stub> stub_;
};

Reply to_reply(const grpc::Status& status, const ptsl::Response& r);

// The body of CreateSession for a blank session named `name` in `folder`.
json create_session_body(const std::string& name, const std::filesystem::path& folder);

// Imports `aaf` into the open session as the application imports an AAF (new tracks, media
// copied, absolute timecode from 01:00:00:00). Answers "" when the import completed without a
// warning, else why it did not or what it warned of. `session_data` replaces options of the
// request's "session_data".
std::string import_aaf(Client& client, const std::filesystem::path& aaf,
                       const json& session_data = json::object());

// A stand-in in this process with a registered client and, unless told otherwise, a blank
// session "Test" open in a temporary folder.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override;
    json control(const json& request) { return standin_->control(request); }
    json state() { return control({{"action", "state"}}); }
    json tracks() { return state()["session"]["tracks"]; }
    json track(const std::string& name);
    // Loads a scenario whose session lives in the temporary folder.
    void load(json session, json extra = json::object());
    void ok(const Reply& r) const;
    json ui(const std::string& name, json args = json::array()) {
        return control({{"action", "ui"}, {"name", name}, {"args", args}});
    }
    void select(const std::vector<std::string>& names);
    void select_range(std::int64_t in, std::int64_t out);

    common::TempDir dir_{"standin-test"};
    std::unique_ptr<Standin> standin_;
    std::unique_ptr<Client> client_;
};

} // namespace standin::test
