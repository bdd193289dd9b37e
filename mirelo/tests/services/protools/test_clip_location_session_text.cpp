// Clip location on a session text as the Pro Tools stand-in renders it (fade lines, a stereo
// track's two channels, "-<n>" and ".wav" clip names), so that the location keeps step with the
// text the parser reads.

#include "services/protools/clip_location.h"
#include "services/protools/movement_batches.h"
#include "services/protools/spot_mapping.h"

#include "clip_location_support.h"
#include "support.h"

#include <map>

namespace mirelo {
namespace {

using nlohmann::json;
using standin::test::Reply;
using testing_support::movement;

// Reads the loaded session back through the client in two ways: as text run through the parser,
// which gives the positions to locate clips by, and as the clip list, which gives the ids to spot
// them by.
class ClipLocationSessionText : public standin::test::StandinTest {
protected:
    SessionInfo exportSession() {
        // Samples as the location type let the parsed positions be compared directly with the
        // loaded ones.
        const json body = {{"include_file_list", true},
                           {"include_clip_list", true},
                           {"include_track_edls", true},
                           {"location_type", "TLType_Samples"},
                           {"output_type", "ESI_String"}};
        Reply text = client_->call(ptsl::ExportSessionInfoAsText, body);
        EXPECT_TRUE(text.status.ok()) << text.status.error_message();
        EXPECT_FALSE(text.failed()) << text.error_text;
        SessionParser::Options options;
        // Every source file counts as absent and printed lines are dropped, so the result does not
        // depend on the disk of the machine.
        options.exists = [](const std::string&) { return false; };
        options.print = [](std::string_view) {};
        return SessionParser::parse(text.body.value("session_info", ""), "", options);
    }

    std::vector<nlohmann::ordered_json> clipList() {
        Reply reply = client_->call(ptsl::CId_GetClipList,
                                    {{"pagination_request", {{"limit", 0}, {"offset", 0}}}});
        EXPECT_FALSE(reply.failed()) << reply.error_text;
        std::vector<nlohmann::ordered_json> clips;
        // The spot mapping takes ordered_json, a type of its own, so each clip crosses over
        // through its text.
        for (const json& c : reply.body.value("clips", json::array()))
            clips.push_back(nlohmann::ordered_json::parse(c.dump()));
        return clips;
    }
};

json clip(const char* name, std::int64_t start, std::int64_t end, int channel = 1) {
    return {{"name", name}, {"channel", channel}, {"start", start}, {"end", end}};
}

// Each stage feeds the next: the loaded tracks are exported and parsed, the moves located in them,
// the located spans joined into runs and finally matched to clip ids.
TEST_F(ClipLocationSessionText, LocatesAndBatchesTheRenderedSession) {
    // The dialog clips touch end to end from 0 to 121000, with a fade out and a fade in filling
    // 60000 to 63000 between the lines. Door lies on both channels of its track at the same place.
    load({{"tracks",
           json::array(
               {{{"name", "Dialog"},
                 {"type", "TT_Audio"},
                 {"channels", 1},
                 {"clips",
                  json::array({clip("(fade in)", 0, 2400), clip("Line A-2", 2400, 60000),
                               clip("(fade out)", 60000, 62000), clip("(fade in)", 62000, 63000),
                               clip("Line B.wav", 63000, 120000),
                               clip("(fade out)", 120000, 121000)})}},
                {{"name", "FX (Stereo)"},
                 {"type", "TT_Audio"},
                 {"channels", 2},
                 {"clips",
                  json::array({clip("Door", 10000, 30000, 1), clip("Door", 10000, 30000, 2)})}},
                {{"name", "Dialog Dest"}, {"type", "TT_Audio"}, {"channels", 1}},
                {{"name", "FX Dest"}, {"type", "TT_Audio"}, {"channels", 2}}})}});
    const SessionInfo session = exportSession();
    std::vector<std::string> existing;
    for (const SessionTrack& t : session.tracks)
        existing.push_back(t.track_name);
    ASSERT_EQ(existing,
              (std::vector<std::string>{"Dialog", "FX (Stereo)", "Dialog Dest", "FX Dest"}));

    const QString dialog = QStringLiteral("Dialog");
    const QString dialogDest = QStringLiteral("Dialog Dest");
    // Track and clip names differ from the session's: "FX" lacks "(Stereo)", "Line B" lacks ".wav"
    // and "Line A" lacks "-2", so these must be found through aliases. The moves are out of time
    // order on purpose of the index checks below: Door is 0, Line B is 1, Line A is 2.
    const QList<ClipMovement> moves = {
        movement("Door", QStringLiteral("FX"), QStringLiteral("FX Dest"), 10000),
        movement("Line B", dialog, dialogDest, 63000),
        movement("Line A", dialog, dialogDest, 2400),
    };
    ValidationOptions options;
    options.aafOffset = 999; // the votes decide
    // An empty project has no clip durations to fall back on, so the spans have to come from the
    // session text.
    const Project project{ProjectFields{}};
    const ValidationResult r =
        validateMovements(moves, session, session, existing, project, options);

    EXPECT_EQ(r.tables.keys,
              (std::vector<std::string>{"Dialog", "FX (Stereo)", "FX", "Dialog Dest", "FX Dest"}));
    // Each clip sits where its move recorded it, for example 63000 - 63000 = 0, so the vote gives
    // 0 and the 999 is not used.
    EXPECT_EQ(r.offset, (EffectiveOffset{0, OffsetSource::majorityVote}));
    ASSERT_TRUE(r.skipped.empty()) << r.validationLog.front();
    ASSERT_EQ(r.validated.size(), 3u);
    std::vector<std::tuple<Samples, Samples, std::string>> spans;
    for (const ValidatedMovement& v : r.validated)
        spans.emplace_back(v.start, v.end, v.foundName.value_or(""));
    EXPECT_EQ(spans,
              (std::vector<std::tuple<Samples, Samples, std::string>>{{10000, 30000, "Door"},
                                                                      {63000, 120000, "Line B.wav"},
                                                                      {2400, 60000, "Line A-2"}}));
    // Door's two channels count as two instances, both at distance 0.
    EXPECT_EQ(r.validationLog.front(), "[Validate] ✓ name-match: \"Door\" on \"FX\" → \"Door\" "
                                       "start=10000 end=30000 (2 instance(s), dist=0)");

    // The two dialog lines are bridged by their fades and take their outer fades along.
    const std::vector<MovementRun> runs = buildMovementRuns(r.validated, r.tables.clipLists);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].sourceTrackName, dialog);
    // Line A starts at 2400 and Line B ends at 120000; the outer fades widen the run to 0 and
    // 121000.
    EXPECT_EQ(runs[0].start, 0);
    EXPECT_EQ(runs[0].end, 121000);
    ASSERT_EQ(runs[0].movements.size(), 2u);
    // Line A comes first in the run because it starts earlier, though its move was listed last.
    EXPECT_EQ(runs[0].movements[0].movementIndex, 2u);
    EXPECT_EQ(runs[1].sourceTrackName, QStringLiteral("FX"));
    EXPECT_EQ(runs[1].start, 10000);
    EXPECT_EQ(runs[1].end, 30000);

    // The dialog lines are named once in the clip list and can be spotted by their ids.
    std::map<std::string, std::string> ids;
    // A repeated name keeps the id seen last, as happens with Door and the fades, so only the two
    // lines are looked up below.
    for (const json& t : tracks())
        for (const json& c : t.value("clips", json::array()))
            ids[c["name"]] = std::to_string(c["id"].get<std::int64_t>());
    const SpotPlan plan = mapMovementsToClipIds(r.validated, clipList());
    // Keyed by the move's index, so the checks do not depend on the order of the plan; at() throws
    // if a line was not planned.
    std::map<std::size_t, std::string> planned;
    for (const PlannedSpot& s : plan.spots)
        planned[s.validated.movementIndex] = s.clipId;
    EXPECT_EQ(planned.at(1), ids.at("Line B.wav"));
    EXPECT_EQ(planned.at(2), ids.at("Line A-2"));
}

} // namespace
} // namespace mirelo
