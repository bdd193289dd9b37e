// Every command method against the Pro Tools stand-in, at each release the client speaks (the
// stand-in refuses, as Pro Tools does, a body its release's schema does not read): what arrived
// (command, header version, session id, body text byte for byte) and the time limit the call
// was raced against.
#include "ptsl_client.h"

#include "common/temp_dir.hpp"
#include "standin.h"

#include "wait.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::seconds;

// One request a row must cause: the command's name, its exact body text and the time limit in
// seconds. An empty body means the command is sent with no body text at all, not with an empty
// JSON object.
struct Sent {
    std::string command;
    std::string body;
    int limit = 30;
};

// Track selection and track creation send a limit of 0, while the list reads ask for 1000 entries
// from offset 0. The two must not be swapped, as bodies are compared as text.
const std::string pagination = R"({"limit":0,"offset":0})";
const std::string firstPage = R"({"limit":1000,"offset":0})";

class PtslGolden : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        standin::Config config;
        config.home = dir_.path();
        config.release = GetParam();
        standin_ = std::make_unique<standin::Standin>(config);
        const fs::path group =
            dir_.path() / "Documents" / "Pro Tools" / "Session Templates" / "Tarvo";
        fs::create_directories(group);
        std::ofstream(group / "Film.ptxt") << R"({"tracks": [{"name": "DIA", "channels": 1}]})";

        PtslClientOptions options;
        options.port = standin_->port();
        // Notes the limit the client chose and hands the same duration back, so calls are raced
        // against their real limit. A limit of 120 seconds is stored as 120 and returned as 120000
        // milliseconds.
        options.waitFor = [this](seconds limit) {
            limits_.push_back(static_cast<int>(limit.count()));
            return std::chrono::milliseconds(limit);
        };
        options.log = [this](std::string_view line) { logged_.emplace_back(line); };
        client_ = std::make_unique<PtslClient>(options);
        test::wait(client_->connect());
        test::wait(client_->createSession("Test", dir_.path().string()));
    }

    // A fresh session for every row: tracks A (mono, two clips, selected), B (stereo) and a
    // folder F holding C; the selection [0, 100).
    void loadScenario() {
        // Start and end are sample positions: a1 covers 0 to 100 and a2 covers 200 to 300, leaving
        // a gap between the two clips on track A.
        auto clip = [](int id, const char* name, int start, int end) {
            return json{{"id", id}, {"name", name}, {"start", start}, {"end", end}};
        };
        json session = {{"name", "Test"},
                        {"file", (dir_.path() / "Test" / "Test.ptx").string()},
                        {"tracks",
                         {{{"name", "A"},
                           {"selected", true},
                           {"clips", {clip(1, "a1", 0, 100), clip(2, "a2", 200, 300)}}},
                          {{"name", "B"}, {"channels", 2}},
                          {{"name", "F"}, {"type", "TT_BasicFolder"}},
                          {{"name", "C"}, {"parent", "F"}}}},
                        {"selection", {{"in", 0}, {"out", 100}}}};
        standin_->control({{"action", "load_scenario"}, {"scenario", {{"session", session}}}});
        // Clearing comes after the load, and the limits are emptied with the log, so that entry i
        // of one belongs to entry i of the other. Without it the first row would also see the
        // connection and session calls made in SetUp.
        standin_->control({{"action", "clear_request_log"}});
        limits_.clear();
    }

    common::TempDir dir_{"ptsl-golden"};
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<PtslClient> client_;
    std::vector<int> limits_;
    std::vector<std::string> logged_;
};

INSTANTIATE_TEST_SUITE_P(Releases, PtslGolden, ::testing::Values("2025.06", "2025.10"),
                         [](const auto& release) {
                             // Test name suffixes may hold only letters, digits and underscores,
                             // so the dot at index 4 is replaced: "2025.06" becomes
                             // Release2025_06. The index relies on a four-digit year.
                             std::string name = release.param;
                             name[4] = '_';
                             return "Release" + name;
                         });

// One call and the requests it must produce. The run function may check the reply as well; the
// expected function is evaluated after it and returns the requests in the order they must arrive,
// since some methods send more than one.
struct Row {
    const char* name;
    std::function<void(PtslClient&)> run;
    std::function<std::vector<Sent>(const PtslGolden&)> expected;
};

// Shorthand for a method that sends a single request; the defaults suit a command without a body
// and with the usual 30 second limit.
std::vector<Sent> one(std::string command, std::string body = "", int limit = 30) {
    return {{std::move(command), std::move(body), limit}};
}

TEST_P(PtslGolden, EveryCommandSendsItsExactFrame) {
    // Dumping the path as JSON adds the quotes and escapes any backslashes, so the result can be
    // pasted into a body as a finished string value.
    const std::string dir = json(dir_.path().string()).dump();
    const std::string ptx = json((dir_.path() / "Test" / "Test.ptx").string()).dump();
    // A fragment, not an object: it ends in a comma because the create_from_template key follows
    // it in both kinds of session request.
    const std::string sessionCommon =
        R"("file_type":"FT_WAVE","sample_rate":"SR_48000","bit_depth":"Bit24",)"
        R"("input_output_settings":"IO_Last","is_interleaved":true,"is_cloud_project":false,)";
    // The position travels as text, "1000", although the client's methods take it as a number.
    // Both spot commands share this object but put it under different keys, location_data and
    // dst_location_data.
    const std::string spotAt1000 = R"({"location_type":"SLType_Start","location":)"
                                   R"({"time_type":"TLType_Samples","location":"1000"}})";
    const std::string selectA =
        R"({"track_names":["A"],"selection_mode":"SM_Replace","pagination_request":)" + pagination +
        "}";
    const std::string selectNone =
        R"({"track_names":[],"selection_mode":"SM_Replace","pagination_request":)" + pagination +
        "}";
    // The body is closed by the last brace, after the one that ends the pagination object. The
    // createNewTrackAbove row depends on that when it adds keys to the end.
    auto newTrack = [](const char* name, const char* format) {
        return std::string(R"({"number_of_tracks":1,"track_name":")") + name +
               R"(","track_format":")" + format +
               R"(","track_type":"TT_Audio","track_timebase":"TTB_Samples","pagination_request":)" +
               pagination + "}";
    };
    // Both rolls span the range; only the play start and the pre-roll flag vary.
    auto timelineSelection = [](const char* play, const char* in, const char* out,
                                const char* preRoll) {
        return std::string(R"({"play_start_marker_time":")") + play + R"(","in_time":")" + in +
               R"(","out_time":")" + out + R"(","pre_roll_start_time":")" + in +
               R"(","post_roll_stop_time":")" + out + R"(","pre_roll_enabled":")" + preRoll +
               R"(","post_roll_enabled":"TB_False","location_type":"TLType_Samples"})";
    };
    // Unlike an audio track, a folder is sent without a format, a timebase or a pagination
    // request, and its name is two question marks. The position is given relative to the named
    // track.
    auto basicFolder = [](const char* position, const char* track) {
        return std::string(
                   R"({"number_of_tracks":1,"track_name":"??","track_type":"TT_BasicFolder",)") +
               R"("insertion_point_position":")" + position +
               R"(","insertion_point_track_name":")" + track + R"("})";
    };

    const std::vector<Row> rows = {
        {"hostReadyCheck", [](PtslClient& c) { EXPECT_TRUE(test::wait(c.hostReadyCheck())); },
         [](auto&) { return one("HostReadyCheck"); }},
        {"getSessionInfo",
         [](PtslClient& c) {
             // Four separate questions are merged into one object. The size check shows that
             // nothing besides the four answers gets in, and the first key shows that the order of
             // asking is kept.
             const OrderedJson info = test::wait(c.getSessionInfo());
             EXPECT_EQ(info["session_name"], "Test");
             EXPECT_EQ(info.begin().key(), "session_name");
             EXPECT_EQ(info.size(), 4u);
         },
         [](auto&) {
             return std::vector<Sent>{{"GetSessionName", "", 30},
                                      {"GetSessionPath", "", 30},
                                      {"GetSessionSampleRate", "", 30},
                                      {"GetSessionBitDepth", "", 30}};
         }},
        {"getSessionTimeCodeRate",
         [](PtslClient& c) { EXPECT_EQ(test::wait(c.getSessionTimeCodeRate()), "STCR_Fps25"); },
         [](auto&) { return one("GetSessionTimeCodeRate"); }},
        {"getSessionAsText",
         [](PtslClient& c) {
             EXPECT_NE(test::wait(c.getSessionAsText()).find("TRACK NAME:\tA"), std::string::npos);
         },
         [](auto&) {
             // The one command here with a 60 second limit, between the usual 30 and the 120 of
             // the clip list and of opening or creating a session.
             return one(
                 "ExportSessionInfoAsText",
                 R"({"include_file_list":true,"include_clip_list":true,"include_markers":false,)"
                 R"("include_plugin_list":false,"include_track_edls":true,"show_sub_frames":true,)"
                 R"("include_user_timestamps":true,"track_list_type":"AllTracks",)"
                 R"("fade_handling_type":"ShowCrossfades","track_offset_options":"Samples",)"
                 R"("location_type":"TLType_Samples","text_as_file_format":"UTF8",)"
                 R"("output_type":"ESI_String"})",
                 60);
         }},
        {"getAllTracks",
         [](PtslClient& c) { EXPECT_EQ(test::wait(c.getAllTracks())["track_list"].size(), 4u); },
         [](auto&) {
             return one("GetTrackList",
                        R"({"track_filter_list":[{"filter":"All","is_inverted":false}],)"
                        R"("is_filter_list_additive":true,"pagination_request":)" +
                            firstPage + "}");
         }},
        {"getClipList",
         [](PtslClient& c) {
             const auto clips = test::wait(c.getClipList());
             // Inside a lambda ASSERT leaves only the lambda, so the indexing below is skipped on
             // a wrong size while the row's requests are still compared.
             ASSERT_EQ(clips.size(), 2u);
             EXPECT_EQ(clips[0]["clip_full_name"], "a1");
         },
         [](auto&) {
             return one("CId_GetClipList", R"({"pagination_request":)" + firstPage + "}", 120);
         }},
        {"getTimelineSelection",
         [](PtslClient& c) { EXPECT_EQ(test::wait(c.getTimelineSelection())["in_time"], "0"); },
         [](auto&) {
             return one("GetTimelineSelection", R"({"location_type":"TLType_Samples"})");
         }},
        {"selectTrack",
         [](PtslClient& c) {
             // The reply numbers tracks from 1, so the first entry of the list has index 1.
             EXPECT_EQ(test::wait(c.selectTrack("A"))["track_list"][0]["index"], 1);
         },
         [selectA](auto&) { return one("SelectTracksByName", selectA); }},
        {"selectTracks of none", [](PtslClient& c) { test::wait(c.selectTracks({})); },
         [selectNone](auto&) { return one("SelectTracksByName", selectNone); }},
        {"selectTracks of two",
         [](PtslClient& c) {
             test::wait(c.selectTracks({"A", "B"}));
         },
         [](auto&) {
             return one(
                 "SelectTracksByName",
                 R"({"track_names":["A","B"],"selection_mode":"SM_Replace","pagination_request":)" +
                     pagination + "}");
         }},
        {"selectAllClipsOnTrack selects the track first",
         [](PtslClient& c) { test::wait(c.selectAllClipsOnTrack("A")); },
         [selectA](auto&) {
             // The order is part of the expectation: the track must be selected before its clips
             // are, and both requests must name the same track.
             return std::vector<Sent>{{"SelectTracksByName", selectA, 30},
                                      {"SelectAllClipsOnTrack", R"({"track_name":"A"})", 30}};
         }},
        {"setTimelinetoSelection, the whole timeline",
         [](PtslClient& c) {
             // A named object is needed because the method rewrites the roll flags in the object
             // it is given. The end of the whole timeline is 2147483647, the largest signed 32-bit
             // value.
             OrderedJson s = fullTimelineSelection();
             test::wait(c.setTimelinetoSelection(s));
         },
         [timelineSelection](auto&) {
             return one("SetTimelineSelection",
                        timelineSelection("0", "0", "2147483647", "TB_False"));
         }},
        {"setTimelinetoSelection, the replay's range",
         [](PtslClient& c) {
             OrderedJson s = rangeSelection(48000, 96000);
             test::wait(c.setTimelinetoSelection(s));
         },
         [timelineSelection](auto&) {
             // Here the play start follows the in point, 48000, whereas the range move further
             // down sends a play start of 0 with an in point of 10.
             return one("SetTimelineSelection",
                        timelineSelection("48000", "48000", "96000", "TB_False"));
         }},
        {"setTimelinetoSelection, a range move with the roll flags rewritten",
         [](PtslClient& c) {
             OrderedJson s = rangeMoveSelection(10, 20);
             // The two flags are set differently on purpose of the check: the boolean true is sent
             // as TB_True, while the text TB_True is not a boolean and is sent as TB_False.
             s["pre_roll_enabled"] = true;
             s["post_roll_enabled"] = "TB_True";
             test::wait(c.setTimelinetoSelection(s));
             EXPECT_EQ(s["pre_roll_enabled"], "TB_True"); // the caller's object changed
             EXPECT_EQ(s["post_roll_enabled"], "TB_False");
         },
         [timelineSelection](auto&) {
             return one("SetTimelineSelection", timelineSelection("0", "10", "20", "TB_True"));
         }},
        {"cut and paste",
         [](PtslClient& c) {
             test::wait(c.cut());
             test::wait(c.paste());
         },
         [](auto&) {
             return std::vector<Sent>{{"Cut", "", 30}, {"Paste", "", 30}};
         }},
        {"spotPost", [](PtslClient& c) { test::wait(c.spotPost(1000)); },
         [spotAt1000](auto&) { return one("Spot", R"({"location_data":)" + spotAt1000 + "}"); }},
        {"spotClipById", [](PtslClient& c) { test::wait(c.spotClipById("2", "B", 1000)); },
         [spotAt1000](auto&) {
             // The clip id is sent as text inside a list, even for a single clip, and the
             // destination track goes by name.
             return one("CId_SpotClipsByID", R"({"src_clips":["2"],"dst_track_name":"B",)"
                                             R"("dst_location_data":)" +
                                                 spotAt1000 + "}");
         }},
        {"createNewTrack mono", [](PtslClient& c) { test::wait(c.createNewTrack("M", 1)); },
         [newTrack](auto&) { return one("CreateNewTracks", newTrack("M", "TF_Mono")); }},
        {"createNewTrack stereo", [](PtslClient& c) { test::wait(c.createNewTrack("S", 2)); },
         [newTrack](auto&) { return one("CreateNewTracks", newTrack("S", "TF_Stereo")); }},
        {"createNewTrack of no channels",
         [](PtslClient& c) { test::wait(c.createNewTrack("Z", 0)); },
         [newTrack](auto&) { return one("CreateNewTracks", newTrack("Z", "TF_Stereo")); }},
        {"createNewTrack of six channels",
         [](PtslClient& c) { test::wait(c.createNewTrack("Six", 6)); },
         [newTrack](auto&) { return one("CreateNewTracks", newTrack("Six", "TF_Stereo")); }},
        {"createNewTrackAbove",
         [](PtslClient& c) { test::wait(c.createNewTrackAbove("N", 1, "B")); },
         [newTrack](auto&) {
             std::string body = newTrack("N", "TF_Mono");
             // Dropping the closing brace reopens the object so the insertion keys can follow. The
             // text then ends in "offset":0} and the appended part brings the final brace back.
             // Only a channel count of 1 gives TF_Mono; the rows for 0, 2 and 6 all expect
             // TF_Stereo.
             body.pop_back();
             return one(
                 "CreateNewTracks",
                 body +
                     R"(,"insertion_point_position":"TIPoint_Before","insertion_point_track_name":"B"})");
         }},
        {"createNewBasicFolder after",
         [](PtslClient& c) { test::wait(c.createNewBasicFolder("B", false)); },
         [basicFolder](auto&) {
             // The flag chooses the side: false puts the folder after the named track, and true,
             // in the next row, before it.
             return one("CreateNewTracks", basicFolder("TIPoint_After", "B"));
         }},
        {"createNewBasicFolder before",
         [](PtslClient& c) { test::wait(c.createNewBasicFolder("A", true)); },
         [basicFolder](auto&) {
             return one("CreateNewTracks", basicFolder("TIPoint_Before", "A"));
         }},
        {"createNewBackupFolder clears the selection first",
         [](PtslClient& c) { test::wait(c.createNewBackupFolder()); },
         [selectNone](auto&) {
             // An empty selection is sent first, and the folder request then carries no insertion
             // point. The raw string needs the x delimiter because the folder name ends in a
             // parenthesis followed by a quote, which would close a plain raw string early.
             return std::vector<Sent>{
                 {"SelectTracksByName", selectNone, 30},
                 {"CreateNewTracks",
                  R"x({"number_of_tracks":1,"track_name":"Original AAF (Tarvo Backup)","track_type":"TT_BasicFolder"})x",
                  30}};
         }},
        {"renameTargetTrack",
         [](PtslClient& c) { EXPECT_TRUE(test::wait(c.renameTargetTrack("A", "Dialog \"1\""))); },
         [](auto&) {
             // Quotes in a track name must arrive escaped. In a raw string the backslash is kept
             // as written, so this is the text on the wire.
             return one("RenameTargetTrack", R"({"current_name":"A","new_name":"Dialog \"1\""})");
         }},
        {"createMemoryLocationAt",
         [](PtslClient& c) { test::wait(c.createMemoryLocationAt("AAF 1", "01:00:00:00")); },
         [](auto&) {
             return one(
                 "CreateMemoryLocation",
                 R"({"name":"AAF 1","start_time":"01:00:00:00","time_properties":"TProperties_Marker",)"
                 R"("general_properties":{"zoom_settings":true,"pre_post_roll_times":true,)"
                 R"("track_visibility":false,"track_heights":true,"group_enables":false,)"
                 R"("window_configuration":true,"window_configuration_index":1,)"
                 R"("venue_snapshot_index":0},"comments":"","color_index":1,)"
                 R"("location":"MarkerLocation_MainRuler","track_name":""})");
         }},
        {"openSession",
         [this](PtslClient& c) {
             test::wait(c.openSession((dir_.path() / "Test" / "Test.ptx").string()));
         },
         [ptx](auto&) {
             // The behavior options are sent as an empty object, not left out.
             return one("OpenSession", R"({"session_path":)" + ptx + R"(,"behavior_options":{}})",
                        120);
         }},
        {"createSession",
         [this](PtslClient& c) { test::wait(c.createSession("Golden", dir_.path().string())); },
         [dir, sessionCommon](auto&) {
             return one("CreateSession",
                        R"({"session_name":"Golden","session_location":)" + dir + "," +
                            sessionCommon + R"("create_from_template":false})",
                        120);
         }},
        {"createSessionFromTemplate",
         [this](PtslClient& c) {
             test::wait(
                 c.createSessionFromTemplate("FromFilm", "Film", "Tarvo", dir_.path().string()));
         },
         [dir, sessionCommon](auto&) {
             // Differs from a plain session in three places: create_from_template is true, and the
             // group and template name follow it. The group comes before the name in the body but
             // after it in the method's arguments.
             return one("CreateSession",
                        R"({"session_name":"FromFilm","session_location":)" + dir + "," +
                            sessionCommon +
                            R"("create_from_template":true,"template_group":"Tarvo",)"
                            R"("template_name":"Film"})",
                        120);
         }},
        {"closeSession", [](PtslClient& c) { test::wait(c.closeSession()); },
         [](auto&) { return one("CloseSession", R"({"save_on_close":true})"); }},
    };

    // Read once before the loop, so every row must send the id from the first registration; a
    // method that registered again would be caught.
    const std::string sessionId = *client_->sessionId();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reloading for each row keeps the rows independent: one that cuts clips, renames a track
        // or closes the session cannot change what the next one finds.
        loadScenario();
        // A failed call is reported without ending the test, so the requests it did send are still
        // compared and the later rows still run.
        try {
            row.run(*client_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the call failed: " << e.what();
        }
        const std::vector<Sent> expected = row.expected(*this);
        const json log = standin_->control({{"action", "request_log"}})["requests"];
        // Both counts are asserted before anything is indexed by i. A mismatch ends the whole
        // test, so rows after it are not run.
        ASSERT_EQ(log.size(), expected.size()) << log.dump();
        ASSERT_EQ(limits_.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log[i]["command"], expected[i].command);
            // The release the requests are written for: the one the stand-in plays.
            EXPECT_EQ(log[i]["version"], 2025);
            EXPECT_EQ(log[i]["version_minor"], std::string(GetParam()) == "2025.06" ? 6 : 10);
            EXPECT_EQ(log[i]["version_revision"], 0);
            EXPECT_EQ(log[i]["session_id"], sessionId);
            EXPECT_EQ(log[i]["streaming"], false);
            EXPECT_EQ(log[i]["body"].get<std::string>(), expected[i].body);
            EXPECT_EQ(limits_[i], expected[i].limit);
        }
    }
}

TEST_P(PtslGolden, RegistrationSendsTheLiteralBodyThenAsksTheRelease) {
    standin_->control({{"action", "clear_request_log"}});
    PtslClientOptions options;
    options.port = standin_->port();
    PtslClient fresh(options);
    test::wait(fresh.connect());
    ASSERT_TRUE(fresh.sessionId().has_value());
    EXPECT_NE(*fresh.sessionId(), *client_->sessionId());
    const json log = standin_->control({{"action", "request_log"}})["requests"];
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["command"], "RegisterConnection");
    EXPECT_EQ(log[0]["command_id"], 70);
    EXPECT_EQ(log[0]["version"], 5);
    EXPECT_EQ(log[0]["session_id"], "");
    // The body has a space after each colon and comma, unlike the compact bodies of the other
    // commands, and is compared in that exact form.
    EXPECT_EQ(log[0]["body"], R"({"company_name": "Tarvo", "application_name": "Mirel"})");
    // Which release answers decides the forms: asked with the header every release reads.
    EXPECT_EQ(log[1]["command"], "GetPTSLVersion");
    EXPECT_EQ(log[1]["version"], 5);
    EXPECT_EQ(log[1]["version_minor"], 0);
    EXPECT_EQ(log[1]["session_id"], *fresh.sessionId());
    EXPECT_EQ(log[1]["body"], "");
    EXPECT_EQ(fresh.release().text(), GetParam());
}

// Track and clip lists come a page at a time with an explicit limit; the client follows the
// pagination answer until it holds every entry.
TEST_P(PtslGolden, ListsAreReadPageByPage) {
    loadScenario();
    PtslClientOptions options;
    options.port = standin_->port();
    options.log = [](std::string_view) {};
    // With four tracks and a limit of 3, the first page gives three entries from offset 0 and the
    // second gives the last one from offset 3. The merged reply must hold all four and no leftover
    // pagination answer.
    options.pageLimit = 3;
    PtslClient paging(options);
    test::wait(paging.connect());
    standin_->control({{"action", "clear_request_log"}});
    const OrderedJson tracks = test::wait(paging.getAllTracks());
    ASSERT_EQ(tracks["track_list"].size(), 4u);
    EXPECT_EQ(tracks["track_list"][3]["name"], "C");
    EXPECT_FALSE(tracks.contains("pagination_response"));
    // Two clips at one a page take exactly two requests, at offsets 0 and 1: the client must stop
    // once it has them all and not ask for an empty third page.
    options.pageLimit = 1;
    PtslClient single(options);
    test::wait(single.connect());
    EXPECT_EQ(test::wait(single.getClipList()).size(), 2u);
    std::vector<std::string> pages;
    const json log = standin_->control({{"action", "request_log"}})["requests"];
    // The second client connected after the log was cleared, so its registration and version
    // requests are in it. They are skipped because they carry no pagination, and the empty version
    // body would not parse as JSON.
    for (const auto& r : log)
        if (r["command"] != "RegisterConnection" && r["command"] != "GetPTSLVersion")
            pages.push_back(r["command"].get<std::string>() + " " +
                            json::parse(r["body"].get<std::string>())["pagination_request"].dump());
    EXPECT_EQ(pages, (std::vector<std::string>{R"(GetTrackList {"limit":3,"offset":0})",
                                               R"(GetTrackList {"limit":3,"offset":3})",
                                               R"(CId_GetClipList {"limit":1,"offset":0})",
                                               R"(CId_GetClipList {"limit":1,"offset":1})"}));
}

TEST_P(PtslGolden, MethodsThatLogSayWhatTheySentAndGot) {
    loadScenario();
    logged_.clear();
    test::wait(client_->selectAllClipsOnTrack("A"));
    test::wait(client_->closeSession());
    ASSERT_GE(logged_.size(), 3u);
    EXPECT_EQ(logged_[0], "selecting all clips on track A");
    // A search with rfind from position 0 can match only at the start, so this checks the prefix
    // and leaves the reply's text open. The last line is taken from the back, as the number of
    // lines in between is not fixed.
    EXPECT_EQ(logged_[1].rfind("response: ", 0), 0u);
    EXPECT_EQ(logged_.back().rfind("close response: ", 0), 0u);
}

} // namespace
} // namespace mirelo
