// The plans of two Pro Tools operations, decided from the track lists read before anything
// changes: which mono pairs a stereo combine takes, and what template matching duplicates.

#include "services/protools/stereo_combine_plan.h"
#include "services/protools/template_matching_plan.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Stereo combining

TEST(StereoCombinePlan, PairsByNameThenExplicitOnesOfTheAskedCategories) {
    using Pair = StereoPairToCombine;
    using Sides = std::vector<std::pair<std::string, std::string>>;
    const std::set<Category> all{Category::speech,  Category::music,  Category::sfx,
                                 Category::unknown, Category::others, Category::video};
    struct Case {
        const char* what;
        Names session;
        std::map<std::string, Category> categories; // of the project's tracks
        QList<ProjectStereoPair> explicitPairs;
        std::set<Category> asked;
        std::vector<Pair> pairs;
        bool anyPair;
        Sides notInSession;
    };
    const Case cases[] = {
        {"both endings, any case, in the order of the left tracks",
         {"Amb.R", "Dia_l", "Amb.L", "Dia_R", "Solo_L"},
         {{"Dia_l", Category::speech}, {"Dia_R", Category::speech}},
         {},
         all,
         {{"Dia", "Dia_l", "Dia_R", Category::speech}, {"Amb", "Amb.L", "Amb.R", Category::others}},
         true,
         {}},
        {"the base is compared in its own case", {"vox_l", "VOX_R"}, {}, {}, all, {}, false, {}},
        {"the later track of a side and base counts",
         {"FX_L", "FX.L", "FX_R"},
         {},
         {},
         all,
         {{"FX", "FX.L", "FX_R", Category::others}},
         true,
         {}},
        {"a pair by name takes the side that sorts first; video counts as others",
         {"M_L", "M_R", "V_L", "V_R"},
         {{"M_L", Category::sfx},
          {"M_R", Category::music},
          {"V_L", Category::video},
          {"V_R", Category::unknown}},
         {},
         all,
         {{"M", "M_L", "M_R", Category::music}, {"V", "V_L", "V_R", Category::unknown}},
         true,
         {}},
        {"explicit pairs after those by name; a taken left track or a missing one skips",
         {"Dia_L", "Dia_R", "Amb L", "Amb R", "Hum L"},
         {},
         {{"Dialog", Category::speech, "Dia_L", "Other"},
          {"Amb", Category::sfx, "Amb L", "Amb R"},
          {"Hum", Category::sfx, "Hum L", "Hum R"}},
         all,
         {{"Dia", "Dia_L", "Dia_R", Category::others}, {"Amb", "Amb L", "Amb R", Category::sfx}},
         true,
         {{"Hum L", "Hum R"}}},
        {"pairs of other categories are found but not taken",
         {"A_L", "A_R", "B L", "B R"},
         {{"A_L", Category::sfx}},
         {{"B", Category::music, "B L", "B R"}},
         {Category::music},
         {{"B", "B L", "B R", Category::music}},
         true,
         {}},
        {"nothing of the asked categories",
         {"A_L", "A_R"},
         {},
         {},
         {Category::speech},
         {},
         true,
         {}},
        {"no pair at all", {"A_L", "B_R", "L", "_R"}, {}, {}, all, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StereoCombinePlan plan =
            planStereoCombine(c.session, c.categories, c.explicitPairs, c.asked);
        EXPECT_EQ(plan.pairs, c.pairs);
        EXPECT_EQ(plan.anyPair, c.anyPair);
        EXPECT_EQ(plan.notInSession, c.notInSession);
    }
}

// ---------------------------------------------------------------------------------------------
// Template matching

// A track-list reply of (name, type, format, parent folder).
OrderedJson
trackList(std::vector<std::tuple<std::string, std::string, std::string, std::string>> tracks) {
    OrderedJson list = OrderedJson::array();
    for (const auto& [name, type, format, parent] : tracks)
        list.push_back(
            {{"name", name}, {"type", type}, {"format", format}, {"parent_folder_name", parent}});
    return {{"track_list", list}};
}

TEST(TemplateMatchingPlan, RoutesGroupByTemplateInTheOrderFirstNamed) {
    using Routing = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(groupTemplateRouting(Routing{{"A", "DX"}, {"B", ""}, {"C", "FX"}, {"D", "DX"}}),
              (std::vector<TemplateGroup>{{"DX", {"A", "D"}}, {"FX", {"C"}}}));
    EXPECT_TRUE(groupTemplateRouting(Routing{{"A", ""}}).empty());
}

TEST(TemplateMatchingPlan, TheTrackAGroupDuplicates) {
    using Kind = TemplateSource::Kind;
    // Types and formats in every spelling Pro Tools declares for them.
    const TemplateTrackTable table = templateTrackTableOf(trackList({
        {"DX", "TT_Audio", "TF_Mono", ""},
        {"ST", "AudioTrack", "TFormat_Stereo", ""},
        {"Top", "BasicFolder", "", ""},
        {"Inner", "TType_RoutingFolder", "", "Top"},
        {"Aux", "Aux", "TF_Stereo", "Inner"},
        {"Deep", "TType_Audio", "TF_Stereo", "Inner"},
        {"Empty", "TT_BasicFolder", "", ""},
        {"Loop A", "TT_BasicFolder", "", "Loop B"},
        {"Loop B", "TT_BasicFolder", "", "Loop A"},
        {"Lost", "TT_Audio", "TF_Mono", "Loop A"},
    }));
    struct Case {
        const char* templateName;
        TemplateSource source;
    };
    const Case cases[] = {
        {"DX", {Kind::track, "DX", 1}},
        {"ST", {Kind::track, "ST", 2}},
        {"Top", {Kind::folderMember, "Deep", 2}}, // the first audio track at any depth
        {"Empty", {Kind::emptyFolder, "", 1}},    // the walk up from "Lost" loops, and ends
        {"Loop B", {Kind::folderMember, "Lost", 1}},
        {"Nowhere", {Kind::missing, "", 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateName);
        EXPECT_EQ(templateSourceOf(table, c.templateName), c.source);
    }
}

TEST(TemplateMatchingPlan, DuplicatesAndTheOnesThatChangeWidth) {
    const TemplateTrackTable before = templateTrackTableOf(trackList({
        {"Tmpl", "TT_Audio", "TF_Stereo", ""},
        {"Mono In", "TT_Audio", "TF_Mono", ""},
        {"Stereo In", "TT_Audio", "TF_Stereo", ""},
    }));
    const TemplateTrackTable after = templateTrackTableOf(trackList({
        {"Tmpl", "TT_Audio", "TF_Stereo", ""},
        {"Tmpl.dup1", "TT_Audio", "TF_Stereo", ""},
        {"Tmpl.dup2", "TT_Audio", "TF_Stereo", ""},
        {"Tmpl.dup1", "TT_Audio", "TF_Stereo", ""},
        {"Tmpl.dup3", "TT_Audio", "TF_Stereo", ""},
        {"Mono In", "TT_Audio", "TF_Mono", ""},
        {"Stereo In", "TT_Audio", "TF_Stereo", ""},
    }));
    const Names duplicates = addedTracks(before, after);
    EXPECT_EQ(duplicates, (Names{"Tmpl.dup1", "Tmpl.dup2", "Tmpl.dup3"}));
    // An incoming track the list lacks keeps the template's width.
    EXPECT_EQ(duplicatesToConvert(before, {"Mono In", "Stereo In", "Gone"}, duplicates, 2),
              Names{"Tmpl.dup1"});
    EXPECT_EQ(duplicatesToConvert(before, {"Mono In", "Stereo In"}, duplicates, 1),
              Names{"Tmpl.dup2"});
    // Elements without a text name are not tracks.
    const TemplateTrackTable odd = templateTrackTableOf(
        {{"track_list", OrderedJson::array({OrderedJson{{"name", 3}}, OrderedJson("x"),
                                            OrderedJson{{"name", "A"}}})}});
    EXPECT_EQ(odd.order, Names{"A"});
    EXPECT_EQ(odd.width.at("A"), 1);
    EXPECT_TRUE(templateTrackTableOf(OrderedJson::object()).order.empty());
}

} // namespace
} // namespace mirelo
