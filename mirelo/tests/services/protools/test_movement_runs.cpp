// Movement runs (which clip moves share one cut and paste, and how far each range reaches over
// its fades) and spot plans (which moves Pro Tools can place by clip id).

#include "clip_location_support.h"
#include "services/protools/movement_batches.h"
#include "services/protools/spot_mapping.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>

namespace mirelo {
namespace {

using testing_support::located;
using Json = nlohmann::ordered_json;

// The clip lists below use the literal key "Src", so this value must stay the same; otherwise the
// runs find no fades or pieces and the widening cases fail.
const QString kSource = QStringLiteral("Src");

// One requested move off the source track. The range is the clip's own, without its fades; the
// expected run shows how far it grows.
struct Move {
    QString target;
    Samples start;
    Samples end;
};

// The range is that of the whole run after widening, while movementStarts keeps the starts of the
// clips themselves. For a fade-in at 900-1000 before a clip at 1000-2000 the run starts at 900 but
// its movement still starts at 1000.
struct ExpectedRun {
    QString target;
    Samples start;
    Samples end;
    std::vector<Samples> movementStarts;
};

// The runs are listed in the order buildMovementRuns returns them, since they are compared by
// index.
struct RunCase {
    const char* name;
    std::vector<ClipEntry> entries; // the source track's clip lines
    std::vector<Move> moves;
    std::vector<ExpectedRun> runs;
};

// Ranges are half open: a clip ending at 1000 touches one starting at 1000, and one starting at
// 1001 leaves sample 1000 uncovered.
ClipEntry clip(Samples start, Samples end, const char* name = "clip") {
    return ClipEntry{start, end, name};
}
// A fade is told by its name alone: lower case and in parentheses, as the _isFade checks further
// down show. Changing this text would turn the entry into an ordinary clip.
ClipEntry fadeIn(Samples start, Samples end) {
    return ClipEntry{start, end, "(fade in)"};
}
ClipEntry fadeOut(Samples start, Samples end) {
    return ClipEntry{start, end, "(fade out)"};
}
ClipEntry crossFade(Samples start, Samples end) {
    return ClipEntry{start, end, "(cross fade)"};
}

// "Dst" sorts before "Dst 2", so in cases with two targets the run to T is expected first.
const QString T = QStringLiteral("Dst");
const QString T2 = QStringLiteral("Dst 2");

// Two steps show in these cases. Moves join when the gap between them is fully covered: fades at
// 1000-1100 and 1100-1300 fill 1000-1300, so the run is 0-2000. If the second fade starts at 1101,
// sample 1100 is bare and the moves split; each run then still widens over its own fade, giving
// 0-1100 and 1101-2000. A cross fade at 3000-3100 whose other side touches an unmoved clip is not
// taken, so that run starts at 3100.
const RunCase kRunCases[] = {
    {"touching clips share a run",
     {clip(0, 1000), clip(1000, 2000)},
     {{T, 0, 1000}, {T, 1000, 2000}},
     {{T, 0, 2000, {0, 1000}}}},
    {"overlapping clips share a run",
     {clip(0, 1000), clip(900, 2000)},
     {{T, 0, 1000}, {T, 900, 2000}},
     {{T, 0, 2000, {0, 900}}}},
    {"a one-sample gap splits the run",
     {clip(0, 1000), clip(1001, 2000)},
     {{T, 0, 1000}, {T, 1001, 2000}},
     {{T, 0, 1000, {0}}, {T, 1001, 2000, {1001}}}},
    {"fades that meet over the gap join the clips",
     {clip(0, 1000), fadeOut(1000, 1100), fadeIn(1100, 1300), clip(1300, 2000)},
     {{T, 0, 1000}, {T, 1300, 2000}},
     {{T, 0, 2000, {0, 1300}}}},
    {"fades that overlap over the gap join the clips",
     {clip(0, 1000), fadeIn(1150, 1300), fadeOut(1000, 1200), clip(1300, 2000)},
     {{T, 0, 1000}, {T, 1300, 2000}},
     {{T, 0, 2000, {0, 1300}}}},
    {"one uncovered sample between the fades splits the run; each takes its own fade",
     {clip(0, 1000), fadeOut(1000, 1100), fadeIn(1101, 1300), clip(1300, 2000)},
     {{T, 0, 1000}, {T, 1300, 2000}},
     {{T, 0, 1100, {0}}, {T, 1101, 2000, {1300}}}},
    {"a fade-in before the run widens it",
     {fadeIn(900, 1000), clip(1000, 2000)},
     {{T, 1000, 2000}},
     {{T, 900, 2000, {1000}}}},
    // The neighbours that stay are longer than one frame: a shorter one would be a
    // sample-accurate piece, which goes with the fade (see kPieceCases).
    {"a cross fade shared with a neighbour that stays is left",
     {clip(0, 3000, "neighbour"), crossFade(3000, 3100), clip(3100, 5000)},
     {{T, 3100, 5000}},
     {{T, 3100, 5000, {3100}}}},
    {"a fade-out after the run widens it",
     {clip(0, 1000), fadeOut(1000, 1100)},
     {{T, 0, 1000}},
     {{T, 0, 1100, {0}}}},
    {"a fade-out into a neighbour that stays is left",
     {clip(0, 1000), crossFade(1000, 1100), clip(1100, 4000, "neighbour")},
     {{T, 0, 1000}},
     {{T, 0, 1000, {0}}}},
    {"a chain of fades is taken whole, outer fade listed first",
     {fadeIn(800, 900), fadeIn(900, 1000), clip(1000, 2000), fadeOut(2000, 2100),
      fadeOut(2100, 2300)},
     {{T, 1000, 2000}},
     {{T, 800, 2300, {1000}}}},
    {"a fade of no length changes nothing",
     {fadeIn(1000, 1000), clip(1000, 2000), fadeOut(2000, 2000)},
     {{T, 1000, 2000}},
     {{T, 1000, 2000, {1000}}}},
    {"moves to two targets never share a run",
     {clip(0, 1000), clip(1000, 2000)},
     {{T, 0, 1000}, {T2, 1000, 2000}},
     {{T, 0, 1000, {0}}, {T2, 1000, 2000, {1000}}}},
    {"members are sorted by start",
     {clip(0, 1000), clip(1000, 2000), clip(2000, 3000)},
     {{T, 2000, 3000}, {T, 0, 1000}, {T, 1000, 2000}},
     {{T, 0, 3000, {0, 1000, 2000}}}},
};

// The run from the one source track: its target, range and the starts of its moves.
void expectRun(const MovementRun& run, const ExpectedRun& want) {
    EXPECT_EQ(run.sourceTrackName, kSource);
    EXPECT_EQ(run.targetTrackName, want.target);
    EXPECT_EQ(run.start, want.start);
    EXPECT_EQ(run.end, want.end);
    // The starts are collected in the run's own order and not sorted here, so a run that holds its
    // moves unsorted fails the comparison.
    std::vector<Samples> starts;
    for (const ValidatedMovement& v : run.movements)
        starts.push_back(v.start);
    EXPECT_EQ(starts, want.movementStarts);
}

class MovementRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(MovementRuns, GroupAndWiden) {
    const RunCase& c = GetParam();
    std::vector<ValidatedMovement> moves;
    for (const Move& m : c.moves)
        moves.push_back(located(kSource, m.target, m.start, m.end));
    const ClipLists lists = {{"Src", c.entries}};

    const std::vector<MovementRun> runs = buildMovementRuns(moves, lists);

    // Stops the test on a wrong count, because the loop indexes the expected runs by the same i.
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        expectRun(runs[i], c.runs[i]);
    }
}

// GoogleTest accepts only letters, digits and underscores in a parameterised test's name and needs
// each name to be unique. Spaces and punctuation are dropped, so two cases that differ only in
// those would clash.
std::string caseName(const ::testing::TestParamInfo<RunCase>& c) {
    std::string name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (const char* p = c.param.name; *p != 0; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(RunCases, MovementRuns, ::testing::ValuesIn(kRunCases), caseName);

// Pro Tools' one-frame "Sample accurate edit" pieces belong to the clip they touch: a run grows
// over them as over a fade, bridges a gap with them, and takes each only once.
ClipEntry piece(Samples start, Samples end) {
    return ClipEntry{start, end, "Sample accurate edit-01"};
}

// Like RunCase, with the pieces each run must list besides its moves. pieceStarts needs one entry
// per expected run, an empty one where the run takes none, since it is read by the run's index.
struct PieceCase {
    const char* name;
    std::vector<ClipEntry> entries;
    std::vector<Move> moves;
    std::vector<ExpectedRun> runs;
    std::vector<std::vector<Samples>> pieceStarts; // per run
};

// A piece widens the range and is listed apart from the moves: pieces at 2400-4000 and 9000-10600
// around a clip at 4000-9000 give the run 2400-10600 with one movement, at 4000. Between two
// targets the piece at 4000-5600 goes to the first run, which ends at 5600 where the second
// begins, so the two ranges do not overlap. The clip named "short" is as long as a piece, but it
// has a move of its own and so stays out of the neighbouring run.
const PieceCase kPieceCases[] = {
    {"a piece on either side goes with the clip",
     {piece(2400, 4000), clip(4000, 9000), piece(9000, 10600)},
     {{T, 4000, 9000}},
     {{T, 2400, 10600, {4000}}},
     {{2400, 9000}}},
    {"a piece between two moved clips joins them into one run",
     {clip(0, 4000), piece(4000, 5600), clip(5600, 9000)},
     {{T, 0, 4000}, {T, 5600, 9000}},
     {{T, 0, 9000, {0, 5600}}},
     {{4000}}},
    {"a piece beyond the clip's fade goes with the fade",
     {piece(800, 2400), fadeIn(2400, 3000), clip(3000, 9000)},
     {{T, 3000, 9000}},
     {{T, 800, 9000, {3000}}},
     {{800}}},
    {"a neighbour longer than one frame stays",
     {clip(0, 1921, "neighbour"), clip(1921, 9000)},
     {{T, 1921, 9000}},
     {{T, 1921, 9000, {1921}}},
     {{}}},
    {"a piece between clips going to two targets goes with the first run only",
     {clip(0, 4000), piece(4000, 5600), clip(5600, 9000)},
     {{T, 0, 4000}, {T2, 5600, 9000}},
     {{T, 0, 5600, {0}}, {T2, 5600, 9000, {5600}}},
     {{4000}, {}}},
    {"a moved clip of one frame is its own move, never another run's piece",
     {clip(0, 4000), clip(4000, 5600, "short"), clip(5600, 9000, "neighbour")},
     {{T, 0, 4000}, {T2, 4000, 5600}},
     {{T, 0, 4000, {0}}, {T2, 4000, 5600, {4000}}},
     {{}, {}}},
    {"one entry per channel is one piece",
     {piece(2400, 4000), piece(2400, 4000), clip(4000, 9000), clip(4000, 9000)},
     {{T, 4000, 9000}},
     {{T, 2400, 9000, {4000}}},
     {{2400}}},
};

TEST(MovementRunPieces, TakenAlongOnce) {
    for (const PieceCase& c : kPieceCases) {
        SCOPED_TRACE(c.name);
        std::vector<ValidatedMovement> moves;
        for (const Move& m : c.moves)
            moves.push_back(located(kSource, m.target, m.start, m.end));

        const std::vector<MovementRun> runs = buildMovementRuns(moves, {{"Src", c.entries}});

        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            expectRun(runs[i], c.runs[i]);
            std::vector<Samples> pieces;
            // Stereo sources list an entry per channel, so a run that did not drop the repeat
            // would show the same start twice here.
            for (const ClipEntry& e : runs[i].pieces)
                pieces.push_back(e.start);
            EXPECT_EQ(pieces, c.pieceStarts[i]);
        }
    }
}

// Runs come out by source name, target name (UTF-16 code units, so capitals first and a
// character outside the basic plane, a surrogate pair, before U+FF61) and start, whatever
// the order of the moves.
TEST(MovementRunOrder, SourceThenTargetThenStartByCodeUnits) {
    // In UTF-16 this is the pair D83D DE00, which sorts before FF61. By code point, or by UTF-8
    // bytes (F0 against EF), it would come after, so the two names tell these orderings apart.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
    const QString halfwidth = QString::fromUtf8("\xEF\xBD\xA1"); // U+FF61
    const std::vector<ValidatedMovement> moves = {
        located(halfwidth, T, 0, 10),
        located(QStringLiteral("b"), T, 0, 10),
        located(smile, T, 0, 10),
        located(QStringLiteral("a"), QStringLiteral("z"), 500, 600),
        located(QStringLiteral("a"), QStringLiteral("z"), 0, 10),
        located(QStringLiteral("a"), QStringLiteral("Y"), 900, 1000),
        located(QStringLiteral("B"), T, 0, 10),
    };

    // With no clip lists there are no fades or pieces, so each range stays as given and the order
    // alone is tested.
    const std::vector<MovementRun> runs = buildMovementRuns(moves, {});

    std::vector<std::pair<QString, Samples>> order;
    for (const MovementRun& r : runs)
        order.emplace_back(r.sourceTrackName + "→" + r.targetTrackName, r.start);
    // The target outranks the start: "a→Y" at 900 comes before "a→z" at 0. Between equal names the
    // start decides, 0 before 500.
    const std::vector<std::pair<QString, Samples>> expected = {
        {"B→Dst", 0},        {"a→Y", 900},           {"a→z", 0}, {"a→z", 500}, {"b→Dst", 0},
        {smile + "→Dst", 0}, {halfwidth + "→Dst", 0}};
    EXPECT_EQ(order, expected);
}

TEST(MovementRunOrder, NoMovementsNoRunsNoSpots) {
    // A fade in the source's list does not make a run by itself; runs come from moves.
    EXPECT_TRUE(buildMovementRuns({}, {{"Src", {fadeIn(0, 10)}}}).empty());
    EXPECT_TRUE(
        mapMovementsToClipIds({}, {Json{{"clip_full_name", "a"}, {"clip_id", "1"}}}).spots.empty());
}

// A malformed fade whose end lies before its start must neither move an edge nor keep the
// widening going (two such fades would otherwise hand the edge back and forth for ever).
TEST(EdgeFades, MalformedFadesLeaveTheRangeAlone) {
    // The first fade ends at 500 and starts at 1000, the second runs the other way. For the range
    // 500-600, following the first would put the left edge at 1000, and the second would bring it
    // back to 500. For 400-1000 the right edge would swing between 1000 and 500 in the same way.
    const std::vector<ClipEntry> entries = {fadeIn(1000, 500), fadeOut(500, 1000)};
    EXPECT_EQ(extendOverEdgeFades(entries, 500, 600), (Span{500, 600}));
    EXPECT_EQ(extendOverEdgeFades(entries, 400, 1000), (Span{400, 1000}));
}

TEST(EdgeFades, GapTest) {
    // The two fades overlap at 140-150 and together cover 100-200. The clip at 150-300 reaches
    // further, but it is no fade and must not count.
    const std::vector<ClipEntry> entries = {clip(0, 100), fadeOut(100, 150), fadeIn(140, 200),
                                            clip(150, 300, "not a fade")};
    EXPECT_TRUE(_gapCoveredByFades(entries, 100, 200));
    EXPECT_TRUE(_gapCoveredByFades(entries, 200, 100)); // nothing to cover
    // Sample 200 lies past the last fade; only the ordinary clip covers it.
    EXPECT_FALSE(_gapCoveredByFades(entries, 100, 201));
    EXPECT_FALSE(_gapCoveredByFades(entries, 99, 200)); // a real clip does not bridge
    EXPECT_TRUE(_isFade("(fade in)"));
    EXPECT_TRUE(_isFade("(cross fade)"));
    // The match is case sensitive, and the next check shows that the bare word without parentheses
    // is not enough.
    EXPECT_FALSE(_isFade("(Fade in)"));
    EXPECT_FALSE(_isFade("fade"));
}

// Only a name that exactly one clip of the list carries, with a non-empty id, is spotted.
TEST(SpotPlan, UniqueNamesWithIdsOnly) {
    // The list comes as loose JSON, so an entry that is no object, a name or id that is a number
    // and a missing id must be passed over without throwing. "Thrice" checks that a third entry
    // does not bring back a name the second has ruled out.
    const std::vector<Json> clipList = {
        Json{{"clip_full_name", "Unique"}, {"clip_id", "u1"}},
        Json{{"clip_full_name", "Twice"}, {"clip_id", "t1"}},
        Json{{"clip_full_name", "Twice"}, {"clip_id", "t2"}},
        Json{{"clip_full_name", "Thrice"}, {"clip_id", "h1"}},
        Json{{"clip_full_name", "Thrice"}, {"clip_id", "h2"}},
        Json{{"clip_full_name", "Thrice"}, {"clip_id", "h3"}},
        Json{{"clip_full_name", "WithEmptyTwin"}, {"clip_id", ""}},
        Json{{"clip_full_name", "WithEmptyTwin"}, {"clip_id", "e1"}},
        Json(5),
        Json{{"clip_full_name", 3}, {"clip_id", "n1"}},
        Json{{"clip_full_name", "NoId"}},
        Json{{"clip_full_name", "NumberId"}, {"clip_id", 7}},
    };
    // The last argument is the movement's index, by which the plan is checked below. A move
    // without a name gets no spot, and the one named "3" must not match the entry whose name is
    // the number 3.
    const std::vector<ValidatedMovement> moves = {
        located(kSource, T, 0, 10, "Twice", 0),          located(kSource, T, 10, 20, "Unique", 1),
        located(kSource, T, 20, 30, std::nullopt, 2),    located(kSource, T, 30, 40, "Thrice", 3),
        located(kSource, T, 40, 50, "WithEmptyTwin", 4), located(kSource, T, 50, 60, "NoId", 5),
        located(kSource, T, 60, 70, "NumberId", 6),      located(kSource, T, 70, 80, "3", 7),
        located(kSource, T, 80, 90, "Missing", 8),
    };

    const SpotPlan plan = mapMovementsToClipIds(moves, clipList);

    std::vector<std::pair<std::size_t, std::string>> planned;
    for (const PlannedSpot& s : plan.spots)
        planned.emplace_back(s.validated.movementIndex, s.clipId);
    // "WithEmptyTwin" is planned because the entry with the empty id does not count as a second
    // carrier of the name, which leaves e1 as the only one. The spots keep the order of the moves,
    // not that of the clip list.
    const std::vector<std::pair<std::size_t, std::string>> expected = {{1, "u1"}, {4, "e1"}};
    EXPECT_EQ(planned, expected);
    ASSERT_EQ(plan.spots.size(), 2u);
    // The spot carries the whole validated move, so its range can be read from the plan without
    // going back to the list of moves.
    EXPECT_EQ(plan.spots[0].validated.start, 10);
    EXPECT_EQ(plan.spots[0].validated.end, 20);
}

} // namespace
} // namespace mirelo
