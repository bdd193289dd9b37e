#include "core/operations/timeline_rows.h"
#include "core/state/project_notifier.h"
#include "project_invariants.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::trackNames;

Track audio(const char* name, Category category, std::optional<QString> aaf = std::nullopt) {
    return Track(QString::fromUtf8(name), category, MediaType::audio, 1,
                 {.sourceAafName = std::move(aaf)});
}

Track video(const char* name) {
    return Track(QString::fromUtf8(name), Category::video, MediaType::video, 1);
}

TEST(TimelineDisplayTracks, FoldsPairsAndHidesVideo) {
    const QList<Track> tracks{video("Picture"), audio("Dlg_L", Category::speech),
                              audio("Dlg_R", Category::speech), audio("Amb L", Category::sfx),
                              audio("Amb R", Category::sfx)};
    const CategorySet speech{Category::speech};
    const struct {
        const char* name;
        CategorySet stereo;
        bool original;
        bool showVideo;
        QStringList rows;
    } cases[] = {
        {"speech folds", speech, false, true, {"Picture", "Dlg", "Amb L", "Amb R"}},
        {"the original view folds every category", speech, true, true, {"Picture", "Dlg", "Amb"}},
        {"no stereo categories: no folding, also in the original view",
         {},
         true,
         true,
         {"Picture", "Dlg_L", "Dlg_R", "Amb L", "Amb R"}},
        {"video hidden", speech, false, false, {"Dlg", "Amb L", "Amb R"}},
    };
    for (const auto& c : cases) {
        const CategorySet folded = timelineStereoCategories(c.stereo, c.original);
        EXPECT_EQ(trackNames(timelineDisplayTracks(tracks, folded, c.showVideo)), c.rows) << c.name;
    }
}

TEST(TimecodeStartSeconds, FourIntegerFieldsOnly) {
    const struct {
        const char* text;
        double fps;
        double seconds;
    } cases[] = {
        {"01:00:00:12", 24, 3600.5},
        {"00:01:02:00", 25, 62},
        {"00:00:10", 25, 0},       // three fields
        {"00:00:10:00:00", 25, 0}, // five
        {"aa:00:10:05", 25, 10.2}, // a field that is no number reads as 0
        {"", 25, 0},
        {"00:00:10:05", 0, 10.2}, // a rate below 1 counts frames at 25
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(timecodeStartSeconds(QString::fromUtf8(c.text), c.fps), c.seconds)
            << c.text;
}

struct DropCase {
    const char* name;
    qsizetype oldPosition;
    qsizetype newPosition; // before the row is taken out
    QStringList expected;  // empty: refused
};

// A project on the notifier, its rows as the screen derives them, and drops applied the way the
// screen applies them.
class RowReorder : public ::testing::Test {
protected:
    void load(QList<Track> tracks, CategorySet stereo = {}, bool showVideo = true) {
        ProjectFields fields;
        fields.tracks = std::move(tracks);
        notifier.update({Project(std::move(fields)), std::nullopt}, MovementLog::clear);
        folded = std::move(stereo);
        showVideoTracks = showVideo;
    }

    // The order of the project's tracks after the drop, with each track's category; empty
    // when the drop is refused (the project is then checked unchanged).
    QStringList drop(qsizetype oldPosition, qsizetype newPosition) {
        const QList<Track> before = notifier.project()->tracks();
        const QList<Track> rows = timelineDisplayTracks(before, folded, showVideoTracks);
        const QList<AafDisplayItem> items = buildAafDisplayItems(rows);
        const auto plan = planRowReorder({items, rows, before, folded}, oldPosition, newPosition);
        if (!plan)
            return {};
        const size_t depth = notifier.undoDepth();
        if (plan->from.size() == 1)
            notifier.reorderTrackByFullIndex(plan->from.front(), plan->to);
        else
            notifier.reorderTracksByFullIndex(plan->from, plan->to);
        EXPECT_EQ(notifier.undoDepth(), depth + 1); // one undo step, pair or not
        const QStringList broken = testing_support::checkNotifierInvariants(notifier);
        EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
        QStringList order;
        for (const Track& track : notifier.project()->tracks())
            order.append(track.name() + u'=' + categoryName(track.category()));
        notifier.undo();
        return order;
    }

    void expectDrops(const QList<DropCase>& cases) {
        for (const DropCase& c : cases)
            EXPECT_EQ(drop(c.oldPosition, c.newPosition), c.expected) << c.name;
    }

    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ProjectNotifier notifier{settings, [](const QString&) {}};
    CategorySet folded;
    bool showVideoTracks = true;
};

TEST_F(RowReorder, VideoRowsStayOnTop) {
    load({video("V1"), video("V2"), audio("Dlg", Category::speech), audio("FX", Category::sfx),
          audio("MX", Category::music)});
    expectDrops({
        {"a video row cannot be picked up", 0, 3, {}},
        {"onto the first row", 4, 0, {}},
        {"onto the second row", 4, 1, {}},
        // Right below the video rows: the top of the audio rows; the video track above
        // gives no category, the audio track below does.
        {"top of the audio rows",
         4,
         2,
         {"V1=video", "V2=video", "MX=speech", "Dlg=speech", "FX=sfx"}},
        {"below the first audio row",
         4,
         3,
         {"V1=video", "V2=video", "Dlg=speech", "MX=speech", "FX=sfx"}},
        {"to the end", 2, 5, {"V1=video", "V2=video", "FX=sfx", "MX=music", "Dlg=music"}},
        {"onto its own place", 3, 3, {}},
        {"just below its own place", 3, 4, {}},
    });
}

TEST_F(RowReorder, HiddenVideoTracksGiveNoCategory) {
    load({video("V1"), audio("Dlg", Category::speech), audio("FX", Category::sfx)}, {}, false);
    EXPECT_EQ(drop(1, 0), (QStringList{"V1=video", "FX=speech", "Dlg=speech"}));
}

TEST_F(RowReorder, RowsStayInTheirAafBlock) {
    const QString a = QStringLiteral("A.aaf");
    const QString b = QStringLiteral("B.aaf");
    load({audio("a1", Category::speech, a), audio("a2", Category::sfx, a),
          audio("b1", Category::speech, b), audio("b2", Category::music, b),
          audio("b3", Category::sfx, b)});
    // Items: [A] a1 a2 [B] b1 b2 b3, at positions 0 to 6.
    expectDrops({
        {"into the other block", 6, 2, {}},
        {"between two tracks of its own block",
         6,
         5,
         {"a1=speech", "a2=sfx", "b1=speech", "b3=speech", "b2=music"}},
        {"just above the next block's separator ends its own block",
         1,
         3,
         {"a2=sfx", "a1=sfx", "b1=speech", "b2=music", "b3=sfx"}},
        {"below the separator is the next block", 2, 4, {}},
        {"the end of the list belongs to the last block", 1, 7, {}},
        {"the last block to the end",
         4,
         7,
         {"a1=speech", "a2=sfx", "b2=music", "b3=sfx", "b1=sfx"}},
    });
}

// A folded pair is one row: dragging it moves both tracks, in one undo step, into the new
// category, so that the hidden right track never stays behind in the old one.
TEST_F(RowReorder, AFoldedPairMovesWhole) {
    load({audio("Dlg", Category::speech), audio("Amb L", Category::sfx),
          audio("Amb R", Category::sfx), audio("MX", Category::music),
          audio("Walla", Category::others)},
         {Category::sfx});
    // Rows: Dlg, Amb, MX, Walla.
    expectDrops({
        {"to the end",
         1,
         4,
         {"Dlg=speech", "MX=music", "Walla=others", "Amb L=others", "Amb R=others"}},
        {"to the top",
         1,
         0,
         {"Amb L=speech", "Amb R=speech", "Dlg=speech", "MX=music", "Walla=others"}},
        {"another row below the pair",
         3,
         2,
         {"Dlg=speech", "Amb L=sfx", "Amb R=sfx", "Walla=sfx", "MX=music"}},
        {"onto its own place", 1, 2, {}},
    });
}

TEST_F(RowReorder, APairSplitAcrossTheListComesTogether) {
    load({audio("Amb L", Category::sfx), audio("MX", Category::music),
          audio("Amb R", Category::sfx), audio("Walla", Category::others)},
         {Category::sfx});
    // Rows: Amb, MX, Walla. Dropped where it was picked up, nothing moves.
    EXPECT_EQ(drop(0, 0), QStringList{});
    EXPECT_EQ(drop(0, 1), QStringList{});
    EXPECT_EQ(drop(0, 2), (QStringList{"MX=music", "Amb L=music", "Amb R=music", "Walla=others"}));
    EXPECT_EQ(drop(0, 3),
              (QStringList{"MX=music", "Walla=others", "Amb L=others", "Amb R=others"}));
}

} // namespace
} // namespace mirelo
