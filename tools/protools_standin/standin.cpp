/*
 * Answers Pro Tools scripting requests over gRPC on the local machine from an in-memory model,
 * with scripted faults where a test asks for them. PtslService hands each request to
 * Standin::handle, which logs it, takes a matching fault, checks command and body against the
 * release's schema if one is loaded, and passes it to the model or, for Import, to run_import.
 * Answers come back through a writer callback, and fill turns them into responses. control() is
 * the second way in: it scripts faults, drives windows, reads logs, and stops or restarts the
 * server. Both sides share state under mutex_, and changed_ wakes requests parked in wait_while.
 */
#include "standin.h"
#include "common/build_paths.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

#include <grpcpp/grpcpp.h>
#include <ptsl.grpc.pb.h>

#include "aaf_import.h"
#include "control_http.h"
#include "session_file.h"

namespace standin {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Faults

Fault Fault::from_json(const json& j) {
    if (!j.is_object())
        throw std::invalid_argument("a fault is a JSON object");
    // JSON type errors, such as a text where a number belongs, are turned into
    // std::invalid_argument below, so callers meet one exception type. The checks inside throw
    // that type already and pass through untouched.
    try {
        Fault f;
        f.delay_ms = j.value("delay_ms", 0);
        f.no_answer = j.value("no_answer", false);
        // A null error counts as no error. An empty object is an error made entirely of the
        // fallbacks: PT_UnknownError, "Scripted failure", not a warning.
        if (auto e = j.find("error"); e != j.end() && !e->is_null()) {
            f.error = CommandError{e->value("type", "PT_UnknownError"),
                                   e->value("message", "Scripted failure"),
                                   e->value("is_warning", false)};
        }
        f.unimplemented_streaming = j.value("unimplemented_streaming", false);
        // Null stands for "not scripted"; run_import then uses its own three steps.
        f.import_statuses = j.value("import_statuses", json());
        if (!f.import_statuses.is_null()) {
            // An empty list must not get through: run_import and task_status both rely on a last
            // step, and task_status computes size() - 1.
            if (!f.import_statuses.is_array() || f.import_statuses.empty())
                throw std::invalid_argument("import_statuses must be a non-empty list");
            for (const auto& s : f.import_statuses) {
                ptsl::TaskStatus status;
                // The name has to parse here because later readers ignore the result of
                // TaskStatus_Parse and would carry on with Queued.
                if (!s.is_object() || !ptsl::TaskStatus_Parse(s.value("status", ""), &status))
                    throw std::invalid_argument("unknown status in import_statuses: " + s.dump());
                // finish_import reads both texts with get<std::string>(), which throws on another
                // type. Checking now reports the mistake when the fault is scripted, not in the
                // middle of an import.
                if (s.contains("error_text") && !s["error_text"].is_string())
                    throw std::invalid_argument("error_text must be a text: " + s.dump());
                if (s.contains("body_text") && !s["body_text"].is_string())
                    throw std::invalid_argument("body_text must be a text: " + s.dump());
            }
        }
        f.frame_rate_alert = j.value("frame_rate_alert", false);
        f.missing_files = j.value("missing_files", false);
        f.offset = j.value("offset_samples", std::int64_t{0});
        f.land_nothing = j.value("land_nothing", false);
        f.float_wavs = j.value("float_wavs", false);
        f.queued = j.value("queued", false);
        // -1 is never counted down by take_fault, a positive count is used up one request at a
        // time, and set_fault reads 0 as "remove the fault".
        f.times = j.value("times", -1);
        if (f.times < -1)
            throw std::invalid_argument("times must be -1 (every request) or a count");
        if (f.delay_ms < 0 || f.delay_ms > 600000)
            throw std::invalid_argument("delay_ms must be 0 to 600000");
        return f;
    } catch (const json::exception& e) {
        throw std::invalid_argument(std::string("malformed fault: ") + e.what());
    }
}

// Uses the same keys as from_json, so the result can be read back. A null import_statuses reads
// the same as a missing one, and "error" appears only when there is one.
json Fault::to_json() const {
    json j = {{"delay_ms", delay_ms},
              {"no_answer", no_answer},
              {"unimplemented_streaming", unimplemented_streaming},
              {"import_statuses", import_statuses},
              {"frame_rate_alert", frame_rate_alert},
              {"missing_files", missing_files},
              {"offset_samples", offset},
              {"land_nothing", land_nothing},
              {"float_wavs", float_wavs},
              {"queued", queued},
              {"times", times}};
    if (error)
        j["error"] = {
            {"type", error->type}, {"message", error->message}, {"is_warning", error->is_warning}};
    return j;
}

namespace {

// The message that carries a command's body: "CId_GetClipList" -> "GetClipList<suffix>".
std::string body_message(const std::string& command, const char* suffix) {
    // rfind at position 0 is a prefix test, so only a leading "CId_" is cut; a name without it is
    // used whole.
    const std::string plain = command.rfind("CId_", 0) == 0 ? command.substr(4) : command;
    return plain + suffix;
}

// A final status ends an import even when scripted steps follow: of InProgress, Failed, Completed,
// the third is never reached.
bool final_status(ptsl::TaskStatus status) {
    return status == ptsl::Completed || status == ptsl::Failed ||
           status == ptsl::CompletedWithBadResponse || status == ptsl::FailedWithBadErrorResponse;
}

std::string new_id() {
    // Seeded once, on the first call. Two 64-bit numbers give at most 32 hex digits; leading zeros
    // are not padded, so an id can be shorter.
    static std::mt19937_64 rng{std::random_device{}()};
    std::ostringstream s;
    s << std::hex << rng() << rng();
    return s.str().substr(0, 32);
}

} // namespace

// No errors give an empty text, not a report with an empty list. Warnings are listed like errors
// and told apart by is_warning alone.
std::string Standin::error_report(const std::vector<CommandError>& errors) const {
    if (errors.empty())
        return "";
    json list = json::array();
    for (const auto& e : errors)
        list.push_back({{"command_error_type", e.type},
                        {"command_error_message", e.message},
                        {"is_warning", e.is_warning}});
    const json report{{"errors", list}};
    // An error type the release does not declare is a fault of the stand-in: it throws here.
    return schema_ ? schema_->normalize("ResponseError", report) : report.dump();
}

// Turns a model outcome into the texts that go on the wire. A null body leaves the reply body
// unset, which is how commands without a reply and plain failures pass the schema check.
Standin::Answer Standin::answer_of(const std::string& command, const Outcome& o) const {
    Answer a;
    a.status = o.fatal() ? ptsl::Failed : ptsl::Completed;
    if (!o.body.is_null()) {
        const std::string message = body_message(command, "ResponseBody");
        // A body for a command that has no reply message is a mistake in the model, not in the
        // request, so it is thrown and reaches the client as a gRPC INTERNAL status.
        if (schema_ && !schema_->has_message(message))
            throw std::logic_error(command + " has no reply body in " + release_ + ": " +
                                   o.body.dump());
        // Without a schema the body is dumped as it is; the replace handler substitutes invalid
        // UTF-8, where the default handler would throw.
        a.body = schema_ ? schema_->normalize(message, o.body)
                         : o.body.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    a.errors = error_report(o.errors);
    return a;
}

// Strictly earlier: with release_ "2025.06", before_release("2025.06") is false.
bool Standin::before_release(const std::string& release) const {
    return release_ < release; // "YYYY.MM" texts order as the releases do
}

// ---------------------------------------------------------------------------------------------
// The gRPC service

class PtslService final : public ptsl::PTSL::Service {
public:
    explicit PtslService(Standin& owner) : owner_(owner) {}

    grpc::Status SendGrpcRequest(grpc::ServerContext* ctx, const ptsl::Request* request,
                                 ptsl::Response* response) override {
        auto header = request->header();
        Standin::Answer last;
        Standin::Ending ending;
        try {
            // A unary call has room for one response, so the callback only stores the answer and
            // fill runs after handle returns. With streaming false, run_import does not write its
            // intermediate steps.
            ending = owner_.handle(request->SerializeAsString(), false, ctx,
                                   [&](const Standin::Answer& a) {
                                       last = a;
                                       return true;
                                   });
        } catch (const std::exception& e) { // a fault of the stand-in, not of the request
            return {grpc::StatusCode::INTERNAL, e.what()};
        }
        // Ending::unimplemented needs no case here, since handle returns it only for streaming
        // requests.
        if (ending == Standin::Ending::cancelled)
            return {grpc::StatusCode::CANCELLED, "the request was cancelled"};
        fill(*response, header, last);
        return grpc::Status::OK;
    }

    grpc::Status SendGrpcStreamingRequest(grpc::ServerContext* ctx, const ptsl::Request* request,
                                          grpc::ServerWriter<ptsl::Response>* writer) override {
        auto header = request->header();
        Standin::Ending ending;
        try {
            // Each answer goes out as soon as it is written. The result of Write travels back to
            // run_import, which gives up when the client is gone. The callback runs with the
            // owner's mutex held, so it must not call back into the owner.
            ending = owner_.handle(request->SerializeAsString(), true, ctx,
                                   [&](const Standin::Answer& a) {
                                       ptsl::Response r;
                                       fill(r, header, a);
                                       return writer->Write(r);
                                   });
        } catch (const std::exception& e) {
            return {grpc::StatusCode::INTERNAL, e.what()};
        }
        if (ending == Standin::Ending::unimplemented)
            return {grpc::StatusCode::UNIMPLEMENTED, "streaming requests are not supported"};
        if (ending == Standin::Ending::cancelled)
            return {grpc::StatusCode::CANCELLED, "the request was cancelled"};
        return grpc::Status::OK;
    }

private:
    static void fill(ptsl::Response& r, const ptsl::RequestHeader& request,
                     const Standin::Answer& a) {
        auto* h = r.mutable_header();
        // A queued import brings its own task id, which the client needs for GetTaskStatus.
        // Otherwise the request's id is echoed, and a new one is made only if the request had
        // none.
        h->set_task_id(!a.task_id.empty()          ? a.task_id
                       : request.task_id().empty() ? new_id()
                                                   : request.task_id());
        h->set_command(request.command());
        // Queued is the enumeration's zero: like Pro Tools, the field is then not sent at all.
        h->set_status(static_cast<ptsl::TaskStatus>(a.status));
        h->set_progress(a.progress);
        r.set_response_body_json(a.body);
        r.set_response_error_json(a.errors);
    }

    // Not owned: the Standin creates this service and holds it in service_, so the reference must
    // stay valid for as long as the server runs.
    Standin& owner_;
};

// ---------------------------------------------------------------------------------------------
// Life cycle

Standin::Standin(Config config)
    : config_(std::move(config)), model_(Options{.home = config_.home}) {
    // The release comes from the configuration first, then from a non-empty PTSL_STANDIN_RELEASE,
    // and last from the final entry of known_releases().
    release_ = config_.release;
    if (release_.empty())
        if (const char* wanted = std::getenv("PTSL_STANDIN_RELEASE"); wanted && *wanted)
            release_ = wanted;
    if (release_.empty())
        release_ = known_releases().back();
    const auto& releases = known_releases();
    if (std::find(releases.begin(), releases.end(), release_) == releases.end())
        throw std::invalid_argument("unknown Pro Tools release \"" + release_ + "\"");
    const fs::path dir =
        config_.schema_dir.empty() ? schema_dir_or(PTSL_SCHEMA_DIR) : config_.schema_dir;
    // The schema is optional. If its file is missing, schema_ stays empty, bodies are neither
    // checked nor normalized, and handle falls back on a release test for the clip commands.
    if (!dir.empty() && fs::exists(schema_file(dir, release_)))
        schema_ = PtslSchema::load(schema_file(dir, release_));
    // The service must exist before start_server registers it.
    service_ = std::make_unique<PtslService>(*this);
    start_server();
    // A negative control port means no control server. The port is read back from the server for
    // the runfile and the status reply.
    if (config_.control_port >= 0) {
        http_ = std::make_unique<ControlServer>(config_.control_port,
                                                [this](const json& r) { return control(r); });
        control_port_ = http_->port();
    }
    // Comes last, when both ports are settled, because the runfile is where other processes read
    // them.
    write_runfile();
}

Standin::~Standin() {
    // Handlers parked in wait_while have to see the flag and return, or Shutdown would wait for
    // them until its two-second deadline and then cancel them.
    stopping_ = true;
    changed_.notify_all();
    if (server_)
        server_->Shutdown(std::chrono::system_clock::now() + 2s);
    // The control server's callback uses this object, so it goes before the members it reaches.
    http_.reset();
    if (!config_.runfile.empty()) {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove(config_.runfile, ec);
    }
}

void Standin::start_server() {
    grpc::ServerBuilder builder;
    int chosen = 0;
    // port_ is 0 only before the first start. Afterwards it holds the port that was bound, so a
    // restart listens where clients already look: with a configured port of 0, gRPC picks say
    // 50123, and the restart asks for 50123 again.
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port_ ? port_ : config_.port),
                             grpc::InsecureServerCredentials(), &chosen);
    builder.RegisterService(service_.get());
    auto server = builder.BuildAndStart();
    // A port that could not be bound shows up as a null server or as chosen left at 0.
    if (!server || chosen == 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(config_.port));
    port_ = chosen;
    server_ = std::move(server);
}

void Standin::write_runfile() const {
    if (config_.runfile.empty())
        return;
    // After stop() the ports are still written and "running" turns false, so a reader can tell a
    // stopped server from one that has never listened.
    write_json_file(config_.runfile, {{"pid", ::getpid()},
                                      {"port", port_},
                                      {"control_port", control_port_},
                                      {"running", server_ != nullptr}});
}

void Standin::stop() {
    std::unique_ptr<grpc::Server> server;
    {
        // The server is moved out under the lock but shut down after it is released: Shutdown
        // waits for running handlers, and they need the mutex to finish. A second stop() finds no
        // server and only rewrites the runfile.
        std::lock_guard lock(mutex_);
        server = std::move(server_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server)
        server->Shutdown(std::chrono::system_clock::now() + 2s);
    server.reset();
    write_runfile();
}

// Imitates quitting and reopening the application: session, windows, registrations and queued
// tasks are gone, so clients must register again. Scripted faults and the request log are kept.
void Standin::restart() {
    stop();
    {
        std::lock_guard lock(mutex_);
        model_.session().reset();
        model_.windows().clear();
        registered_.clear();
        tasks_.clear();
        // Must be cleared before the new server starts, or wait_while would cancel each waiting
        // request at once.
        stopping_ = false;
    }
    start_server();
    write_runfile();
}

void Standin::wait_for_quit() {
    std::unique_lock lock(mutex_);
    // The predicate covers a quit that arrived before this call as well as spurious wake-ups.
    changed_.wait(lock, [&] { return quitting_; });
}

// Hands out a copy, because the entry may be erased here. With times 2 the first request leaves 1,
// the second erases the entry, and the third gets no fault. Call it with mutex_ held, as handle
// does.
std::optional<Fault> Standin::take_fault(const std::string& name) {
    auto it = faults_.find(name);
    if (it == faults_.end())
        return std::nullopt;
    Fault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0)
        faults_.erase(it);
    return f;
}

// Waits while `condition` holds; false when the client went away or the server is stopping.
bool Standin::wait_while(grpc::ServerContext* ctx, const std::function<bool()>& condition,
                         std::unique_lock<std::mutex>& lock,
                         std::optional<std::chrono::steady_clock::time_point> until) {
    while (condition()) {
        if (stopping_ || (ctx && ctx->IsCancelled()))
            return false;
        // Running out of time counts as success, which is what a scripted delay wants; only
        // cancelling or stopping gives false.
        if (until && std::chrono::steady_clock::now() >= *until)
            return true;
        // A client's cancellation does not notify changed_, so the wait wakes every 50 ms to look.
        // The lock is released meanwhile, which lets other requests and control actions go on.
        changed_.wait_for(lock, 50ms);
    }
    return !(stopping_ || (ctx && ctx->IsCancelled()));
}

// ---------------------------------------------------------------------------------------------
// Requests

Standin::Ending Standin::handle(const std::string& serialized, bool streaming,
                                grpc::ServerContext* ctx, const Writer& write) {
    ptsl::Request request;
    request.ParseFromString(serialized);
    const auto& header = request.header();
    const int command = static_cast<int>(header.command());
    std::string name = ptsl::CommandId_Name(header.command());
    // An enumeration number the protocol does not know has no name; it is then logged as, for
    // example, "Command9999".
    if (name.empty())
        name = "Command" + std::to_string(command);

    // Held until the request is answered, except inside wait_while and while run_import reads the
    // AAF. Model commands therefore run one at a time.
    std::unique_lock lock(mutex_);
    // Logged before any fault applies, so requests that are delayed, left unanswered or refused
    // appear in the log too.
    request_log_.push_back({{"sequence", next_sequence_++},
                            {"command", name},
                            {"command_id", command},
                            {"version", header.version()},
                            {"version_minor", header.version_minor()},
                            {"version_revision", header.version_revision()},
                            {"session_id", header.session_id()},
                            {"body", request.request_body_json()},
                            {"streaming", streaming}});
    // Taken once per request and before the checks below, so a request that is then refused still
    // uses up one of the fault's times.
    std::optional<Fault> fault = take_fault(name);
    const Fault none;
    const Fault& f = fault ? *fault : none;

    if (f.delay_ms > 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(f.delay_ms);
        // The condition is always true, so the wait ends at `until` or through cancelling; true
        // means the delay ran its course.
        if (!wait_while(
                ctx, [] { return true; }, lock, until))
            return Ending::cancelled;
    }
    if (f.no_answer) {
        // With neither an end time nor a condition that can turn false, this returns only when the
        // client gives up or the server stops.
        wait_while(
            ctx, [] { return true; }, lock);
        return Ending::cancelled;
    }
    if (streaming && f.unimplemented_streaming)
        return Ending::unimplemented;

    // Writes one complete answer and wakes the waiters; returning the ending lets each branch
    // below finish in one statement.
    auto answer = [&](const Outcome& o) {
        write(answer_of(name, o));
        changed_.notify_all();
        return Ending::answered;
    };
    // Commands the release does not have; without its schema, the clip commands that came
    // with 2025.06.
    const bool clip_command =
        header.command() == ptsl::CId_GetClipList || header.command() == ptsl::CId_SpotClipsByID;
    if ((schema_ && !schema_->has_command(name)) ||
        (!schema_ && clip_command && before_release("2025.06")))
        return answer(
            Outcome::fail("PT_UnsupportedCommand", "The command " + name + " is not supported."));

    json body = json::object();
    const std::string& text = request.request_body_json();
    // An empty text is accepted as an empty object. Parsing with exceptions off marks bad JSON as
    // discarded, and arrays or bare values are refused along with it.
    if (!text.empty()) {
        body = json::parse(text, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return answer(
                Outcome::fail("PT_InvalidParameter", "The request body is not a JSON object."));
        // Read as Pro Tools reads it: protobuf's JSON parser, which refuses unknown keys.
        // A command without a body message takes an empty object, which says nothing.
        if (schema_) {
            const std::string message = body_message(name, "RequestBody");
            const bool known = schema_->has_message(message);
            if (!known && !body.empty())
                return answer(Outcome::fail("PT_InvalidParameter",
                                            "The command " + name + " takes no request body."));
            if (auto why = known ? schema_->check(message, text) : std::nullopt)
                return answer(
                    Outcome::fail("PT_InvalidParameter", "Invalid " + message + ": " + *why));
        }
    }
    // A scripted error ends the command before it changes anything, but after the checks above, so
    // a malformed request still gets its own error. A warning lets the command run and is attached
    // later, for registration, model commands and imports.
    if (f.error && !f.error->is_warning)
        return answer({json(), {*f.error}});

    // Asked before registering, to learn whether Pro Tools can answer at all.
    if (header.command() == ptsl::HostReadyCheck)
        return answer({json{{"is_host_ready", true}}, {}});
    if (header.command() == ptsl::RegisterConnection) {
        std::string id = new_id();
        registered_.insert(id);
        Outcome o{json{{"session_id", id}}, {}};
        if (f.error)
            o.errors.push_back(*f.error);
        return answer(o);
    }
    // Every command from here on needs an id handed out by RegisterConnection since the last
    // restart.
    if (!registered_.count(header.session_id()))
        return answer(Outcome::fail("PT_InvalidParameter",
                                    "The session id is not registered; send RegisterConnection "
                                    "first."));
    if (header.command() == ptsl::GetPTSLVersion) {
        // Releases before 2025.06 count PTSL versions; later ones give their own year and month.
        if (before_release("2025.06"))
            return answer({json{{"version", 4}}, {}});
        // "2025.06" splits at the dot into version 2025 and version_minor 6; stoi drops the
        // leading zero.
        const auto dot = release_.find('.');
        return answer({json{{"version", std::stoi(release_.substr(0, dot))},
                            {"version_minor", std::stoi(release_.substr(dot + 1))}},
                       {}});
    }
    if (header.command() == ptsl::GetTaskStatus) {
        write(task_status(body));
        changed_.notify_all();
        return Ending::answered;
    }
    // Import is kept out of model_.run because it may write several answers and has to release the
    // lock on the way, hence the lock and writer it is given.
    if (header.command() == ptsl::Import)
        return run_import(lock, body, streaming, f, ctx, write);

    Outcome o;
    try {
        o = model_.run(name, body);
    } catch (const json::exception& e) {
        // json::exception derives from std::exception, so this handler has to stand first for a
        // malformed body to be reported as a bad parameter.
        o = Outcome::fail("PT_InvalidParameter", std::string("Malformed request: ") + e.what());
    } catch (const std::exception& e) {
        // A failure of the file system (a session folder gone, a full disk) is Pro Tools' error.
        o = Outcome::fail("PT_UnknownError", e.what());
    }
    if (f.error)
        o.errors.push_back(*f.error); // a warning travels with the command's answer
    return answer(o);
}

Standin::Answer Standin::task_status(const json& body) {
    const std::string id = body.value("task_id", "");
    const auto it = tasks_.find(id);
    if (it == tasks_.end())
        return answer_of("GetTaskStatus",
                         Outcome::fail("PT_InvalidTask", "No task with the id \"" + id + "\"."));
    Task& task = it->second;
    // Each question moves the task on by one step. With the default steps the first answer is
    // InProgress 0, the second InProgress 50, and the third reaches Completed 100, lands the
    // import and removes the task; a fourth question gets PT_InvalidTask.
    const json& step = task.statuses[std::min(task.next, task.statuses.size() - 1)];
    ++task.next;
    ptsl::TaskStatus status = ptsl::Queued;
    ptsl::TaskStatus_Parse(step.value("status", ""), &status);
    json reply{{"task_id", id},
               {"status", ptsl::TaskStatus_Name(status)},
               {"progress", step.value("progress", 0)}};
    if (!final_status(status) && task.next < task.statuses.size())
        return answer_of("GetTaskStatus", {reply, {}});
    // The last step decides. The question itself succeeded; the import's report travels with
    // its answer.
    const Answer done = finish_import(step, task.parsed, task.request_body, task.fault);
    // Only now may the task go: `step` and `task` refer into it, and finish_import has just read
    // them.
    tasks_.erase(it);
    // The landing can fail although the script says Completed, so the status is taken from the
    // actual result.
    reply["status"] = ptsl::TaskStatus_Name(static_cast<ptsl::TaskStatus>(done.status));
    Answer a = answer_of("GetTaskStatus", {reply, {}});
    a.errors = done.errors;
    return a;
}

Standin::Ending Standin::run_import(std::unique_lock<std::mutex>& lock, const json& body,
                                    bool streaming, const Fault& f, grpc::ServerContext* ctx,
                                    const Writer& write) {

    // For failures before any step has run; the progress is set to 0 explicitly.
    auto failed = [&](std::string type, std::string message) {
        Answer a = answer_of("Import", Outcome::fail(std::move(type), std::move(message)));
        a.progress = 0;
        write(a);
        return Ending::answered;
    };
    ImportRequest request;
    try {
        request = ImportRequest::from_body(body);
    } catch (const std::exception& e) {
        return failed("PT_InvalidParameter", e.what());
    }
    if (!model_.session())
        return failed("PT_NoOpenedSession", "No session is open.");
    // With an error_code a path that cannot be examined counts as "not a file" instead of
    // throwing.
    std::error_code ec;
    if (!fs::is_regular_file(request.session_path, ec))
        return failed("PT_FileNotFound", "Not a file: \"" + request.session_path + "\"");

    json statuses = f.import_statuses;
    if (statuses.is_null())
        statuses = json::array({{{"status", "InProgress"}, {"progress", 0}},
                                {{"status", "InProgress"}, {"progress", 50}},
                                {{"status", "Completed"}, {"progress", 100}}});

    // Reading the AAF needs no lock; the model may change meanwhile, which Pro Tools allows too.
    json parsed;
    // The failure is kept as text so that it is answered only after the lock is held again.
    std::string weaver_error;
    lock.unlock();
    try {
        parsed = run_weaver(config_.weaver, request.session_path, 120s);
    } catch (const std::exception& e) {
        weaver_error = e.what();
    }
    lock.lock();
    if (!weaver_error.empty())
        return failed("PT_UnknownError", weaver_error);

    // Only unary requests can be queued; a streaming request with this fault goes through its
    // steps as usual.
    if (!streaming && f.queued) {
        // Queued: the status field stays unsent, the task id says what to ask about.
        const std::string id = new_id();
        // Nothing lands yet: the task keeps copies of all that finish_import needs when
        // GetTaskStatus reaches the last step. The fault is copied too, since its entry in faults_
        // may be used up by then.
        tasks_[id] = Task{statuses, 0, parsed, body, f};
        Answer queued;
        queued.status = ptsl::Queued;
        queued.progress = 0;
        queued.task_id = id;
        write(queued);
        return Ending::answered;
    }

    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const json& step = statuses[i];
        ptsl::TaskStatus status = ptsl::Queued;
        ptsl::TaskStatus_Parse(step.value("status", ""), &status);
        // The last step or the first final one lands the import. By default steps 0 and 1 are
        // progress reports and step 2 finishes.
        if (i + 1 == statuses.size() || final_status(status)) {
            write(finish_import(step, parsed, body, f));
            changed_.notify_all();
            return Ending::answered;
        }
        Answer a;
        a.status = status;
        a.progress = step.value("progress", 0);
        // A failed write means the client is gone; the import ends here with nothing landed.
        if (streaming && !write(a))
            return Ending::cancelled;
        // The alert follows the first step, so a script whose first step is also its last never
        // shows it.
        if (i == 0 && f.frame_rate_alert) {
            model_.open_window(Window::make(
                "Alert",
                {"The frame rate of the imported material differs. Do you want to change the "
                 "session's frame rate to match?"},
                {"OK", "Cancel"}));
            changed_.notify_all();
            Answer waiting;
            waiting.status = ptsl::WaitingForUserInput;
            waiting.progress = a.progress;
            if (streaming && !write(waiting))
                return Ending::cancelled;
            // Waits until a control action closes the window. A unary client waits as well,
            // without being told why.
            if (!wait_while(
                    ctx, [&] { return model_.has_window("Alert"); }, lock))
                return Ending::cancelled;
        }
    }
    return Ending::answered; // not reached: the last step always answers
}

// Carries out the step that ends an import, for run_import and task_status alike. Failed statuses
// return before the model is touched; every other status lands the material and keeps the status
// the script gave.
Standin::Answer Standin::finish_import(const json& step, const json& parsed, const json& body,
                                       const Fault& f) {
    ptsl::TaskStatus status = ptsl::Queued;
    ptsl::TaskStatus_Parse(step.value("status", ""), &status);
    Answer a;
    a.status = status;
    a.progress = step.value("progress", 0);
    if (status == ptsl::Failed || status == ptsl::FailedWithBadErrorResponse) {
        json err = step.value("error",
                              json{{"type", "PT_UnknownError"}, {"message", "The import failed."}});
        // error_text is sent word for word in place of a report, so a script can send text that is
        // not valid report JSON.
        a.errors = step.contains("error_text")
                       ? step["error_text"].get<std::string>()
                       : error_report({{err.value("type", "PT_UnknownError"),
                                        err.value("message", "The import failed."),
                                        err.value("is_warning", false)}});
        return a;
    }
    std::vector<CommandError> warnings;
    try {
        warnings = land_import(model_, parsed, ImportRequest::from_body(body),
                               {f.offset, f.land_nothing, f.float_wavs});
    } catch (const std::exception& e) {
        // An exception while landing overrides the scripted status with Failed and progress 0.
        Answer failure = answer_of("Import", Outcome::fail("PT_UnknownError", e.what()));
        failure.progress = 0;
        return failure;
    }
    // Only a warning can get this far, because handle has already answered any other scripted
    // error.
    if (f.error)
        warnings.push_back(*f.error);
    // Opened after the landing and not waited for: the answer goes out while the window is still
    // up.
    if (f.missing_files)
        model_.open_window(Window::make(
            "Missing Files", {"Some audio files could not be found."}, {"OK", "Cancel"},
            {"Manually Find & Relink", "Automatically Find & Relink", "Skip All"}));
    a.errors = error_report(warnings);
    // Bypasses answer_of, so the text reaches the client without being normalized by the schema.
    if (step.contains("body_text"))
        a.body = step["body_text"].get<std::string>();
    return a;
}

// ---------------------------------------------------------------------------------------------
// Control

Fault Standin::checked(Fault fault) const {
    // A type the release lacks would make error_report throw during a later request; refusing it
    // here points at the script instead. Without a schema any type is accepted.
    if (fault.error && schema_ && schema_->spellings("CommandErrorType", fault.error->type).empty())
        throw std::invalid_argument("\"" + fault.error->type + "\" is no error type of Pro Tools " +
                                    release_);
    return fault;
}

json Standin::control(const json& request) {
    if (!request.is_object() || !request.contains("action") || !request["action"].is_string())
        throw std::invalid_argument("a control request is an object with an \"action\" text");
    const std::string action = request["action"];
    // stop and restart lock mutex_ themselves, and it is not recursive, so both are handled before
    // the lock below is taken.
    if (action == "stop") {
        stop();
        return {{"ok", true}};
    }
    if (action == "restart") {
        restart();
        return {{"ok", true}, {"port", port_}};
    }
    std::unique_lock lock(mutex_);
    json reply = {{"ok", true}};
    if (action == "status") {
        reply["running"] = server_ != nullptr;
        reply["port"] = port_;
        reply["control_port"] = control_port_;
        reply["pid"] = ::getpid();
        reply["release"] = release_;
        reply["strict"] = strict();
    } else if (action == "load_scenario") {
        const json scenario = request.value("scenario", json::object());
        const json scripted =
            scenario.is_object() ? scenario.value("faults", json::object()) : json::object();
        std::map<std::string, Fault> faults; // checked before anything changes
        for (const auto& [name, fault] : scripted.items())
            faults[name] = checked(Fault::from_json(fault));
        // The faults are replaced only after the model has loaded, so a load that throws leaves
        // the old ones in force.
        model_.load(scenario);
        faults_ = std::move(faults);
        model_.refused_actions.clear();
    } else if (action == "state") {
        // Replaces the whole reply, including the "ok" set above.
        reply = model_.state();
        json faults = json::object();
        for (const auto& [name, fault] : faults_)
            faults[name] = fault.to_json();
        reply["faults"] = faults;
        reply["refused"] = model_.refused_actions;
    } else if (action == "request_log") {
        // Strictly greater: a caller that passes the last sequence it saw, say 7, gets the
        // requests from 8 on.
        std::int64_t since = request.value("since", std::int64_t{0});
        json out = json::array();
        for (const auto& r : request_log_)
            if (r["sequence"].get<std::int64_t>() > since)
                out.push_back(r);
        reply["requests"] = out;
    } else if (action == "clear_request_log") {
        // next_sequence_ keeps counting, so a `since` value from before the clearing still works.
        request_log_ = json::array();
        ui_log_ = json::array();
    } else if (action == "ui_log") {
        reply["actions"] = ui_log_;
    } else if (action == "set_fault") {
        std::string command = request.value("command", "");
        if (command.empty())
            throw std::invalid_argument("set_fault needs a \"command\"");
        json fault = request.value("fault", json::object());
        // A refusal goes into the model's own set, not into faults_, and the fault's other fields
        // are then not read. Otherwise the new fault replaces any earlier one for the command.
        if (fault.value("refuse", false))
            model_.refused_actions.insert(command);
        else if (Fault f = checked(Fault::from_json(fault)); f.times == 0)
            faults_.erase(command); // a fault for no request at all
        else
            faults_[command] = f;
    } else if (action == "clear_faults") {
        faults_.clear();
        model_.refused_actions.clear();
    } else if (action == "ui") {
        std::string name = request.value("name", "");
        json args = request.value("args", json::array());
        // Logged before it runs, so an action that throws is on record too.
        ui_log_.push_back({{"name", name}, {"args", args}});
        reply = model_.ui(name, args);
        changed_.notify_all();
    } else if (action == "open_window") {
        json w = request.value("window", json::object());
        model_.open_window(Window::make(w.value("name", ""),
                                        w.value("texts", std::vector<std::string>{}),
                                        w.value("buttons", std::vector<std::string>{}),
                                        w.value("radio_buttons", std::vector<std::string>{})));
        changed_.notify_all();
    } else if (action == "close_window") {
        model_.close_window(request.value("name", ""));
        // The wake-up lets an import waiting for its alert look again without sitting out the 50
        // ms.
        changed_.notify_all();
    } else if (action == "quit") {
        // Only sets the flag and wakes wait_for_quit; neither server is stopped here, and the
        // reply is still returned.
        quitting_ = true;
        changed_.notify_all();
    } else {
        throw std::invalid_argument("unknown control action \"" + action + "\"");
    }
    return reply;
}

} // namespace standin
