// The Pro Tools stand-in: a PTSL gRPC server on loopback over the edit model, with a request
// log, scripted faults and a JSON control API (as a C++ call and, optionally, over HTTP on a
// second loopback port).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "edit_model.h"
#include "ptsl_schema.h"

namespace grpc {
class Server;
class ServerContext;
} // namespace grpc

namespace standin {

// A scripted fault of one command (or user-interface action), as the control API sets it.
struct Fault {
    int delay_ms = 0;
    bool no_answer = false;
    std::optional<CommandError> error;
    bool unimplemented_streaming = false;
    // Import only.
    json import_statuses; // list of {"status", "progress", "error"?}; null for the usual script
    bool frame_rate_alert = false;
    bool missing_files = false;
    std::int64_t offset = 0;
    bool land_nothing = false;
    bool float_wavs = false;
    // A plain Import answers Queued at once; GetTaskStatus then plays its statuses.
    bool queued = false;
    int times = -1; // how many more requests it applies to; -1 for every one

    static Fault from_json(const json& j); // throws std::invalid_argument
    json to_json() const;
};

struct Config {
    int port = 0;          // 0 takes a free port
    int control_port = -1; // -1: no HTTP control API; 0 takes a free port
    std::filesystem::path weaver;
    std::filesystem::path home;    // for session templates
    std::filesystem::path runfile; // written while running: pid and ports
    // The Pro Tools release played (one of known_releases()); empty: the PTSL_STANDIN_RELEASE
    // environment setting, else the newest.
    std::string release;
    // The folder of the published schema files (ptsl-<release>.json); empty: the PTSL_SCHEMA_DIR
    // environment setting. With the release's file there every body is checked against it and
    // every answer written through it; without it the stand-in runs unchecked.
    std::filesystem::path schema_dir;
};

class Standin {
public:
    explicit Standin(Config config);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    int port() const { return port_; }
    const std::string& release() const { return release_; }
    // The release's schema is checking requests and writing answers.
    bool strict() const { return schema_ != nullptr; }
    int control_port() const { return control_port_; }
    bool running() const { return server_ != nullptr; }

    // One control request, e.g. {"action": "state"}; answers a JSON object. Bad requests throw
    // std::invalid_argument.
    json control(const json& request);

    // Quitting Pro Tools and starting it again: the PTSL port stops answering, then answers on
    // the same port with no session open and no registered connection.
    void stop();
    void restart();

    // Blocks until a control request asks the program to quit.
    void wait_for_quit();

    // gRPC entry points (called by the service).
    struct Answer {
        int status = 3; // TaskStatus
        int progress = 100;
        std::string body;
        std::string errors;
        std::string task_id; // empty: the request's, else a new one
    };
    using Writer = std::function<bool(const Answer&)>;
    // Handles one request; every answer goes through `write` (a unary call keeps the last).
    enum class Ending { answered, unimplemented, cancelled };
    Ending handle(const std::string& serialized_request, bool streaming, grpc::ServerContext* ctx,
                  const Writer& write);

private:
    void start_server();
    void write_runfile() const;
    std::optional<Fault> take_fault(const std::string& name);
    // The fault, unless it scripts an error type the release does not declare.
    Fault checked(Fault fault) const;
    bool wait_while(grpc::ServerContext* ctx, const std::function<bool()>& condition,
                    std::unique_lock<std::mutex>& lock,
                    std::optional<std::chrono::steady_clock::time_point> until = {});
    Ending run_import(std::unique_lock<std::mutex>& lock, const json& body, bool streaming,
                      const Fault& fault, grpc::ServerContext* ctx, const Writer& write);
    // An import queued by a plain call and played one step per GetTaskStatus.
    struct Task {
        json statuses;
        std::size_t next = 0;
        json parsed;
        json request_body;
        Fault fault;
    };
    Answer task_status(const json& body);
    // The final step of an import: lands it, or reports why it failed.
    Answer finish_import(const json& step, const json& parsed, const json& body, const Fault& f);
    // The answer of a command's outcome, written through the schema when there is one.
    Answer answer_of(const std::string& command, const Outcome& o) const;
    std::string error_report(const std::vector<CommandError>& errors) const;
    bool before_release(const std::string& release) const;

    Config config_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    EditModel model_;
    json request_log_ = json::array();
    json ui_log_ = json::array();
    std::map<std::string, Fault> faults_;
    std::set<std::string> registered_;
    std::map<std::string, Task> tasks_;
    std::string release_;
    std::unique_ptr<PtslSchema> schema_;
    std::int64_t next_sequence_ = 1;
    bool quitting_ = false;
    std::atomic<bool> stopping_{false};

    std::unique_ptr<grpc::Server> server_;
    std::unique_ptr<class PtslService> service_;
    int port_ = 0;
    int control_port_ = -1;
    std::unique_ptr<class ControlServer> http_;
};

} // namespace standin
