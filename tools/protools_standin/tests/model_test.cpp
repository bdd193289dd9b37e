// The edit model's rules, each through PTSL requests to a stand-in in this process.
#include <sys/stat.h>

#include <fstream>

#include "session_file.h"
#include "support.h"

namespace standin::test {
namespace {

namespace fs = std::filesystem;

// Builds a clip in the JSON form that load() takes, with positions in samples from the session
// start. It sets no source_start, so the clip plays its source from sample 0; the cut test relies
// on this when it expects 100 after a trim of 100 samples.
json clip(std::int64_t id, const std::string& name, std::int64_t start, std::int64_t end,
          int channel = 1, const std::string& file = "") {
    return {{"id", id},   {"name", name},       {"start", start},
            {"end", end}, {"channel", channel}, {"source_file", file}};
}

// A limit of 0 asks for the whole list rather than an empty page, as ListsAnswerOnePageAtATime
// checks.
json pagination() {
    return {{"limit", 0}, {"offset", 0}};
}

// Keeps the order of the given array, so comparing the result with a literal vector checks both
// which tracks exist and where they stand. A track without a text name makes the JSON conversion
// throw and fails the test.
std::vector<std::string> names(const json& tracks) {
    std::vector<std::string> out;
    for (const auto& t : tracks)
        out.push_back(t["name"]);
    return out;
}

TEST(Protocol, SessionCommandsNeedRegistrationAndAnOpenSession) {
    Standin standin(Config{});
    Client stranger(standin.port(), false);
    Reply r = stranger.call(ptsl::GetSessionName);
    EXPECT_EQ(r.error_type(), "PT_InvalidParameter");
    // Whether Pro Tools can answer at all is asked before registering.
    EXPECT_EQ(stranger.call(ptsl::HostReadyCheck).body["is_host_ready"], true);

    Client client(standin.port());
    EXPECT_FALSE(client.session_id.empty());
    Reply ready = client.call(ptsl::HostReadyCheck);
    EXPECT_EQ(ready.body["is_host_ready"], true);
    // Queries, edits, the text export and the close go through the same loop, so they must agree
    // on the error. The body is an empty object, and the missing session is reported before any
    // missing field.
    for (auto command : {ptsl::GetSessionName, ptsl::GetTrackList, ptsl::Cut,
                         ptsl::ExportSessionInfoAsText, ptsl::CloseSession}) {
        Reply none = client.call(command, json::object());
        EXPECT_EQ(none.task_status, ptsl::Failed);
        EXPECT_EQ(none.error_type(), "PT_NoOpenedSession") << ptsl::CommandId_Name(command);
        // A false is_warning is the default, which protobuf's printer leaves out.
        EXPECT_EQ(none.errors["errors"][0].value("is_warning", false), false);
        EXPECT_FALSE(none.errors["errors"][0]["command_error_message"].get<std::string>().empty());
    }
}

TEST(Protocol, EachReleaseNamesItselfAndHasOnlyItsCommands) {
    struct Case {
        const char* release;
        json version;
        bool clipList;
    };
    const Case cases[] = {
        {"2024.06", {{"version", 4}}, false},
        {"2025.06", {{"version", 2025}, {"version_minor", 6}}, true},
        {"2025.10", {{"version", 2025}, {"version_minor", 10}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        Config config;
        config.release = c.release;
        Standin standin(config);
        Client client(standin.port());
        EXPECT_EQ(client.call(ptsl::GetPTSLVersion).body, c.version);
        const Reply clips = client.call(ptsl::CId_GetClipList, json::object());
        // No session is open, so even a release that has the clip list cannot succeed here. The
        // error type tells the two apart: PT_NoOpenedSession means the command is known,
        // PT_UnsupportedCommand that the release lacks it.
        EXPECT_EQ(clips.error_type(), c.clipList ? "PT_NoOpenedSession" : "PT_UnsupportedCommand");
    }
    Config unknown;
    unknown.release = "2023.12";
    // The braces matter: Standin(unknown) as a statement would declare a new variable called
    // unknown, built without the config, instead of passing the config to the constructor.
    EXPECT_THROW(Standin{unknown}, std::invalid_argument);
}

// Bodies are read as protobuf's JSON parser reads them against the release's schema: an unknown
// key or enumeration text is refused, and the command does nothing.
TEST_F(StandinTest, TheReleasesSchemaRefusesUnknownKeysAndEnumTexts) {
    // Without the schema there is nothing to check keys and enumeration texts against, so these
    // refusals cannot be expected and the test is skipped, not failed.
    if (!standin_->strict())
        GTEST_SKIP() << "The PTSL schema folder is absent (PTSL_SCHEMA_DIR): the stand-in runs "
                        "unchecked.";
    load({{"tracks", {{{"name", "A"}}}}});
    // The bodies put the unknown part in different places: a top-level key, a misspelt enumeration
    // text, a key or value inside a nested object, and a key sent to a command that is otherwise
    // called without a body.
    const std::pair<ptsl::CommandId, json> cases[] = {
        {ptsl::SetTimelineSelection, {{"in_time", "0"}, {"time_type", "TLType_Samples"}}},
        {ptsl::CreateNewTracks, {{"track_name", "X"}, {"track_type", "TT_Audoi"}}},
        {ptsl::CreateNewTracks, {{"track_name", "X"}, {"channels", 1}}},
        {ptsl::GetTrackList, {{"pagination_request", {{"limit", 0}, {"size", 1}}}}},
        {ptsl::Spot, {{"location_data", {{"location_type", "SLType_Begin"}}}}},
        {ptsl::HostReadyCheck, {{"verbose", true}}},
    };
    // Taken after load() so that the comparison below the loop catches a command that reports
    // failure but has already changed something, such as a CreateNewTracks that still added X.
    const json before = state()["session"];
    for (const auto& [command, body] : cases) {
        SCOPED_TRACE(body.dump());
        const Reply r = client_->call(command, body);
        EXPECT_EQ(r.task_status, ptsl::Failed);
        EXPECT_EQ(r.error_type(), "PT_InvalidParameter");
    }
    EXPECT_EQ(state()["session"], before);
    // Every spelling of a value is read.
    for (const char* type : {"AudioTrack", "TType_Audio"})
        ok(client_->call(ptsl::CreateNewTracks, {{"track_name", type}, {"track_type", type}}));
    // A scripted error type the release lacks is refused when it is set.
    EXPECT_THROW(control({{"action", "set_fault"},
                          {"command", "Cut"},
                          {"fault", {{"error", {{"type", "PT_Invented"}}}}}}),
                 std::invalid_argument);
}

TEST_F(StandinTest, ListsAnswerOnePageAtATime) {
    load({{"tracks", {{{"name", "A"}}, {{"name", "B"}}, {{"name", "C"}}}}});
    // The offset counts tracks, not pages: with A, B and C loaded, limit 2 and offset 2 give C,
    // the third track.
    auto page = [&](int limit, int offset) {
        return client_->call(ptsl::GetTrackList,
                             {{"pagination_request", {{"limit", limit}, {"offset", offset}}}});
    };
    const Reply first = page(2, 0);
    ok(first);
    EXPECT_EQ(names(first.body["track_list"]), (std::vector<std::string>{"A", "B"}));
    // The total is the length of the whole list, 3, although this page holds two tracks; a client
    // needs it to know when to stop asking.
    EXPECT_EQ(first.body["pagination_response"]["total"], 3);
    EXPECT_EQ(names(page(2, 2).body["track_list"]), (std::vector<std::string>{"C"}));
    EXPECT_EQ(names(page(0, 0).body["track_list"]), (std::vector<std::string>{"A", "B", "C"}));
    // An offset beyond the list is a success with nothing in it, not an error. The key is read
    // with a default because a reply may leave out an empty list, and indexing a missing key of a
    // const object is not allowed.
    EXPECT_TRUE(page(2, 9).body.value("track_list", json::array()).empty()); // past the end
}

TEST_F(StandinTest, ABodyThatIsNotAnObjectIsRefused) {
    ptsl::Request req;
    // An array is valid JSON, so it gets past parsing; the refusal has to come from the check that
    // a body is an object.
    Reply r = client_->call(ptsl::GetTrackList, json::array({1, 2}));
    EXPECT_EQ(r.error_type(), "PT_InvalidParameter");
}

// The expected values are those of the session the fixture has open before a test body runs:
// "Test" in its own folder under dir_, at 48 kHz, 24 bit and 25 fps. Other tests here rely on the
// same session and paths.
TEST_F(StandinTest, SessionQueriesAnswerTheKeysTheClientReads) {
    EXPECT_EQ(client_->call(ptsl::GetSessionName).body["session_name"], "Test");
    EXPECT_EQ(client_->call(ptsl::GetSessionPath).body["session_path"]["path"],
              (dir_.path() / "Test" / "Test.ptx").string());
    EXPECT_EQ(client_->call(ptsl::GetSessionSampleRate).body["sample_rate"], "SR_48000");
    EXPECT_EQ(client_->call(ptsl::GetSessionBitDepth).body["current_setting"], "Bit24");
    EXPECT_EQ(client_->call(ptsl::GetSessionTimeCodeRate).body["current_setting"], "STCR_Fps25");
}

TEST_F(StandinTest, SessionsAreCreatedClosedWithSavingAndOpenedAgain) {
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / "Test" / "Test.ptx"));
    EXPECT_TRUE(fs::is_directory(dir_.path() / "Test" / "Audio Files"));
    ok(client_->call(ptsl::CreateNewTracks, {{"number_of_tracks", 1},
                                             {"track_name", "Dia"},
                                             {"track_format", "TF_Stereo"},
                                             {"track_type", "TT_Audio"}}));
    // The track exists only in memory until this close saves it. The stereo check after reopening
    // therefore proves that the session file was written and read back.
    ok(client_->call(ptsl::CloseSession, {{"save_on_close", true}}));
    EXPECT_EQ(client_->call(ptsl::GetSessionName).error_type(), "PT_NoOpenedSession");
    ok(client_->call(ptsl::OpenSession,
                     {{"session_path", (dir_.path() / "Test" / "Test.ptx").string()},
                      {"behavior_options", json::object()}}));
    EXPECT_EQ(track("Dia")["channels"], 2);

    // A second session of the same name in the same folder is refused; so are names that leave it.
    for (std::string bad : {"Test", "", "..", "a/b"}) {
        // Sent while the reopened "Test" session is still open. The refusals must leave the folder
        // as it is, and bad is streamed so that a failure shows which name was accepted.
        Reply r = client_->call(ptsl::CreateSession, create_session_body(bad, dir_.path()));
        EXPECT_EQ(r.error_type(), "PT_InvalidParameter") << bad;
    }
    Reply missing = client_->call(ptsl::OpenSession, {{"session_path", "/nonexistent/x.ptx"}});
    EXPECT_EQ(missing.error_type(), "PT_InvalidParameter");
}

TEST_F(StandinTest, ASessionFromATemplateTakesTheTemplatesTracks) {
    // The group name is a folder and the template name a file stem with .ptxt, so the request's
    // "Tarvo" and "Film" resolve to the file written below. The folder must exist before the
    // ofstream opens, since a stream creates no directories.
    fs::path group = dir_.path() / "Documents" / "Pro Tools" / "Session Templates" / "Tarvo";
    fs::create_directories(group);
    // The stream is a temporary, closed and flushed at the end of this statement, so the template
    // is complete on disk before CreateSession reads it.
    std::ofstream(group / "Film.ptxt")
        << R"({"tracks": [{"name": "DIA", "channels": 1, "color": "#FF0000"},
                         {"name": "FX", "type": "TT_BasicFolder"}]})";
    json body = create_session_body("FromTemplate", dir_.path());
    body["create_from_template"] = true;
    body["template_group"] = "Tarvo";
    body["template_name"] = "Film";
    ok(client_->call(ptsl::CreateSession, body));
    EXPECT_EQ(names(tracks()), (std::vector<std::string>{"DIA", "FX"}));
    EXPECT_EQ(track("DIA")["color"], "#FF0000");
    // A new session name is needed here: "FromTemplate" is already taken, and its refusal would
    // carry the same error type and hide whether "../Film" was refused for leaving the group
    // folder.
    body["session_name"] = "Other";
    body["template_name"] = "../Film";
    EXPECT_EQ(client_->call(ptsl::CreateSession, body).error_type(), "PT_InvalidParameter");
}

TEST_F(StandinTest, TracksAreCreatedAtTheInsertionPointWithFreeNames) {
    load({{"tracks", {{{"name", "A"}}, {{"name", "B"}, {"selected", true}}, {{"name", "C"}}}}});
    // The cases run in order on one session, so each expected order includes the tracks added by
    // the cases before it. Inserting or reordering a case changes the lists that follow.
    struct Case {
        json body;
        std::vector<std::string> order;
    } cases[] = {
        // No insertion point: after the last selected track.
        {{{"track_name", "N"}}, {"A", "B", "N", "C"}},
        {{{"track_name", "A"},
          {"insertion_point_position", "TIPoint_Before"},
          {"insertion_point_track_name", "A"}},
         {"A.1", "A", "B", "N", "C"}},
        {{{"track_name", "??"},
          {"track_type", "TT_BasicFolder"},
          {"insertion_point_position", "TIPoint_After"},
          {"insertion_point_track_name", "C"}},
         {"A.1", "A", "B", "N", "C", "??"}},
    };
    for (const auto& c : cases) {
        json body = c.body;
        body["number_of_tracks"] = 1;
        ok(client_->call(ptsl::CreateNewTracks, body));
        EXPECT_EQ(names(tracks()), c.order) << body.dump();
    }
    EXPECT_EQ(track("??")["type"], "TT_BasicFolder");
    EXPECT_EQ(track("??")["selected"], true); // new tracks become the selection
    // An insertion point naming an absent track is an error; it does not fall back to the place
    // after the selection.
    EXPECT_EQ(client_
                  ->call(ptsl::CreateNewTracks,
                         {{"track_name", "X"}, {"insertion_point_track_name", "nope"}})
                  .error_type(),
              "PT_InvalidParameter");
}

TEST_F(StandinTest, RenameRefusesATakenNameAndFollowsFolders) {
    // A child refers to its folder by name, not by an id. Renaming F must therefore rewrite the
    // parent of A as well, or A would point to a folder that no longer exists.
    load({{"tracks",
           {{{"name", "F"}, {"type", "TT_BasicFolder"}},
            {{"name", "A"}, {"parent", "F"}},
            {{"name", "B"}}}}});
    EXPECT_EQ(client_->call(ptsl::RenameTargetTrack, {{"current_name", "A"}, {"new_name", "B"}})
                  .error_type(),
              "PT_InvalidParameter");
    Reply renamed =
        client_->call(ptsl::RenameTargetTrack, {{"current_name", "F"}, {"new_name", "G"}});
    ok(renamed);
    EXPECT_TRUE(renamed.body.is_null()); // the command has no reply body
    EXPECT_EQ(track("A")["parent"], "G");
    control(
        {{"action", "set_fault"}, {"command", "RenameTargetTrack"}, {"fault", {{"refuse", true}}}});
    Reply refused =
        client_->call(ptsl::RenameTargetTrack, {{"current_name", "B"}, {"new_name", "C"}});
    // C is a free name, so without the fault this rename would succeed; the failure comes from the
    // fault alone. Here a refusal is reported as an error, whereas a refused Paste answers
    // success.
    EXPECT_EQ(refused.task_status, ptsl::Failed);
    EXPECT_EQ(refused.error_type(), "PT_CannotBeDone");
    // G is still there from the earlier successful rename, and B shows that the refused one left
    // the name alone.
    EXPECT_EQ(names(tracks()), (std::vector<std::string>{"G", "A", "B"}));
}

TEST_F(StandinTest, TrackListAndSelectionReplies) {
    load({{"tracks",
           {{{"name", "F"}, {"type", "TT_BasicFolder"}},
            {{"name", "A"}, {"parent", "F"}, {"channels", 2}, {"color", "#112233"}}}}});
    // The request spells out the filter and pagination fields, so it also checks that the strict
    // schema accepts them. The folder comes first in the reply and its child second, hence element
    // 1 for A.
    Reply list = client_->call(
        ptsl::GetTrackList, {{"track_filter_list", {{{"filter", "All"}, {"is_inverted", false}}}},
                             {"is_filter_list_additive", true},
                             {"pagination_request", pagination()}});
    ok(list);
    const json& a = list.body["track_list"][1];
    EXPECT_EQ(a["name"], "A");
    // Answers carry the first-declared spelling of each value, as protobuf's printer writes it.
    EXPECT_EQ(a["type"], standin_->strict() ? "AudioTrack" : "TT_Audio");
    EXPECT_EQ(a["format"], "TF_Stereo");
    // The channel count is told through the format, TF_Stereo for 2 channels. The model's own
    // channels key must not leak into the reply, though state() does show it.
    EXPECT_FALSE(a.contains("channels"));
    // The selection attribute is a text, "None" for an unselected track, not a boolean.
    EXPECT_EQ(a["track_attributes"]["is_selected"], "None");
    EXPECT_EQ(a["color"], "#112233");
    EXPECT_EQ(a["parent_folder_name"], "F");
    Reply sel = client_->call(ptsl::SelectTracksByName, {{"track_names", {"A"}},
                                                         {"selection_mode", "SM_Replace"},
                                                         {"pagination_request", pagination()}});
    // The index counts from 1 through the whole session, not within the reply: A is the only
    // selected track listed, yet it has index 2 because F stands before it.
    EXPECT_EQ(sel.body["track_list"][0]["index"], 2);
    EXPECT_EQ(client_->call(ptsl::SelectTracksByName, {{"track_names", {"zz"}}}).error_type(),
              "PT_InvalidParameter");
    // An empty list of names is valid and clears the selection, unlike a list with an unknown
    // name, which is refused.
    ok(client_->call(ptsl::SelectTracksByName, {{"track_names", json::array()}}));
    EXPECT_EQ(track("A")["selected"], false);
}

// Follows one clipboard through a cut, a refused paste and a good paste. A lane is one channel of
// a selected track, so the mono tracks L and R give two lanes, which the stereo track S can take
// as its channels 1 and 2.
TEST_F(StandinTest, CutTakesLanesAndPasteMakesTwoMonoLanesAStereoTracksChannels) {
    load({{"tracks",
           {{{"name", "L"}, {"clips", {clip(1, "left", 100, 200, 1, "/m/l.wav")}}},
            {{"name", "R"}, {"clips", {clip(2, "right", 150, 300, 1, "/m/r.wav")}}},
            {{"name", "S"}, {"channels", 2}}}}});
    select({"L", "R"});
    // The range covers the left clip (100 to 200) fully but splits the right one (150 to 300) at
    // 250. Its first 100 samples go to the clipboard and 250 to 300 stays, now starting 250 - 150
    // = 100 samples into its source.
    select_range(100, 250);
    ok(client_->call(ptsl::Cut));
    EXPECT_TRUE(track("L")["clips"].empty());
    json rest = track("R")["clips"];
    ASSERT_EQ(rest.size(), 1u); // what lay outside the range stays, trimmed
    EXPECT_EQ(rest[0]["start"], 250);
    EXPECT_EQ(rest[0]["source_start"], 100);

    select({"L"});
    // Equal in and out points make an insertion point rather than a range to fill.
    select_range(1000, 1000);
    EXPECT_EQ(client_->call(ptsl::Paste).error_type(), "PT_InvalidParameter"); // 2 lanes, 1 channel

    select({"S"});
    select_range(1000, 1000);
    // The refused paste must have left the clipboard intact for this one to work. Clips keep their
    // offset from the start of the cut range: left was at 100 - 100 = 0 and lands at 1000, right
    // was at 150 - 100 = 50 and lands at 1050.
    ok(client_->call(ptsl::Paste));
    json s = track("S")["clips"];
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]["channel"], 1);
    EXPECT_EQ(s[0]["name"], "left");
    EXPECT_EQ(s[0]["start"], 1000);
    EXPECT_EQ(s[0]["end"], 1100);
    EXPECT_EQ(s[1]["channel"], 2);
    EXPECT_EQ(s[1]["name"], "right");
    EXPECT_EQ(s[1]["start"], 1050);
    EXPECT_EQ(s[1]["end"], 1150);
    // The pasted part is the head of the right clip, so its source position stays 0; the trimmed
    // remainder on R is the one that moved to 100.
    EXPECT_EQ(s[1]["source_start"], 0);

    // A refused paste answers success and changes nothing.
    control({{"action", "set_fault"}, {"command", "Paste"}, {"fault", {{"refuse", true}}}});
    select({"S"});
    select_range(5000, 5000);
    ok(client_->call(ptsl::Paste));
    EXPECT_EQ(track("S")["clips"].size(), 2u);
}

TEST_F(StandinTest, SpotMovesTheSelectedClipsAndSpotByIdMovesNamedClips) {
    load({{"tracks",
           {{{"name", "A"}, {"clips", {clip(1, "a1", 100, 200), clip(2, "a2", 300, 400)}}},
            {{"name", "B"}, {"channels", 2}},
            {{"name", "C"}, {"clips", {clip(3, "c", 0, 50)}}}}}});
    // Spot takes no clip names and acts on the current clip selection, so this call has to come
    // first.
    ok(client_->call(ptsl::SelectAllClipsOnTrack, {{"track_name", "A"}}));
    json spot = {{"location_data",
                  {{"location_type", "SLType_Start"},
                   {"location", {{"time_type", "TLType_Samples"}, {"location", "1000"}}}}}};
    // The earliest selected clip goes to the given place and the others move by the same amount:
    // 100 to 1000 is 900 samples, so the second clip goes from 300 to 1200.
    ok(client_->call(ptsl::Spot, spot));
    json a = track("A")["clips"];
    EXPECT_EQ(a[0]["start"], 1000);
    EXPECT_EQ(a[1]["start"], 1200); // the clips keep their distance

    // The clip is named by its id, sent as text, and needs no selection. It is moved, not copied:
    // C ends up empty and the clip keeps id 3 on B.
    ok(client_->call(ptsl::CId_SpotClipsByID,
                     {{"src_clips", {"3"}},
                      {"dst_track_name", "B"},
                      {"dst_location_data",
                       {{"location_type", "SLType_Start"},
                        {"location", {{"time_type", "TLType_Samples"}, {"location", "48000"}}}}}}));
    EXPECT_TRUE(track("C")["clips"].empty());
    EXPECT_EQ(track("B")["clips"][0]["start"], 48000);
    EXPECT_EQ(track("B")["clips"][0]["id"], 3);

    Reply list = client_->call(ptsl::CId_GetClipList, {{"pagination_request", pagination()}});
    ok(list);
    EXPECT_EQ(list.body["clips"][0]["clip_full_name"], "a1");
    // Positions in replies are text, unlike the numbers in state(), so they are compared with a
    // string.
    EXPECT_EQ(list.body["clips"][0]["start_point"]["position"], "1000");
    EXPECT_EQ(list.body["clips"][0]["start_point"]["time_type"], "BTType_Samples");

    // Before the clip list existed, both commands fail.
    control({{"action", "load_scenario"},
             {"scenario",
              {{"session", state()["session"]}, {"options", {{"clip_list_supported", false}}}}}});
    // The session is open and the same request succeeded a moment ago, so the option alone causes
    // this error.
    EXPECT_EQ(client_->call(ptsl::CId_GetClipList, json::object()).error_type(),
              "PT_UnsupportedCommand");
}

// Clients see the same numbers in both modes; what differs is the point they count from, and so
// the position that the model stores.
TEST_F(StandinTest, TheTimelineSelectionCountsFromTheSessionStartOrFromMidnight) {
    json session = {{"start_timecode", "01:00:00:00"}};
    for (bool midnight : {false, true}) {
        // Loaded afresh for each mode, so the second pass does not start with the selection left
        // by the first.
        load(session, {{"options", {{"selection_from_midnight", midnight}}}});
        select_range(1000, 2000);
        Reply sel =
            client_->call(ptsl::GetTimelineSelection, {{"location_type", "TLType_Samples"}});
        EXPECT_EQ(sel.body["in_time"], "1000");
        std::int64_t in = state()["session"]["selection"]["in"];
        // The model counts from the session start. At 48 kHz one hour is 172,800,000 samples, so
        // sample 1000 after midnight lies at -172,799,000 for a session starting at 01:00:00:00;
        // negative positions are valid here.
        EXPECT_EQ(in, midnight ? 1000 - 3600LL * 48000 : 1000);
    }
    EXPECT_EQ(client_->call(ptsl::GetTimelineSelection, {{"location_type", "TLType_Frames"}})
                  .error_type(),
              "PT_InvalidParameter");
}

TEST_F(StandinTest, MarkersAreKept) {
    ok(client_->call(ptsl::CreateMemoryLocation, {{"name", "AAF 1"},
                                                  {"start_time", "01:00:00:00"},
                                                  {"location", "MarkerLocation_MainRuler"}}));
    EXPECT_EQ(state()["session"]["markers"][0]["name"], "AAF 1");
}

TEST(SessionText, RendersTheLayoutTheParserReads) {
    Session s;
    s.name = "Film";
    s.start_timecode = "01:00:00:00";
    s.timecode_rate = "STCR_Fps2997Drop";
    Track dia;
    dia.name = "DIA";
    dia.channels = 2;
    // The stereo take is held as one clip per channel but listed and counted once, as is its file.
    // The fade has no source file: it is left out of the clip and file counts, yet appears as an
    // event on its channel.
    dia.clips = {Clip{1, "take", 1, 0, 480, "/v/s/Audio Files/take.wav", 0, "Unmuted"},
                 Clip{2, "take", 2, 0, 480, "/v/s/Audio Files/take.wav", 0, "Unmuted"},
                 Clip{3, "(fade in)", 1, 480, 500, "", 0, "Unmuted"}};
    s.tracks = {dia};
    // Event numbers restart on each channel, so the listing gives 1/1, 1/2 and then 2/1. The
    // duration is end less start, 500 - 480 = 20 for the fade, and the file's folder is written
    // with colons after a volume name.
    EXPECT_EQ(render_session_text(s, true, true, true),
              "SESSION NAME:\tFilm\n"
              "SAMPLE RATE:\t48000.000000\n"
              "BIT DEPTH:\t24-bit\n"
              "SESSION START TIMECODE:\t01:00:00:00\n"
              "TIMECODE FORMAT:\t29.97 Drop Frame\n"
              "# OF AUDIO TRACKS:\t1\n"
              "# OF AUDIO CLIPS:\t1\n"
              "# OF AUDIO FILES:\t1\n"
              "\n\nO N L I N E  F I L E S  I N  S E S S I O N\n"
              "Filename\tLocation\n"
              "take.wav\tMacintosh HD:v:s:Audio Files:\n"
              "\n\nO N L I N E  C L I P S  I N  S E S S I O N\n"
              "CLIP NAME\tSource File\n"
              "take\ttake.wav\n"
              "\n\nT R A C K  L I S T I N G\n"
              "\n\nTRACK NAME:\tDIA\n"
              "COMMENTS:\t\n"
              "USER DELAY:\t0 Samples\n"
              "STATE:\t\n"
              "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      "
              "\tDURATION      \tTIMESTAMP         \tSTATE\n"
              "1\t1\ttake\t0\t480\t480\t0\tUnmuted\n"
              "1\t2\t(fade in)\t480\t500\t20\t0\tUnmuted\n"
              "2\t1\ttake\t0\t480\t480\t0\tUnmuted\n");
}

TEST(SessionFile, MalformedSessionsAreRefusedWithAMessage) {
    // Each text is valid JSON with one flaw: not an object, an empty name, a repeated name, a clip
    // ending before it starts, an unknown rate, or a name that is not text.
    for (const char* text :
         {R"([])", R"({"tracks": [{"name": ""}]})", R"({"tracks": [{"name": "A"}, {"name": "A"}]})",
          R"({"tracks": [{"name": "A", "clips": [{"name": "c", "start": 5, "end": 1}]}]})",
          R"({"timecode_rate": "STCR_Fps7"})", R"({"tracks": [{"name": 3}]})"}) {
        // The JSON library's own exceptions do not derive from std::invalid_argument. The loader
        // has to turn a wrong type, such as the name 3, into that exception itself, and a typing
        // error in a literal above would fail the test.
        EXPECT_THROW(session_from_json(json::parse(text)), std::invalid_argument) << text;
    }
}

} // namespace
} // namespace standin::test

namespace standin::test {
namespace {

TEST_F(StandinTest, HostileRequestsGetClearErrorsAndChangeNothing) {
    load({{"tracks", {{{"name", "A"}}}}});
    ::mkfifo((dir_.path() / "fifo.aaf").c_str(), 0600);
    // The bodies cover wrong types, a huge count, control characters, limits of the number range
    // and paths that are not regular files. A tab or line break in a name would split the rows of
    // the tab-separated session text, and 1.5e300 has no defined conversion to a 64-bit integer.
    struct Case {
        ptsl::CommandId command;
        json body;
    } cases[] = {
        {ptsl::CreateNewTracks, {{"number_of_tracks", "many"}, {"track_name", "X"}}},
        {ptsl::CreateNewTracks, {{"number_of_tracks", 100000}, {"track_name", "X"}}},
        {ptsl::CreateNewTracks, {{"number_of_tracks", 1}, {"track_name", "a\tb"}}},
        {ptsl::RenameTargetTrack, {{"current_name", "A"}, {"new_name", "x\ny"}}},
        {ptsl::SetTimelineSelection, {{"in_time", "0"}, {"out_time", "9223372036854775807"}}},
        {ptsl::SetTimelineSelection, {{"in_time", "5"}, {"out_time", "1"}}},
        {ptsl::SetTimelineSelection, {{"in_time", 1.5e300}, {"out_time", "1"}}},
        {ptsl::SelectTracksByName, {{"track_names", "A"}}},
        {ptsl::Import, {{"session_path", dir_.path().string()}, {"import_type", "Session"}}},
        {ptsl::Import, {{"session_path", (dir_.path() / "fifo.aaf").string()}}},
        {ptsl::OpenSession, {{"session_path", (dir_.path() / "fifo.aaf").string()}}},
    };
    const json before = state()["session"];
    for (const auto& c : cases) {
        Reply r = client_->call(c.command, c.body, std::chrono::seconds(10));
        // The call itself must succeed, with the refusal carried in the reply. If it does not,
        // there is no reply to examine, so the test stops here.
        ASSERT_TRUE(r.status.ok()) << c.body.dump();
        EXPECT_EQ(r.task_status, ptsl::Failed) << c.body.dump();
        EXPECT_TRUE(r.error_type() == "PT_InvalidParameter" || r.error_type() == "PT_FileNotFound")
            << r.error_text;
    }
    // One comparison after the loop is enough, since a change made by any of the requests would
    // still show.
    EXPECT_EQ(state()["session"], before);
}

} // namespace
} // namespace standin::test
