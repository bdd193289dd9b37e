#include "support.h"
#include "common/build_paths.hpp"

namespace standin::test {

// Keeps the raw texts beside the parsed forms. An empty text leaves its json null, which is what
// Reply::failed() tests for errors.
Reply to_reply(const grpc::Status& status, const ptsl::Response& r) {
    Reply out;
    out.status = status;
    out.task_status = r.header().status();
    out.task_id = r.header().task_id();
    out.body_text = r.response_body_json();
    out.error_text = r.response_error_json();
    if (!out.body_text.empty())
        out.body = json::parse(out.body_text);
    // Parsed without exceptions: a malformed error report becomes a discarded value, which is not
    // null, so the reply still counts as failed. A malformed body, by contrast, throws.
    if (!out.error_text.empty())
        out.errors = json::parse(out.error_text, nullptr, false);
    return out;
}

Client::Client(int port, bool do_register)
    : channel_(grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                   grpc::InsecureChannelCredentials())),
      stub_(ptsl::PTSL::NewStub(channel_)) {
    // Without registration session_id stays empty, and later requests carry it that way.
    if (!do_register)
        return;
    Reply r = call(ptsl::RegisterConnection,
                   json::parse(R"({"company_name": "Tarvo", "application_name": "Mirel"})"));
    if (!r.status.ok() || r.body.is_null())
        throw std::runtime_error("registration failed: " + r.status.error_message());
    session_id = r.body["session_id"];
}

ptsl::Request Client::request(ptsl::CommandId command, const json& body) const {
    ptsl::Request req;
    req.mutable_header()->set_command(command);
    req.mutable_header()->set_version(5);
    // Registration is what yields the session id, so that one command goes out without it.
    if (command != ptsl::RegisterConnection)
        req.mutable_header()->set_session_id(session_id);
    // A null body leaves the field unset, while an empty object is sent as the text {}.
    if (!body.is_null())
        req.set_request_body_json(body.dump());
    return req;
}

Reply Client::call(ptsl::CommandId command, const json& body, std::chrono::milliseconds limit) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + limit);
    ptsl::Response response;
    grpc::Status status = stub_->SendGrpcRequest(&ctx, request(command, body), &response);
    return to_reply(status, response);
}

std::vector<Reply> Client::stream(ptsl::CommandId command, const json& body, grpc::Status* ending,
                                  std::chrono::milliseconds limit) {
    grpc::ClientContext ctx;
    // The deadline is a point in time fixed before the first read, so it bounds the whole stream
    // and not each message.
    ctx.set_deadline(std::chrono::system_clock::now() + limit);
    auto reader = stub_->SendGrpcStreamingRequest(&ctx, request(command, body));
    std::vector<Reply> out;
    ptsl::Response r;
    // Each message gets an OK status, because the status of the RPC itself is known only from
    // Finish(), after Read() has returned false.
    while (reader->Read(&r))
        out.push_back(to_reply(grpc::Status::OK, r));
    grpc::Status status = reader->Finish();
    if (ending)
        *ending = status;
    return out;
}

json create_session_body(const std::string& name, const std::filesystem::path& folder) {
    return json::parse(R"({"session_name": ")" + name + R"(", "session_location": )" +
                       json(folder.string()).dump() + R"(,
        "file_type": "FT_WAVE", "sample_rate": "SR_48000", "bit_depth": "Bit24",
        "input_output_settings": "IO_Last", "is_interleaved": true, "is_cloud_project": false,
        "create_from_template": false})");
}

void StandinTest::SetUp() {
    Config config;
    config.port = 0;
    config.home = dir_.path();
#ifdef WEAVER_PROGRAM
    config.weaver = WEAVER_PROGRAM;
#endif
    standin_ = std::make_unique<Standin>(config);
    client_ = std::make_unique<Client>(standin_->port());
    ok(client_->call(ptsl::CreateSession, create_session_body("Test", dir_.path())));
}

json StandinTest::track(const std::string& name) {
    for (const auto& t : tracks())
        if (t["name"] == name)
            return t;
    // A non-fatal failure: the test goes on with a null json as the track.
    ADD_FAILURE() << "no track " << name;
    return json();
}

void StandinTest::load(json session, json extra) {
    // The file path is overwritten even if the caller gave one, whereas a name from the caller is
    // kept.
    session["file"] = (dir_.path() / "Test" / "Test.ptx").string();
    if (!session.contains("name"))
        session["name"] = "Test";
    extra["session"] = session;
    control({{"action", "load_scenario"}, {"scenario", extra}});
}

// A fatal assertion leaves only this function, so a calling test body continues after it. When it
// fails during SetUp, the test body is not run.
void StandinTest::ok(const Reply& r) const {
    ASSERT_TRUE(r.status.ok()) << r.status.error_message();
    ASSERT_FALSE(r.failed()) << r.error_text;
}

void StandinTest::select(const std::vector<std::string>& names) {
    ok(client_->call(ptsl::SelectTracksByName,
                     {{"track_names", names},
                      {"selection_mode", "SM_Replace"},
                      {"pagination_request", {{"limit", 0}, {"offset", 0}}}}));
}

// Both ends are sample counts, sent as decimal text.
void StandinTest::select_range(std::int64_t in, std::int64_t out) {
    ok(client_->call(ptsl::SetTimelineSelection, {{"play_start_marker_time", "0"},
                                                  {"in_time", std::to_string(in)},
                                                  {"out_time", std::to_string(out)},
                                                  {"pre_roll_start_time", "0"},
                                                  {"post_roll_stop_time", "0"},
                                                  {"pre_roll_enabled", "TB_False"},
                                                  {"post_roll_enabled", "TB_False"},
                                                  {"location_type", "TLType_Samples"}}));
}

std::string import_aaf(Client& client, const std::filesystem::path& aaf, const json& session_data) {
    json body = json::parse(R"({"import_type": "Session", "session_data": {
        "audio_options": "CopyFromSourceAudio", "audio_handle_size": 1000,
        "video_options": "LinkToSourceVideo", "match_options": "MT_ImportAsNewTrack",
        "playlist_options": "DoNotImport",
        "track_data_to_import": {"clip_gain": false, "clips_and_media": true, "volume_automation": false},
        "timecode_mapping_units": "MaintainAbsoluteTimeCodeValues",
        "timecode_mapping_start_time": "01:00:00:00",
        "adjust_session_start_time_to_match_source": true}})");
    // The update is shallow: an override of "track_data_to_import" replaces that whole object, so
    // it must name every flag it wants to keep.
    body["session_data"].update(session_data);
    body["session_path"] = aaf.string();
    grpc::Status ending;
    const auto answers = client.stream(ptsl::Import, body, &ending);
    // Checked before the answers, since a stream can break off after delivering some of them.
    if (!ending.ok())
        return "the import stream ended with: " + ending.error_message();
    if (answers.empty())
        return "the import gave no answer";
    // The last answer decides; earlier ones are not examined.
    if (answers.back().task_status != ptsl::Completed)
        return "the import did not complete: " + answers.back().error_text;
    // A warning (a clip left out) means the import did not do all it was asked.
    if (!answers.back().error_text.empty())
        return "the import completed with warnings: " + answers.back().error_text;
    return "";
}

} // namespace standin::test
