// The source card's rows from the project's metadata groups and the project itself, the
// button's shortened name, the popup on hover, and the original-view toggle's tooltip and look.
#include "screenshots.h"
#include "timeline_screen_support.h"

#include "ui/timeline/source_info.h"

#include <QEnterEvent>
#include <QLabel>

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// Builds projects with chosen metadata groups and checks the rows the source card makes of them,
// then the shortened button name, then the popup and the toggle on a shown timeline. map nests to
// form the groups, and projectWith fixes the project's own values, so the rows that fall back on
// them can be written out by hand. The screen test uses the project without metadata, so its popup
// should hold the same seven rows as that case in the table.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries) {
    QVariantMap result;
    // insert replaces an existing value, so a key given twice keeps the last one.
    for (const auto& [key, value] : entries)
        result.insert(key, value);
    return result;
}

// No metadata at all (nullopt) and a map with empty or missing groups are different inputs, and
// the table below covers both.
Project projectWith(std::optional<QVariantMap> metadata, QList<Marker> markers = {}) {
    ProjectFields fields = testing_support::generatedFields(2, 1, QStringLiteral("Reel one"));
    // 3725.5 s is 1 h 2 min 5.5 s, or 178824000 samples at 48000 a second. The half second shows
    // that the duration row drops fractions: it reads 01:02:05.
    fields.durationSamples = Samples(3725.5 * 48000);
    fields.fps = 29.97;
    fields.timecodeStart = QStringLiteral("01:00:00:00");
    fields.metadata = std::move(metadata);
    fields.markers = std::move(markers);
    return Project(std::move(fields));
}

TEST(SourceInfoRows, FromTheMetadataOrTheProject) {
    // Name, frame rate, start, duration and the counts all differ from projectWith's values, so a
    // row that wrongly came from the project would be noticed.
    const QVariantMap full = map({
        {"session_info", map({{"name", "Reel 1 from the AAF"},
                              {"sample_rate", qlonglong(48000)},
                              {"bit_depth", qlonglong(24)},
                              {"timeline_fps", 25.0},
                              {"timecode_start", "10:00:00:00"},
                              {"duration_timecode", "00:20:00:00"}})},
        {"aaf_metadata",
         map({{"tier_1", map({{"type", "Composition"}, {"media_status", "Embedded"}})},
              {"tier_2", map({{"source_software", "Editor"}, {"source_software_version", "23.1"}})},
              {"tier_3", map({{"version_format", "1.1"}, {"creation_date", "2024-03-01"}})}})},
        {"summary", map({{"total_audio_tracks", qlonglong(12)}, {"total_clips", qlonglong(340)}})},
    });
    // One marker of each kind: the full case expects a count of 1, since the boundary marker is
    // not counted.
    const QList<Marker> markers{{QStringLiteral("Reel 1"), 0, QStringLiteral("BoundaryMarker")},
                                {QStringLiteral("Cue"), 10, QStringLiteral("CommentMarker")}};
    // Rows are compared in order. Values the project can supply itself, such as the name or the
    // frame rate, fall back to it one by one when the metadata lacks them; bit depth, type, media,
    // format and creation date have no such fallback, and their rows are left out.
    const struct {
        const char* name;
        Project project;
        QList<InfoRow> rows;
    } cases[] = {
        {"every group",
         projectWith(full, markers),
         {{"Name", "Reel 1 from the AAF"},
          {"Sample rate", "48000 Hz"},
          {"Bit depth", "24-bit"},
          {"Frame rate", "25 fps"},
          {"Start TC", "10:00:00:00"},
          {"Duration", "00:20:00:00"},
          {"Type", "Composition"},
          {"Media", "Embedded"},
          {"Source", "Editor 23.1"},
          {"Format", "1.1"},
          {"Created", "2024-03-01"},
          {"Audio tracks", "12"},
          {"Clips", "340"},
          {"Markers", "1"}}},
        // Without a map: the project's own values; 29.97 with three decimals; the duration of
        // 3725.5 s from the samples; only boundary markers give no "Markers" row.
        {"no metadata",
         projectWith(std::nullopt, {markers.first()}),
         {{"Name", "Reel one"},
          {"Sample rate", "48000 Hz"},
          {"Frame rate", "29.970 fps"},
          {"Start TC", "01:00:00:00"},
          {"Duration", "01:02:05"},
          {"Audio tracks", "2"},
          {"Clips", "12"}}},
        // A source without a version; a rate of 23.976 from the map; empty groups count as none.
        {"partial groups",
         projectWith(map({{"session_info", map({{"timeline_fps", 23.976}})},
                          {"aaf_metadata", map({{"tier_2", map({{"source_software", "Tool"}})}})},
                          {"summary", QVariantMap()}})),
         {{"Name", "Reel one"},
          {"Sample rate", "48000 Hz"},
          {"Frame rate", "23.976 fps"},
          {"Start TC", "01:00:00:00"},
          {"Duration", "01:02:05"},
          {"Source", "Tool"},
          {"Audio tracks", "2"},
          {"Clips", "12"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sourceInfoRows(c.project), c.rows) << c.name;
}

TEST(SourceInfoButtonName, FourteenCharactersThenThreeDots) {
    // Exactly 14 characters stay as they are. The 15-character name keeps its first 14 and gains
    // three dots, so the result, at 17, is longer than the name it shortens.
    EXPECT_EQ(sourceButtonName(QStringLiteral("Fourteen chars")), QStringLiteral("Fourteen chars"));
    EXPECT_EQ(sourceButtonName(QStringLiteral("Fifteen chars!!")),
              QStringLiteral("Fifteen chars!..."));
    // A whole rate is written without decimals, while 29.97 in the table above gets three.
    EXPECT_EQ(frameRateText(25.0), QStringLiteral("25 fps"));
}

class SourceInfoScreen : public testing_support::TimelineScreenTest {
protected:
    // The cast holds because the test context runs on a VirtualClock; advancing it lets the card's
    // delay pass without waiting.
    VirtualClock& clock() { return static_cast<VirtualClock&>(context->clock()); }
};

TEST_F(SourceInfoScreen, ThePopupFollowsThePointerAndTheToggleNamesWhatATapShows) {
    int toggles = 0;
    VisualizerOptions options;
    options.onToggleOriginal = [&toggles] { ++toggles; };
    open(std::move(options));
    load(projectWith(std::nullopt));
    SourceInfoButton& button = *view().findChild<SourceInfoButton*>();
    // The name has 8 characters, below the limit of 14, so it appears in full.
    EXPECT_EQ(button.text(), QStringLiteral("Reel one"));

    QEnterEvent in(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&button, &in);
    ASSERT_TRUE(button.card().isOpen());
    QWidget& popup = *button.card().card();
    EXPECT_EQ(popup.findChild<QLabel*>(QStringLiteral("cardTitle"))->text(),
              QStringLiteral("Source info"));
    EXPECT_EQ(popup.findChildren<QLabel*>(QStringLiteral("rowLabel")).size(), 7);
    testing_support::saveForReview(view(), QStringLiteral("timeline-source-popup"));
    QEvent out(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &out);
    // Leaving only starts the delay, so the card closes once these 120 ms have passed.
    clock().advance(120ms);
    EXPECT_FALSE(button.card().isOpen());

    OriginalToggleButton& toggle = *view().findChild<OriginalToggleButton*>();
    // Lit stands for the analysis being shown, and the tooltip names the other view, the one a tap
    // would lead to.
    EXPECT_TRUE(toggle.isLit());
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Show original session (⇧ ⌘ G)"));
    // The click only reports through onToggleOriginal. The view changes when showingOriginal does,
    // which the test does itself below; had the click changed it too, the second toggle would have
    // undone that and left the button lit.
    toggle.click();
    EXPECT_EQ(toggles, 1);
    context->project().showingOriginal.toggle();
    testing_support::settle();
    EXPECT_FALSE(toggle.isLit());
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Show AI analysis (⇧ ⌘ G)"));
}

} // namespace
} // namespace mirelo
