// The track operations whose steps include scripts, run as the application runs them: through
// ScriptAction and the osascript stand-in (first on PATH), which acts on the Pro Tools
// stand-in in this process.

#include "services/protools/pstl_service.h"

#include "protools_process_support.h"
#include "wait.h"

#include <gmock/gmock.h>

namespace mirelo {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ScriptedTracksTest : public test::ProToolsProcessTest {
protected:
    void SetUp() override {
        ProToolsProcessTest::SetUp();
        startInProcess();
    }
    // Replaces the whole session and clears the request log, so each test starts from exactly the
    // tracks it names.
    void load(json tracks) {
        const json session = {{"name", "Test"},
                              {"file", sessionFile("Test").string()},
                              {"tracks", std::move(tracks)}};
        standin_->control({{"action", "load_scenario"}, {"scenario", {{"session", session}}}});
        standin_->control({{"action", "clear_request_log"}});
    }
    // Counts the logged actions of one name. Between two loads the count keeps adding up, so a
    // later check has to include the earlier actions.
    int uiActions(const std::string& name) {
        const json log = standin_->control({{"action", "ui_log"}});
        return static_cast<int>(std::count_if(log["actions"].begin(), log["actions"].end(),
                                              [&](const json& a) { return a["name"] == name; }));
    }
    std::vector<std::string> trackNames() {
        const json session = standin_->control({{"action", "state"}})["session"];
        std::vector<std::string> out;
        for (const auto& t : session["tracks"])
            out.push_back(t["name"]);
        return out;
    }
    // A mono track, without clips unless some are given.
    static json audio(const std::string& name, json clips = json::array()) {
        return {{"name", name}, {"type", "TT_Audio"}, {"channels", 1}, {"clips", clips}};
    }
};

// Both halves run on one session: A is deleted at the first attempt, then B is refused at each
// one.
TEST_F(ScriptedTracksTest, DeletesThroughTheTrackMenuAndGivesUpAfterThreeRefusals) {
    load(json::array({audio("A", json::array({{{"name", "a"}, {"start", 0}, {"end", 480}}})),
                      audio("B"), audio("C")}));
    EXPECT_THAT(test::wait(pstl->deleteTracksByName({"A"})), IsEmpty());
    EXPECT_GE(uiActions("prepareProTools"), 1); // one script per edit-link option
    EXPECT_EQ(uiActions("deleteTrack"), 1);
    EXPECT_THAT(trackNames(), ElementsAre("B", "C"));

    // The refusal has no "times" entry and so holds for all the attempts on B.
    standin_->control(
        {{"action", "set_fault"}, {"command", "deleteTrack"}, {"fault", {{"refuse", true}}}});
    EXPECT_THAT(test::wait(pstl->deleteTracksByName({"B"})), ElementsAre("B"));
    // One action remains from deleting A, and the three refused attempts on B are added to it.
    EXPECT_EQ(uiActions("deleteTrack"), 1 + 3);
    EXPECT_THAT(trackNames(), ElementsAre("B", "C"));
}

// Both clips start at 48000 and differ only in their end, which does not count. The track that
// comes first in the session is chosen.
TEST_F(ScriptedTracksTest, ScrollTabsToTheEarliestClipOfTheFirstTiedTrack) {
    load(json::array(
        {audio("A", json::array({{{"name", "a"}, {"start", 48000}, {"end", 50000}}})),
         audio("B", json::array({{{"name", "b"}, {"start", 48000}, {"end", 60000}}}))}));
    EXPECT_EQ(test::wait(pstl->scrollEditWindowToEarliestClip()),
              std::optional<std::int64_t>(48000));
    // A single Tab is enough to reach the clip.
    EXPECT_EQ(uiActions("tabToNextClipBoundary"), 1);
    const json state = standin_->control({{"action", "state"}});
    EXPECT_EQ(state["session"]["selection"]["in"], 48000);
    EXPECT_EQ(state["session"]["tracks"][0]["selected"], true);
    EXPECT_EQ(state["session"]["tracks"][1]["selected"], false);
}

} // namespace
} // namespace mirelo
