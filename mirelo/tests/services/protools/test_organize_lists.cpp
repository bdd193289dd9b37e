// The three lists the organise run builds over the project's tracks: the order after stereo
// combining, the routing to template tracks and the colours; the import run's order and colours
// name merged pairs as stereo combining did.

#include "services/protools/organize_run.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using Names = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct TrackShape {
    QString name;
    Category category;
    MediaType media = MediaType::audio;
    std::optional<QString> proToolsName = std::nullopt;
    std::optional<QString> subcategory = std::nullopt; // of its one clip
};

Project projectOf(const std::vector<TrackShape>& shapes) {
    ProjectFields fields;
    for (const auto& s : shapes) {
        TrackOptions options;
        options.proToolsName = s.proToolsName;
        if (s.subcategory) {
            auto clip = std::make_shared<Clip>("", s.name, 100, s.media, 1);
            clip->setSubcategory(s.subcategory);
            fields.clips.insert(clip->id(), clip);
            options.clips = {PlacedClip{clip->id(), 0}};
        }
        fields.tracks.append(Track(s.name, s.category, s.media, 1, options));
    }
    return Project(std::move(fields));
}

const std::set<Category> speechStereo{Category::speech};

TEST(OrganizeLists, PairsOfStereoCategoriesCountOnceUnderTheirBase) {
    const Project project = projectOf({
        {"Video", Category::video, MediaType::video},
        {"Dlg_L", Category::speech},
        {"dlg_r", Category::speech},
        {"Amb.L", Category::speech}, // no partner
        {"Mx_L", Category::music},   // not a stereo category
        {"Mx_R", Category::music},
        {"Dlg_L", Category::speech}, // a name twice is listed once
    });
    EXPECT_EQ(OrganizeRun::orderList(project, speechStereo),
              (Names{"Dlg", "Amb.L", "Mx_L", "Mx_R"}));
    EXPECT_EQ(OrganizeRun::orderList(project, {}),
              (Names{"Dlg_L", "dlg_r", "Amb.L", "Mx_L", "Mx_R"}));
    // A pair that stereo combining merged under another name is listed under that name; a pair
    // it did not merge keeps its base.
    EXPECT_EQ(OrganizeRun::orderList(project, speechStereo, {{"Dlg", "Dlg.1"}, {"Amb", "X"}}),
              (Names{"Dlg.1", "Amb.L", "Mx_L", "Mx_R"}));
}

TEST(OrganizeLists, RoutingsWinOverDefaultsAndAnEmptyOneKeepsTheTrackOut) {
    CategorySettings categories = CategorySettings::defaults();
    categories.selectedProToolsTracks.set(Category::sfx, "FX Template");
    categories.selectedProToolsTracks.set(Category::speech, "DX Template");
    TrackRoutings routings;
    routings.set("Door", "Doors Template");
    routings.set("Wind", ""); // routed to nothing on purpose
    routings.set("Dlg", "Pair Template");
    const Project project = projectOf({
        {"Door", Category::sfx},
        {"Wind", Category::sfx},
        {"Rain", Category::sfx, MediaType::audio, "Rain PT"},
        {"Dlg_L", Category::speech},
        {"Dlg_R", Category::speech},
        {"Mx", Category::music}, // no default, no routing
    });
    EXPECT_EQ(
        OrganizeRun::routingMap(project, speechStereo, routings, categories),
        (Pairs{{"Door", "Doors Template"}, {"Rain PT", "FX Template"}, {"Dlg", "Pair Template"}}));
    // Without stereo the left and right tracks are routed under their own names.
    EXPECT_EQ(OrganizeRun::routingMap(project, {}, routings, categories),
              (Pairs{{"Door", "Doors Template"},
                     {"Rain PT", "FX Template"},
                     {"Dlg_L", "DX Template"},
                     {"Dlg_R", "DX Template"}}));
}

TEST(OrganizeLists, TracksOfOneColourAreColouredTogether) {
    CategorySettings categories = CategorySettings::defaults();
    categories.proToolsColors.set(Category::speech, {1, 1});
    categories.proToolsColors.set(Category::sfx, {2, 2});
    categories.proToolsColors.set(Category::video, {1, 1});
    const Project project = projectOf({
        {"Door", Category::sfx},
        {"Dlg_L", Category::speech},
        {"Dlg_R", Category::speech},
        {"Video", Category::video, MediaType::video},
        {"Wind", Category::sfx},
    });
    const auto colors = OrganizeRun::colorMap(project, speechStereo, categories);
    using Color = std::pair<std::string, ProToolsColor>;
    EXPECT_EQ(colors, (std::vector<Color>{
                          {"Door", {2, 2}}, {"Dlg", {1, 1}}, {"Video", {1, 1}}, {"Wind", {2, 2}}}));
    EXPECT_EQ(OrganizeRun::colorMap(project, speechStereo, categories, {{"Dlg", "Dlg.1"}}),
              (std::vector<Color>{
                  {"Door", {2, 2}}, {"Dlg.1", {1, 1}}, {"Video", {1, 1}}, {"Wind", {2, 2}}}));
    EXPECT_EQ(OrganizeRun::colorGroups(colors),
              (std::vector<OrganizeRun::ColorGroup>{{{2, 2}, {"Door", "Wind"}},
                                                    {{1, 1}, {"Dlg", "Video"}}}));
}

TEST(OrganizeLists, StepsFollowTheStereoSetting) {
    const auto titles = [](const RunSteps& steps) {
        Names out;
        for (const auto& s : steps)
            out.push_back(s.title.toStdString());
        return out;
    };
    EXPECT_EQ(titles(OrganizeRun::initialSteps(true)),
              (Names{"Applying movements", "Combining stereo", "Matching template",
                     "Coloring tracks", "Applying names"}));
    EXPECT_EQ(
        titles(OrganizeRun::initialSteps(false)),
        (Names{"Applying movements", "Matching template", "Coloring tracks", "Applying names"}));
}

} // namespace
} // namespace mirelo
