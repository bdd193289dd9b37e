// The organise run on the open session of the Pro Tools stand-in: the recorded moves replayed,
// stereo pairs combined, tracks matched to the template's, coloured and named, with the
// application's scripts run by the osascript stand-in.

#include "common/build_paths.hpp"
#include "services/protools/organize_run.h"

#include "core/state/notifier.h"
#include "core/state/project_notifier.h"

#include <QCoroTask>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "recording_backend.h"
#include "scripted_standin_test.h"
#include "session_clips.h"
#include "session_tracks.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Names = std::vector<std::string>;
using test::audioTrack;
using test::paletteOf;

class OrganizeRunTest : public test::ScriptedStandinTest {
protected:
    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ValueNotifier<SessionData> sessionData{SessionData{}};
    ValueNotifier<std::optional<QString>> templatePath{std::nullopt};
    QStringList printed;
    ProjectNotifier project{settings, [this](const QString& l) { printed << l; }};
    testing_support::RecordingBackend backend;
    LogService events{backend, [this](const QString& l) { printed << l; }};
    bool withTemplate = true;
    int focused = 0;
    // By "<track>/<clip>": the clip's id in the project.
    std::map<std::string, ClipId> ids;

    void SetUp() override {
        ScriptedStandinTest::SetUp();
        // A session that does not answer is given up at once.
        callLimit = std::chrono::milliseconds(60000);
    }

    std::unique_ptr<OrganizeRun> makeRun() {
        OrganizeRun::Settings s;
        s.print = [this](const QString& l) { printed << l; };
        s.pause = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        s.focusApp = [this] { ++focused; };
        s.importTemplateTracks = [this] { return withTemplate; };
        s.healthRounds = 2;
        return std::make_unique<OrganizeRun>(
            OrganizeRun::Partners{*pstl, project, settings, sessionData, templatePath, events},
            std::move(s));
    }
    RunSteps organize() {
        auto run = makeRun();
        test::wait(run->run());
        return run->steps().value();
    }

    void setCategorySettings(const std::function<void(CategorySettings&)>& change,
                             NamingStyle naming = NamingStyle::uppercase) {
        ImportSettings next = settings.value();
        change(next.categorySettings);
        next.namingStyle = naming;
        settings.setValue(next);
    }

    // The project in the order of `layout` (track name, category): a track the session holds
    // with its clips (channel 1, fades left out), any other as a new empty track.
    void loadProject(const std::vector<std::pair<std::string, Category>>& layout) {
        const SessionInfo session = test::wait(pstl->getSessionInfoStructured());
        ProjectFields fields;
        for (const auto& [name, category] : layout) {
            QList<PlacedClip> placed;
            for (const auto& t : session.tracks)
                if (t.track_name == name)
                    placed = test::placeSessionClips(t, fields, ids);
            fields.tracks.append(Track(QString::fromStdString(name), category, MediaType::audio, 1,
                                       TrackOptions{.clips = placed}));
        }
        project.update(LoadResult<Project>{Project(std::move(fields)), std::nullopt});
    }
    const Track& trackNamed(const QString& name) { return test::trackNamed(project, name); }
    void move(const std::string& trackAndClip, const QString& target) {
        const QString source =
            QString::fromStdString(trackAndClip.substr(0, trackAndClip.find('/')));
        project.moveClipToTrack(ids.at(trackAndClip), trackNamed(source).id(),
                                trackNamed(target).id());
    }
    std::vector<std::string> titles(const RunSteps& steps) {
        std::vector<std::string> out;
        for (const auto& s : steps)
            out.push_back(s.title.toStdString());
        return out;
    }
    std::string printedText() const { return printed.join('\n').toStdString() + "\n" + allLines(); }
};

TEST_F(OrganizeRunTest, TheSessionTakesTheProjectsLayoutAndASecondRunMovesNothing) {
    // Clips of a second, long enough to be selected by time.
    load({{"tracks",
           json::array({audioTrack("Score Template", {}, 2),
                        audioTrack("fx", {{"door", 96000, 144000}, {"wind", 240000, 288000}}),
                        audioTrack("dlg_L", {{"a", 48000, 96000}}),
                        audioTrack("dlg_R", {{"b", 48000, 96000}}),
                        audioTrack("music", {{"song", 0, 48000}})})}});
    // Classified: music first, dialogue before effects, the door on a track of its own; the
    // template track is not the project's.
    loadProject({{"music", Category::music},
                 {"dlg_L", Category::speech},
                 {"dlg_R", Category::speech},
                 {"door fx", Category::sfx},
                 {"fx", Category::sfx}});
    move("fx/door", "door fx");
    setCategorySettings([](CategorySettings& c) {
        c.monoToStereo.set(Category::speech, true);
        c.proToolsColors.set(Category::speech, {1, 2});
        c.proToolsColors.set(Category::sfx, {3, 4});
        c.proToolsColors.set(Category::music, {5, 6});
    });
    SessionData data;
    data.trackRoutings.set("music", "Score Template");
    sessionData.setValue(data);

    const RunSteps steps = organize();
    const std::string all = printedText();
    EXPECT_EQ(titles(steps), (Names{"Applying movements", "Combining stereo", "Matching template",
                                    "Coloring tracks", "Applying names"}));
    for (const auto& s : steps)
        EXPECT_TRUE(succeeded(s)) << s.title.toStdString() << ": "
                                  << s.error.value_or("").toStdString() << "\n"
                                  << all;
    EXPECT_EQ(runCardStateOf(steps), RunCardState::completed);

    // The door is on its own track; the pair is one stereo track; music sits on a duplicate of
    // the template track; every track is named in upper case and coloured by its category.
    EXPECT_EQ(clipsOn("DOOR FX"), (Names{"1:door@96000-144000"})) << all;
    EXPECT_EQ(clipsOn("FX"), (Names{"1:wind@240000-288000"}));
    EXPECT_EQ(track("dlg")["channels"], 2);
    EXPECT_EQ(clipsOn("dlg"), (Names{"1:a@48000-96000", "2:b@48000-96000"}));
    EXPECT_TRUE(logged("\u2713 Template match applied: \"music\" \u2190 \"Score Template\""))
        << all;
    EXPECT_EQ(clipsOn("MUSIC"), (Names{"1:song@0-48000"}));
    EXPECT_EQ(track("Score Template")["clips"].size(), 0u);
    EXPECT_EQ(orderOf({"MUSIC", "dlg", "DOOR FX", "FX"}), (Names{"MUSIC", "dlg", "DOOR FX", "FX"}));
    EXPECT_EQ(paletteOf(track("dlg")), (ProToolsColor{1, 2}));
    EXPECT_EQ(paletteOf(track("DOOR FX")), (ProToolsColor{3, 4}));
    EXPECT_EQ(paletteOf(track("FX")), (ProToolsColor{3, 4}));
    EXPECT_EQ(paletteOf(track("MUSIC")), (ProToolsColor{5, 6}));
    EXPECT_TRUE(project.clipMovements().isEmpty());
    EXPECT_EQ(focused, 1);

    // The usage event of the start; no step failed.
    ASSERT_EQ(backend.bodiesOf("organize").size(), 1);
    EXPECT_EQ(backend.bodiesOf("organize")[0].dump(),
              R"({"color_style":"colorPalette","naming_style":"uppercase","stereo_enabled":true,)"
              R"("stereo_categories":["speech"],"has_template_routing":true})");
    EXPECT_TRUE(backend.bodiesOf("organize_fail").isEmpty());

    // A second run finds nothing to move and leaves the session as it is.
    const json before = tracks();
    const RunSteps again = organize();
    for (const auto& s : again)
        EXPECT_TRUE(succeeded(s)) << s.title.toStdString() << ": "
                                  << s.error.value_or("").toStdString() << "\n"
                                  << printedText();
    json after = tracks();
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i]["clips"], before[i]["clips"]) << after[i]["name"];
    EXPECT_EQ(trackNames().size(), before.size());
}

TEST_F(OrganizeRunTest, StepsFollowTheStereoSettingAndTheTemplateFlag) {
    load({{"tracks", json::array({audioTrack("fx", {{"door", 0, 48000}})})}});
    loadProject({{"fx", Category::sfx}});
    templatePath.setValue(QStringLiteral("/no/such/template.ptx"));
    const struct {
        bool stereo;
        bool withTemplate;
        Names titles;
    } cases[] = {
        {true,
         true,
         {"Applying movements", "Combining stereo", "Matching template", "Coloring tracks",
          "Applying names"}},
        {false,
         true,
         {"Applying movements", "Matching template", "Coloring tracks", "Applying names"}},
        {false,
         false,
         {"Applying movements", "Matching template", "Coloring tracks", "Applying names"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "stereo " << c.stereo << ", template " << c.withTemplate);
        setCategorySettings(
            [&](CategorySettings& s) { s.monoToStereo.set(Category::music, c.stereo); });
        withTemplate = c.withTemplate;
        printed.clear();
        logLines.clear();
        const RunSteps steps = organize();
        EXPECT_EQ(titles(steps), c.titles);
        EXPECT_TRUE(allDone(steps) && !finishedWithErrors(steps)) << printedText();
        const bool skippedLine =
            printed.contains("[Organize] Matching template skipped \u2014 toggle off");
        EXPECT_EQ(skippedLine, !c.withTemplate);
        // The template session is imported only with the flag on.
        EXPECT_EQ(logged("/no/such/template.ptx"), c.withTemplate) << printedText();
    }
}

TEST_F(OrganizeRunTest, ProToolsDownSkipsEveryStep) {
    load({{"tracks", json::array({audioTrack("fx", {{"door", 0, 48000}})})}});
    loadProject({{"door fx", Category::sfx}, {"fx", Category::sfx}});
    move("fx/door", "door fx");
    standin_->stop();

    const RunSteps steps = organize();
    EXPECT_EQ(steps[0].error, "Pro Tools not responding");
    for (qsizetype i = 1; i < steps.size(); ++i) {
        EXPECT_TRUE(steps[i].skipped) << i;
        EXPECT_EQ(steps[i].error, QString::fromUtf8(skippedReason));
    }
    EXPECT_EQ(runCardStateOf(steps), RunCardState::failed);
    EXPECT_EQ(project.clipMovements().size(), 1);
    EXPECT_EQ(focused, 1);
    ASSERT_EQ(backend.bodiesOf("organize_fail").size(), 1);
    EXPECT_EQ(backend.bodiesOf("organize_fail")[0].dump(),
              R"({"failed_step":"Applying movements","error":"Pro Tools not responding",)"
              R"("completed_steps":1,"total_steps":4})");
}

TEST_F(OrganizeRunTest, AFailedReplayKeepsTheMovementsAndSkipsTheRest) {
    load({{"tracks", json::array({audioTrack("fx", {{"door", 0, 48000}})})}});
    loadProject({{"door fx", Category::sfx}, {"fx", Category::sfx}});
    move("fx/door", "door fx");
    fault("ExportSessionInfoAsText",
          {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}, {"times", 100}});

    const RunSteps steps = organize();
    ASSERT_TRUE(steps[0].error.has_value());
    EXPECT_NE(steps[0].error->indexOf("busy"), -1) << steps[0].error->toStdString();
    for (qsizetype i = 1; i < steps.size(); ++i)
        EXPECT_TRUE(steps[i].skipped) << i;
    EXPECT_EQ(runCardStateOf(steps), RunCardState::failed);
    EXPECT_EQ(pillText(runCardStateOf(steps)), "Completed with errors");
    EXPECT_EQ(project.clipMovements().size(), 1);
    EXPECT_EQ(clipsOn("fx"), (Names{"1:door@0-48000"}));
}

TEST_F(OrganizeRunTest, MovementsThatCouldNotBeReplayedStayRecorded) {
    load({{"tracks",
           json::array({audioTrack("fx", {{"door", 0, 48000}, {"wind", 96000, 144000}})})}});
    loadProject({{"door fx", Category::sfx}, {"fx", Category::sfx}});
    move("fx/door", "door fx");
    move("fx/wind", "door fx");
    // Pro Tools cuts but never pastes: the replay counts both as failed.
    fault("Paste",
          {{"error", {{"type", "PT_UnknownError"}, {"message", "refused"}}}, {"times", 1000}});
    fault("CId_SpotClipsByID",
          {{"error", {{"type", "PT_UnknownError"}, {"message", "refused"}}}, {"times", 1000}});

    const RunSteps steps = organize();
    ASSERT_TRUE(steps[0].error.has_value()) << printedText();
    EXPECT_TRUE(steps[0].error->startsWith("2 of 2 movement(s) could not be replayed"))
        << steps[0].error->toStdString();
    EXPECT_EQ(project.clipMovements().size(), 2);
    // The run goes on after the replay.
    EXPECT_FALSE(steps.back().skipped);
}

TEST_F(OrganizeRunTest, OneRefusedNameKeepsNoOtherTrackFromItsName) {
    // "DX" is taken: renaming "dx" to it is refused, "amb" still becomes "AMB"; the left and
    // right tracks that stereo combining replaced are not asked for.
    load({{"tracks", json::array({audioTrack("dx", {{"a", 0, 48000}}), audioTrack("DX"),
                                  audioTrack("amb", {{"b", 0, 48000}}),
                                  audioTrack("room_L", {{"l", 0, 48000}}),
                                  audioTrack("room_R", {{"r", 0, 48000}})})}});
    loadProject({{"dx", Category::sfx},
                 {"DX", Category::sfx},
                 {"amb", Category::sfx},
                 {"room_L", Category::music},
                 {"room_R", Category::music}});
    setCategorySettings([](CategorySettings& c) { c.monoToStereo.set(Category::music, true); });
    withTemplate = false;

    const RunSteps steps = organize();
    const ImportProcessState& names = steps.back();
    ASSERT_EQ(names.title, "Applying names");
    ASSERT_TRUE(names.error.has_value()) << printedText();
    EXPECT_TRUE(names.error->startsWith("Could not rename 1 track(s): dx"))
        << names.error->toStdString();
    EXPECT_EQ(names.error->indexOf("room"), -1) << names.error->toStdString();
    const Names now = trackNames();
    EXPECT_NE(std::ranges::find(now, "AMB"), now.end()) << printedText();
    EXPECT_NE(std::ranges::find(now, "room"), now.end());
    EXPECT_EQ(runCardStateOf(steps), RunCardState::failed);
    ASSERT_EQ(backend.bodiesOf("organize_fail").size(), 1);
    EXPECT_EQ(backend.bodiesOf("organize_fail")[0]["failed_step"], "Applying names");
}

TEST_F(OrganizeRunTest, ARealFixturesTracksTakeTheClassifiedLayout) {
    const fs::path aaf =
        fs::path(AAF_FIXTURES_DIR) / "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf";
    if (!fs::exists(aaf))
        GTEST_SKIP() << "no AAF fixture at " << aaf;
    ASSERT_EQ(standin::test::import_aaf(*client_, aaf), "");
    callLimit.reset();
    // Classified: the category tracks first, then the session's tracks; the clips go in turn
    // to dialogue and to effects.
    std::vector<std::pair<std::string, Category>> layout{{"dialogue", Category::speech},
                                                         {"effects", Category::sfx}};
    const Names sessionTracks = trackNames();
    for (const auto& name : sessionTracks)
        layout.emplace_back(name, Category::unknown);
    loadProject(layout);
    std::map<std::string, std::string> targetOf; // "<track>/<clip>" -> target
    bool toDialogue = true;
    for (const auto& [key, id] : ids) {
        targetOf[key] = toDialogue ? "dialogue" : "effects";
        toDialogue = !toDialogue;
    }
    ASSERT_FALSE(targetOf.empty());
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto& [key, target] : targetOf) {
        const std::string source = key.substr(0, key.find('/'));
        for (const auto& c : track(source)["clips"])
            if (c["channel"] == 1 && key == source + "/" + c["name"].get<std::string>())
                expected[target].push_back("1:" + c["name"].get<std::string>() + "@" +
                                           std::to_string(c["start"].get<std::int64_t>()) + "-" +
                                           std::to_string(c["end"].get<std::int64_t>()));
        move(key, QString::fromStdString(target));
    }
    setCategorySettings([](CategorySettings&) {}, NamingStyle::uppercase);
    withTemplate = false;

    const RunSteps steps = organize();
    for (const auto& s : steps)
        EXPECT_TRUE(succeeded(s)) << s.title.toStdString() << ": "
                                  << s.error.value_or("").toStdString() << "\n"
                                  << printedText();
    for (auto& [target, clips] : expected) {
        std::ranges::sort(clips);
        Names on;
        for (const auto& c : clipsOn(target == "dialogue" ? "DIALOGUE" : "EFFECTS"))
            if (c.starts_with("1:") && c.find(":(") == std::string::npos)
                on.push_back(c);
        std::ranges::sort(on);
        EXPECT_EQ(on, clips) << target;
    }
    Names projectOrder;
    for (const Track& t : project.project()->tracks())
        projectOrder.push_back(t.name().toStdString());
    EXPECT_EQ(orderOf(projectOrder), projectOrder);
    EXPECT_EQ(projectOrder.front(), "DIALOGUE");
    EXPECT_TRUE(project.clipMovements().isEmpty());
}

} // namespace
} // namespace mirelo
