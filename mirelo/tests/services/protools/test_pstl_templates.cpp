// Session templates against the Pro Tools stand-in (in this process, on a free port): matching
// imported tracks onto duplicates of template tracks, and making template files into cached
// sessions. Each test has its own HOME and data folder.

#include "common/build_paths.hpp"
#include "services/protools/pstl_service.h"

#include <QCoroTask>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pstl_standin_test.h"

namespace mirelo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Routing = std::vector<std::pair<std::string, std::string>>;

// A clip is written once for each channel, with the same name and range. A stereo track with clip
// s at 60-90 therefore has two entries, on channel 1 and channel 2.
json audio(const std::string& name, int channels = 1,
           std::vector<std::tuple<std::string, int, int>> clips = {}, std::string parent = {}) {
    json list = json::array();
    for (const auto& [clip, start, end] : clips)
        for (int c = 1; c <= channels; ++c)
            list.push_back({{"name", clip}, {"channel", c}, {"start", start}, {"end", end}});
    json t = {{"name", name}, {"type", "TT_Audio"}, {"channels", channels}, {"clips", list}};
    // The key is written only for a track inside a folder; a track at the top level goes without
    // it.
    if (!parent.empty())
        t["parent"] = parent;
    return t;
}

json folder(const std::string& name, std::string parent = {}) {
    json t = {{"name", name}, {"type", "TT_BasicFolder"}, {"clips", json::array()}};
    if (!parent.empty())
        t["parent"] = parent;
    return t;
}

class PstlTemplateTest : public test::PstlStandinTest {
protected:
    std::string savedHome, savedXdg;
    // The flags tell a variable that was not set from one that was set to nothing. TearDown needs
    // the difference to choose between unsetenv and setenv.
    bool hadHome = false, hadXdg = false;

    void SetUp() override {
        importLimit = std::chrono::milliseconds(60000);
        PstlStandinTest::SetUp();
        // The value is copied into a string at once, because the pointer from getenv may become
        // invalid when setenv changes the variable further down.
        if (const char* h = std::getenv("HOME"))
            hadHome = true, savedHome = h;
        if (const char* x = std::getenv("XDG_DATA_HOME"))
            hadXdg = true, savedXdg = x;
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    }
    // The environment belongs to the whole process, so tests that run later would otherwise work
    // in this test's folder. It also repairs HOME after the test that unsets it.
    void TearDown() override {
        if (hadHome)
            ::setenv("HOME", savedHome.c_str(), 1);
        else
            ::unsetenv("HOME");
        if (hadXdg)
            ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // "name@start" of every channel-1 clip on the track, sorted.
    std::vector<std::string> channelOneClips(const std::string& name) {
        std::vector<std::string> out;
        const json clips = track(name)["clips"];
        for (const auto& c : clips)
            if (c["channel"] == 1)
                out.push_back(c["name"].get<std::string>() + "@" +
                              std::to_string(c["start"].get<std::int64_t>()));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The log grows until it is cleared. A test that counts commands has to send clear_request_log
    // right before the call it wants to measure.
    std::vector<std::string> commandsSent() {
        std::vector<std::string> out;
        const json requests = control({{"action", "request_log"}})["requests"];
        for (const auto& r : requests)
            out.push_back(r["command"]);
        return out;
    }
    int countOf(const std::string& command) {
        const auto sent = commandsSent();
        return static_cast<int>(std::count(sent.begin(), sent.end(), command));
    }
    // This follows from XDG_DATA_HOME, and the templates folder below follows from HOME. Both
    // paths are right only while the values from SetUp are in force.
    std::string supportFolder() const { return (dir_.path() / "data" / "mirelo").string(); }
    std::string templatesDir() const {
        return (dir_.path() / "Documents" / "Pro Tools" / "Session Templates").string();
    }
    // A template file (a stand-in session) with the given tracks.
    std::string writeTemplate(const std::string& name, json trackList) {
        const fs::path folderPath = dir_.path() / "chosen";
        fs::create_directories(folderPath);
        const fs::path path = folderPath / (name + ".ptxt");
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is returned. A second call with the same name replaces the
        // file.
        std::ofstream(path) << json{{"name", name}, {"tracks", trackList}}.dump();
        return path.string();
    }
};

// ---------------------------------------------------------------------------------------------
// Template matching

TEST_F(PstlTemplateTest, TwoIncomingTracksBecomeTwoDuplicatesOfOneTemplateTrack) {
    load({{"tracks", json::array({audio("DX Tmpl"), audio("Imp A", 1, {{"a", 100, 200}}),
                                  audio("Imp B", 1, {{"b", 300, 400}})})}});
    // A pair reads incoming track, then template track. "Other" has no template, so it is passed
    // over, and it does not matter that the session has no such track.
    test::wait(pstl->applyTemplateMatching(
        Routing{{"Imp A", "DX Tmpl"}, {"Imp B", "DX Tmpl"}, {"Other", ""}}));
    // Three names are left because each incoming track was emptied and deleted, and its duplicate
    // then took over its name. The template track itself stays and remains empty.
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"DX Tmpl", "Imp A", "Imp B"})) << allLines();
    EXPECT_EQ(channelOneClips("Imp A"), (std::vector<std::string>{"a@100"}));
    EXPECT_EQ(channelOneClips("Imp B"), (std::vector<std::string>{"b@300"}));
    EXPECT_TRUE(logged("\u2713 Template match applied: \"Imp B\" \u2190 \"DX Tmpl\""));
    // One duplication of count 2.
    const auto actions = control({{"action", "ui_log"}})["actions"];
    int duplicates = 0;
    for (const auto& a : actions)
        if (a["name"] == "duplicateTrack") {
            // The first argument of the action is the number of copies. Two actions with a count
            // of 1 would give the same tracks, so the session alone could not show that the routes
            // were grouped by template.
            ++duplicates;
            EXPECT_EQ(a["args"][0], 2);
        }
    EXPECT_EQ(duplicates, 1);
}

TEST_F(PstlTemplateTest, AFolderTemplateDuplicatesItsFirstAudioMemberInsideIt) {
    load({{"tracks",
           json::array({folder("FX"), folder("Inner", "FX"), audio("FX Bed", 1, {}, "Inner"),
                        audio("Imp", 1, {{"x", 10, 20}})})}});
    // The template name is a folder whose only direct member is another folder. The search has to
    // go down through "Inner" to reach an audio track it can duplicate.
    test::wait(pstl->applyTemplateMatching(Routing{{"Imp", "FX"}}));
    EXPECT_TRUE(logged("is a folder \u2014 duplicating member \"FX Bed\"")) << allLines();
    // The duplicate stays in the folder of the track it was made from, which is "Inner" and not
    // the "FX" named in the route.
    EXPECT_EQ(track("Imp")["parent"], "Inner");
    EXPECT_EQ(channelOneClips("Imp"), (std::vector<std::string>{"x@10"}));
}

TEST_F(PstlTemplateTest, AMonoIncomingTrackConvertsItsStereoDuplicateInOnePass) {
    load({{"tracks", json::array({audio("St Tmpl", 2), audio("Mono", 1, {{"m", 0, 50}}),
                                  audio("Stereo", 2, {{"s", 60, 90}})})}});
    // Both duplicates are stereo at first, like their template. Only the one meant for "Mono" is
    // converted, before it receives its clip, which is why the log speaks of 1 duplicate and
    // "Stereo" keeps two channels.
    test::wait(pstl->applyTemplateMatching(Routing{{"Mono", "St Tmpl"}, {"Stereo", "St Tmpl"}}));
    EXPECT_TRUE(logged("  [template] Converting 1 duplicate(s) to mono in one pass")) << allLines();
    EXPECT_EQ(track("Mono")["channels"], 1);
    EXPECT_EQ(track("Stereo")["channels"], 2);
    EXPECT_EQ(channelOneClips("Mono"), (std::vector<std::string>{"m@0"}));
    EXPECT_EQ(channelOneClips("Stereo"), (std::vector<std::string>{"s@60"}));
}

// The steps run in a fixed order: duplicate, cut and paste the clips, delete the emptied track,
// rename the duplicate. Each case stops the sequence at another point, and the track names show
// how far it got.
TEST_F(PstlTemplateTest, SkippedGroupsAndRefusedStepsLeaveEveryClipOnATrack) {
    struct Case {
        const char* what;
        std::string command; // a user-interface action or PTSL command that misbehaves
        json misbehaviour;
        Routing routing;
        std::vector<std::string> names;
        std::string line;
    };
    // Equal names can hide different results. After the refused delete the clip is on "Tmpl.dup1"
    // and "Imp" is empty, so the duplicate cannot take that name yet. After the failed paste the
    // fault is used up, and the clip goes back to "Imp". For "Ghost" the duplicate exists before
    // the missing track is noticed. When the rename is refused, "Imp" is already deleted and the
    // clip stays on the duplicate.
    const std::vector<Case> cases{
        {"template not in session",
         "",
         {},
         {{"Imp", "Nope"}},
         {"Tmpl", "Imp"},
         "Template \"Nope\" not found in session, skipping"},
        {"delete refused twice",
         "deleteTrack",
         {{"refuse", true}},
         {{"Imp", "Tmpl"}},
         {"Tmpl", "Tmpl.dup1", "Imp"},
         "\u2717 Could not delete emptied \"Imp\" \u2014 the clips are safe on \"Tmpl.dup1\""},
        {"paste refused after the cut",
         "Paste",
         {{"error", {{"type", "PT_UnknownError"}, {"message", "no"}}}, {"times", 1}},
         {{"Imp", "Tmpl"}},
         {"Tmpl", "Tmpl.dup1", "Imp"},
         "\u2717 Failed to apply template match for \"Imp\": "},
        {"incoming track not in the session",
         "",
         {},
         {{"Ghost", "Tmpl"}},
         {"Tmpl", "Tmpl.dup1", "Imp"},
         "\u2717 Failed to apply template match for \"Ghost\": "},
        {"rename refused",
         "RenameTargetTrack",
         {{"refuse", true}},
         {{"Imp", "Tmpl"}},
         {"Tmpl", "Tmpl.dup1"},
         "\u2717 Pro Tools refused to rename \"Tmpl.dup1\" to \"Imp\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logLines.clear();
        // Some of the faults have no limit on their uses, so they are cleared before the next
        // session is loaded and the next case begins.
        control({{"action", "clear_faults"}});
        load({{"tracks", json::array({audio("Tmpl"), audio("Imp", 1, {{"k", 5, 9}})})}});
        if (!c.command.empty())
            fault(c.command, c.misbehaviour);
        test::wait(pstl->applyTemplateMatching(c.routing));
        EXPECT_EQ(trackNames(), c.names) << allLines();
        EXPECT_TRUE(logged(c.line)) << allLines();
        EXPECT_FALSE(logged("Template match applied")) << allLines();
        // The clip is on exactly one track.
        int holders = 0;
        // Each track adds 1 if its list is exactly one k at 5. A clip pasted twice on the same
        // track would give a longer list and not be counted, so the total of 1 rules out lost
        // clips as well as doubled ones.
        for (const auto& name : trackNames())
            holders += channelOneClips(name) == std::vector<std::string>{"k@5"};
        EXPECT_EQ(holders, 1) << allLines();
    }
}

TEST_F(PstlTemplateTest, TenUnreadableTrackListsRaise) {
    load({{"tracks", json::array({audio("Tmpl"), audio("Imp")})}});
    // The fault has no limit, so every reading of the track list fails. After each of the first
    // nine attempts the service waits and tries again; the tenth raises, which is why there is no
    // retry line for attempt 10.
    fault("GetTrackList", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}});
    EXPECT_NE(test::failureOf(pstl->applyTemplateMatching(Routing{{"Imp", "Tmpl"}})), "");
    EXPECT_TRUE(logged("[Template] PT busy, retrying in 2s (attempt 9/10)...")) << allLines();
    EXPECT_FALSE(logged("attempt 10/10"));
}

TEST_F(PstlTemplateTest, AllRoutesEmptyMakeNoConnection) {
    // The connection is dropped first so that the call would have to open a new one. An empty log
    // then shows that routes without a template are filtered out before anything is sent.
    test::wait(pstl->resetConnection());
    control({{"action", "clear_request_log"}});
    test::wait(pstl->applyTemplateMatching(Routing{{"A", ""}, {"B", ""}}));
    EXPECT_TRUE(commandsSent().empty());
}

// ---------------------------------------------------------------------------------------------
// Template materialisation: the pure pieces

TEST(TemplatePieces, ClassifyAndNames) {
    // The extension is compared without regard to case, and it needs its dot: a file that is
    // merely called "ptxt" has no extension and falls to the other kind.
    EXPECT_EQ(PstlService::classifyTemplate("/a/b.PTXT"), TemplateKind::ptxt);
    EXPECT_EQ(PstlService::classifyTemplate("/a/b.ptx"), TemplateKind::ptx);
    EXPECT_EQ(PstlService::classifyTemplate("/a/ptxt"), TemplateKind::ptx);
    EXPECT_EQ(templateKindText(TemplateKind::ptxt), "TemplateKind.ptxt");

    // Only the last extension goes, so "Mix.v2.ptxt" keeps ".v2". A leading dot belongs to the
    // name, a dot in a folder name is not an extension, and a path that ends in a slash has an
    // empty base name.
    const std::vector<std::pair<std::string, std::string>> basenames{{"/x/y/Mix.v2.ptxt", "Mix.v2"},
                                                                     {"Mix", "Mix"},
                                                                     {"/x/.hidden", ".hidden"},
                                                                     {"/x/y/", ""},
                                                                     {"/x.d/file", "file"}};
    for (const auto& [path, want] : basenames)
        EXPECT_EQ(PstlService::basenameNoExt(path), want) << path;

    EXPECT_EQ(PstlService::targetPtxPathFor("/s/", "N"), "/s/tarvo_templates/N/N.ptx");
    // A support folder given with or without its final slash has to yield the same path, because
    // the cache is looked up by it.
    EXPECT_EQ(PstlService::targetPtxPathFor("/s", "N"), "/s/tarvo_templates/N/N.ptx");

    PstlService pstl;
    const std::string a = pstl.mockFolderName(), b = pstl.mockFolderName();
    for (const auto& name : {a, b}) {
        // The length is the 7 characters of "_tarvo_" plus 8 hexadecimal digits. The search below
        // starts at position 7 for that reason, and it also rejects capital letters.
        ASSERT_EQ(name.size(), 15u) << name;
        EXPECT_TRUE(name.starts_with("_tarvo_"));
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 7), std::string::npos) << name;
    }
}

TEST(TemplatePieces, SessionMatchesAtFolderBoundariesOnly) {
    struct Case {
        std::string openName, openPath, name, path;
        bool match;
    };
    // Two paths match when the shorter one is the end of the longer one and begins there at a
    // folder boundary. "/x/mix.ptx" fits "/Volumes/HD/x/mix.ptx", but "mix.ptx" does not fit
    // "/x/remix.ptx", where it starts in the middle of a name. Either side may be the shorter one.
    // Equal names are enough even if the paths disagree, and an empty name or path matches
    // nothing.
    const std::vector<Case> cases{
        {"", "/x/mix.ptx", "", "/x/mix.ptx", true},
        {"", "/Volumes/HD/x/mix.ptx", "", "/x/mix.ptx", true},
        {"", "x/mix.ptx", "", "/y/x/mix.ptx", true},
        {"", "/x/remix.ptx", "", "mix.ptx", false},
        {"", "mix.ptx", "", "/x/remix.ptx", false},
        {"mix", "/x/remix.ptx", "mix", "/y/mix.ptx", true},
        {"", "", "", "", false},
        {"", "/a.ptx", "", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PstlService::sessionMatches(c.openName, c.openPath, c.name, c.path), c.match)
            << c.openPath << " vs " << c.path;
}

TEST(TemplatePieces, CacheIsUsedWhenNotOlderThanTheTemplate) {
    common::TempDir dir{"template-cache"};
    const std::string tmpl = (dir.path() / "t.ptxt").string(),
                      target = (dir.path() / "t.ptx").string();
    EXPECT_FALSE(PstlService::shouldUseCache(tmpl, target));
    std::ofstream(tmpl) << "{}";
    EXPECT_FALSE(PstlService::shouldUseCache(tmpl, target));
    std::ofstream(target) << "{}";
    // The time is taken from the template file and not from the clock, so that the tie set on the
    // next line is exact.
    const auto now = fs::last_write_time(tmpl);
    fs::last_write_time(target, now); // a tie counts as fresh
    EXPECT_TRUE(PstlService::shouldUseCache(tmpl, target));
    fs::last_write_time(target, now - std::chrono::seconds(1));
    EXPECT_FALSE(PstlService::shouldUseCache(tmpl, target));
    // A cached session alone is not enough: without the template there is no time to compare it
    // with, and the answer is no.
    fs::remove(tmpl);
    EXPECT_FALSE(PstlService::shouldUseCache(tmpl, target));
}

// ---------------------------------------------------------------------------------------------
// Template materialisation on the stand-in

TEST_F(PstlTemplateTest, AFirstCallCreatesTheSessionAndASecondUsesTheCache) {
    load({{"tracks", json::array({audio("Work")})}});
    // The path of the open session is noted because making a template closes it. The service has
    // to open it again on its own, and the checks below compare with this value.
    const std::string previous = state()["session"]["file"];
    const std::string tmpl = writeTemplate("Score", json::array({audio("DX"), audio("MX", 2)}));
    const std::string target = supportFolder() + "/tarvo_templates/Score/Score.ptx";

    control({{"action", "clear_request_log"}});
    const auto first = test::wait(pstl->materializeTemplate(tmpl));
    EXPECT_EQ(first.ptxPath, target) << allLines();
    // An assertion guards the optional, since the lines below read through it.
    ASSERT_TRUE(first.trackNames.has_value());
    ASSERT_EQ(first.trackNames->size(), 2u);
    EXPECT_EQ((*first.trackNames)[1].name, "MX");
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(countOf("CreateSession"), 1);
    // The group folder is gone and the previous session is open again.
    EXPECT_TRUE(fs::is_empty(templatesDir())) << allLines();
    EXPECT_EQ(state()["session"]["file"], previous);

    // Clearing the log again makes the counts below refer to the second call alone; the
    // CreateSession of the first would otherwise be included.
    control({{"action", "clear_request_log"}});
    const auto second = test::wait(pstl->materializeTemplate(tmpl));
    EXPECT_EQ(second.ptxPath, target);
    ASSERT_TRUE(second.trackNames.has_value());
    EXPECT_EQ(second.trackNames->size(), 2u);
    EXPECT_EQ(countOf("CreateSession"), 0);
    EXPECT_GE(countOf("OpenSession"), 2); // the cached session, then the previous one
    EXPECT_TRUE(logged("[Template] using CACHED materialized ptx: " + target)) << allLines();
    EXPECT_EQ(state()["session"]["file"], previous);
}

TEST_F(PstlTemplateTest, AnEditedTemplateIsMadeAgainBesideTheOutdatedSession) {
    const std::string tmpl = writeTemplate("Score", json::array({audio("DX")}));
    test::wait(pstl->materializeTemplate(tmpl));
    const fs::path target = supportFolder() + "/tarvo_templates/Score/Score.ptx";
    std::ofstream(tmpl)
        << json{{"name", "Score"}, {"tracks", json::array({audio("DX"), audio("FX")})}}.dump();
    // The time is set by hand because both files were written within moments of each other. With
    // equal times the cached session would count as fresh and the edit would go unnoticed.
    fs::last_write_time(tmpl, fs::last_write_time(target) + std::chrono::seconds(5));

    control({{"action", "clear_request_log"}});
    const auto again = test::wait(pstl->materializeTemplate(tmpl));
    EXPECT_EQ(countOf("CreateSession"), 1) << allLines();
    ASSERT_TRUE(again.trackNames.has_value());
    EXPECT_EQ(again.trackNames->size(), 2u);
    // The outdated session is still there, beside the new one.
    int sessions = 0;
    // The target ends in Score/Score.ptx, so two steps up is the folder that holds all the
    // templates. The new session gets a folder of its own there whose name also starts with
    // "Score".
    for (const auto& entry : fs::directory_iterator(target.parent_path().parent_path()))
        sessions += entry.path().filename().string().starts_with("Score");
    EXPECT_EQ(sessions, 2);
}

TEST_F(PstlTemplateTest, ASessionFileIsUsedAsItIs) {
    // The path needs no existing file, because a session file is handed back without being opened.
    // For the same reason its tracks are unknown, and trackNames has no value, which differs from
    // an empty list.
    const auto result = test::wait(pstl->materializeTemplate("/x/Mix.ptx"));
    EXPECT_EQ(result.ptxPath, "/x/Mix.ptx");
    EXPECT_FALSE(result.trackNames.has_value());
}

TEST_F(PstlTemplateTest, AFailureRemovesTheGroupFolderAndReopensThePreviousSession) {
    load({{"tracks", json::array({audio("Work")})}});
    const std::string previous = state()["session"]["file"];
    // A template without tracks fails late, when the group folder has been made and another
    // session is open. That leaves both things to be undone.
    const std::string tmpl = writeTemplate("Empty", json::array());
    const std::string failure = test::failureOf(pstl->materializeTemplate(tmpl));
    EXPECT_NE(failure.find("Template \"Empty\" reported no tracks"), std::string::npos)
        << failure << "\n"
        << allLines();
    // is_empty throws if the folder does not exist, so this also shows that only the group folder
    // was removed and the templates folder around it was kept.
    EXPECT_TRUE(fs::is_empty(templatesDir()));
    EXPECT_EQ(state()["session"]["file"], previous);
}

TEST_F(PstlTemplateTest, AMissingHomeFailsBeforeAnyChange) {
    const std::string tmpl = writeTemplate("Score", json::array({audio("DX")}));
    ::unsetenv("HOME");
    control({{"action", "clear_request_log"}});
    EXPECT_EQ(test::failureOf(pstl->materializeTemplate(tmpl)),
              "Cannot resolve HOME env var; needed for PT Session Templates dir");
    // HOME is resolved before the first request. A later failure could leave Pro Tools with the
    // user's session closed or a new one half made.
    EXPECT_TRUE(commandsSent().empty());
}

// ---------------------------------------------------------------------------------------------
// Importing a template session at the top (an AAF stands for the session file: the stand-in
// reads what it imports through weaver)

#ifndef WEAVER_PROGRAM
#define WEAVER_PROGRAM ""
#endif

// No value means that the import cannot be tried on this machine, because the weaver program is
// not configured or the fixture file is not on disk. The tests then skip themselves instead of
// failing.
std::optional<std::string> templateSessionFile() {
    const fs::path path =
        fs::path(AAF_FIXTURES_DIR) / "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf";
    if (std::string_view(WEAVER_PROGRAM).empty() || !fs::is_regular_file(path))
        return std::nullopt;
    return path.string();
}

TEST_F(PstlTemplateTest, TheTemplateLandsAboveTheFirstTrackAndThePlaceholderGoes) {
    const auto file = templateSessionFile();
    if (!file)
        GTEST_SKIP() << "no weaver or AAF fixtures";
    load({{"tracks", json::array({audio("Work A"), audio("Work B")})}});
    EXPECT_TRUE(test::wait(pstl->importTemplateSessionAtTop(*file))) << allLines();
    const auto names = trackNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "TARVOTEMPTRACK"), 0) << allLines();
    // More than two names means that the template's tracks did arrive. It is an assertion because
    // the next lines index the list.
    ASSERT_GT(names.size(), 2u);
    EXPECT_EQ(names[0], "Work A");
    EXPECT_EQ(names[1], "Work B");
    // The stand-in appends imported tracks at the end whatever is selected, so only the
    // placeholder's insertion point shows where Pro Tools puts them.
    const json requests = control({{"action", "request_log"}})["requests"];
    bool placeholderBeforeFirst = false;
    for (const auto& r : requests)
        if (r["command"] == "CreateNewTracks") {
            // The request body is searched as text. It must name both the placeholder as the track
            // to create and "Work A" as the track it goes in front of.
            const std::string body = r["body"];
            placeholderBeforeFirst = body.find("TARVOTEMPTRACK") != std::string::npos &&
                                     body.find("Work A") != std::string::npos;
        }
    EXPECT_TRUE(placeholderBeforeFirst);
    EXPECT_TRUE(logged("Creating placeholder above \"Work A\"..."));
}

TEST_F(PstlTemplateTest, APlaceholderThatStaysIsReportedAndABlankSessionNeedsNone) {
    const auto file = templateSessionFile();
    if (!file)
        GTEST_SKIP() << "no weaver or AAF fixtures";
    load({{"tracks", json::array({audio("Work")})}});
    // With the deletion refused the import itself still succeeds, so the answer stays true and the
    // leftover is only reported in the log.
    fault("deleteTrack", {{"refuse", true}});
    EXPECT_TRUE(test::wait(pstl->importTemplateSessionAtTop(*file)));
    EXPECT_TRUE(logged("\u2717 TARVOTEMPTRACK placeholder could not be deleted \u2014 remove it "
                       "manually"))
        << allLines();
    // The placeholder that stayed behind shows where it was created: at the top, above "Work".
    EXPECT_EQ(trackNames().front(), "TARVOTEMPTRACK");

    logLines.clear();
    // A session without tracks has nothing to place the template above, so no placeholder is
    // created and the step that failed above does not arise.
    load({{"tracks", json::array()}});
    EXPECT_TRUE(test::wait(pstl->importTemplateSessionAtTop(*file)));
    EXPECT_TRUE(logged("Blank session \u2014 importing template as new tracks..."));
    const auto names = trackNames();
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), "TARVOTEMPTRACK"), 0);
}

TEST_F(PstlTemplateTest, AFailedImportAnswersFalse) {
    load({{"tracks", json::array({audio("Work")})}});
    // A failed import is answered with false and a log line. The caller gets no exception, so it
    // has to look at the returned value.
    EXPECT_FALSE(test::wait(pstl->importTemplateSessionAtTop("/no/such/file.ptx")));
    EXPECT_TRUE(logged("Failed: ")) << allLines();
}

} // namespace
} // namespace mirelo
