/*
 * These tables pin down how batch renaming builds new names, how clashing names get numbered, and
 * when a group of clips may move onto one track. Three builders each fill a BatchRenameSpec for a
 * single mode, leaving the rest at its defaults, and computeBatchRenames turns a name list plus
 * that spec into the new names. uniquifyBatchNames is checked on its own lists, apart from the
 * modes. trackFitsClipGroup gets the moving clips, the ranges taken on the target and the target's
 * channel state, and answers yes or no.
 */
#include "test_support.h"
#include "core/operations/batch_rename.h"
#include "core/operations/clip_group_move.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

BatchRenameSpec replaceSpec(QString find, QString replace) {
    BatchRenameSpec options;
    options.mode = BatchRenameMode::replaceText;
    options.find = std::move(find);
    options.replace = std::move(replace);
    return options;
}

BatchRenameSpec addSpec(QString text, BatchTextPosition position) {
    BatchRenameSpec options;
    options.mode = BatchRenameMode::addText;
    options.text = std::move(text);
    options.position = position;
    return options;
}

// The base goes into customName, not into the text field that the add mode uses. It is trimmed,
// and an index is joined to it with a space, so " DX " from 1 gives "DX 1". A counter is joined
// without a space and padded to five digits: 42 gives "DX00042", while 123456 keeps all six
// digits.
BatchRenameSpec formatSpec(QString base, std::int64_t start, BatchFormatKind kind,
                           BatchTextPosition position) {
    BatchRenameSpec options;
    options.mode = BatchRenameMode::format;
    options.customName = std::move(base);
    options.startNumber = start;
    options.formatKind = kind;
    options.numberPosition = position;
    return options;
}

// One pair of positions serves both added text and numbers, so these short names fit the add and
// the format rows alike.
constexpr auto after = BatchTextPosition::afterName;
constexpr auto before = BatchTextPosition::beforeName;
constexpr auto index = BatchFormatKind::nameAndIndex;
constexpr auto counter = BatchFormatKind::nameAndCounter;

TEST(BatchRename, ComputesNamesPerMode) {
    struct Case {
        const char* what;
        QStringList names;
        BatchRenameSpec options;
        QStringList expected;
    };
    // Removing "Take" from "Take 1" leaves " 1", which is trimmed to "1". Removing it from "Take"
    // leaves nothing, and then the old name stays, so a replacement cannot blank a name. With an
    // empty search text the name comes back untouched, outer spaces included.
    const Case cases[] = {
        {"replace, trimmed", {"Take 1", "Take"}, replaceSpec("Take", ""), {"1", "Take"}},
        {"replace every occurrence, case-sensitive",
         {"ab-AB-ab"},
         replaceSpec("ab", "x"),
         {"x-AB-x"}},
        {"replace with nothing to find", {" Door "}, replaceSpec("", "x"), {" Door "}},
        {"add after", {"Door"}, addSpec(" FX", after), {"Door FX"}},
        {"add before", {"Door"}, addSpec("FX ", before), {"FX Door"}},
        {"added text is never trimmed", {"Door "}, addSpec("x ", after), {"Door x "}},
        {"add nothing", {"Door"}, addSpec("", after), {"Door"}},
        {"index after", {"a", "b"}, formatSpec(" DX ", 1, index, after), {"DX 1", "DX 2"}},
        {"index before", {"a", "b"}, formatSpec("DX", 9, index, before), {"9 DX", "10 DX"}},
        {"counter before",
         {"a", "b"},
         formatSpec("DX", 1, counter, before),
         {"00001DX", "00002DX"}},
        {"counter after", {"a"}, formatSpec("DX", 42, counter, after), {"DX00042"}},
        {"wide counters are not cut",
         {"a"},
         formatSpec("DX", 123456, counter, before),
         {"123456DX"}},
        {"negative counter keeps its sign in front",
         {"a"},
         formatSpec("DX", -3, counter, after),
         {"DX-00003"}},
        {"empty base keeps each name",
         {"Door", "Car"},
         formatSpec("  ", 1, index, after),
         {"Door 1", "Car 2"}},
        {"empty names and base: the joined text",
         {" "},
         formatSpec("", 1, counter, after),
         {"00001"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeBatchRenames(c.names, c.options), c.expected) << c.what;
}

// Names are settled in list order, each against the taken set and the results before it. A number
// is appended to the whole name, so "dx 1" becomes "dx 1 2" and not "dx 2".
TEST(BatchRename, UniquifiesIgnoringCase) {
    struct Case {
        QStringList names;
        QSet<QString> taken;
        QStringList expected;
    };
    // In the third row "a" clashes with "A" and becomes "a 2"; the last "A" then finds "A 2" used
    // as well, ignoring case, and moves on to "A 3".
    const Case cases[] = {
        {{"DX 1", "dx 1"}, {"Music"}, {"DX 1", "dx 1 2"}},
        {{"Music"}, {"MUSIC", "music 2"}, {"Music 3"}},
        {{"A", "a", "A"}, {}, {"A", "a 2", "A 3"}},
        {{"A 2", "A", "a"}, {}, {"A 2", "A", "a 3"}},
        {{"Free"}, {"Other"}, {"Free"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uniquifyBatchNames(c.names, c.taken), c.expected)
            << c.names.join('|').toStdString();
}

// A group clip names the track it comes from, so one that carries target is already in place and
// does not count as moving.
const TrackId trackA(QStringLiteral("A"));
const TrackId trackB(QStringLiteral("B"));
const TrackId target(QStringLiteral("T"));

TEST(ClipGroupFit, ChannelsAndOverlaps) {
    struct Case {
        const char* what;
        QList<GroupMoveClip> group;
        // Ranges are half-open, may come in any order and may overlap each other. A clip at 500
        // lies within 0 to 1000 even though the range that starts closest before it, 200 to 210,
        // has ended, so looking at the nearest start alone would wrongly accept it.
        QList<OccupiedRange> occupied;
        int channels;
        // When set, the track's own channel count does not decide: stereo clips fit although
        // channels is 1. The moving clips must still agree among themselves.
        bool empty;
        bool fits;
    };
    // Group clips read as track, start, length, channels. A clip at 110 of length 90 ends at 200,
    // exactly where the next range starts, and fits. A zero-length clip at 5 is refused inside a
    // clip running 0 to 10, but accepted at the start of one running 5 to 15.
    const Case cases[] = {
        {"nothing moves", {{target, 0, 10, 1}, {target, 20, 10, 1}}, {}, 1, false, false},
        {"an empty group", {}, {}, 1, true, false},
        {"mono clips on a mono track",
         {{trackA, 0, 10, 1}, {trackB, 10, 10, 1}},
         {},
         1,
         false,
         true},
        {"mono and stereo never fit",
         {{trackA, 0, 10, 1}, {trackB, 20, 10, 2}},
         {},
         2,
         true,
         false},
        {"stereo clips fit an empty track",
         {{trackA, 0, 10, 2}, {trackB, 20, 10, 2}},
         {},
         1,
         true,
         true},
        {"stereo clips do not fit a mono track", {{trackA, 0, 10, 2}}, {}, 1, false, false},
        {"clips already on the target are not tested",
         {{target, 0, 100, 2}, {trackA, 0, 10, 1}},
         {},
         1,
         false,
         true},
        {"ends where a taken range starts",
         {{trackA, 0, 10, 1}},
         {{.end = 20, .start = 10}},
         1,
         false,
         true},
        {"starts where a taken range ends",
         {{trackA, 20, 10, 1}},
         {{.end = 20, .start = 10}},
         1,
         false,
         true},
        {"overlaps a taken range",
         {{trackA, 5, 10, 1}},
         {{.end = 20, .start = 10}},
         1,
         false,
         false},
        {"inside a long taken range met before short ones",
         {{trackA, 500, 10, 1}},
         {{.end = 1000, .start = 0}, {.end = 110, .start = 100}, {.end = 210, .start = 200}},
         1,
         false,
         false},
        {"between taken ranges",
         {{trackA, 110, 90, 1}},
         {{.end = 210, .start = 200}, {.end = 110, .start = 100}},
         1,
         false,
         true},
        {"moving clips overlap each other",
         {{trackA, 0, 10, 1}, {trackB, 9, 10, 1}},
         {},
         1,
         false,
         false},
        {"a moving clip inside a longer one met earlier",
         {{trackA, 0, 100, 1}, {trackB, 10, 10, 1}, {trackB, 50, 10, 1}},
         {},
         1,
         false,
         false},
        {"moving clips touch", {{trackB, 10, 10, 1}, {trackA, 0, 10, 1}}, {}, 1, false, true},
        {"equal starts overlap", {{trackA, 0, 10, 1}, {trackB, 0, 20, 1}}, {}, 1, false, false},
        {"an empty clip inside a moving clip",
         {{trackA, 0, 10, 1}, {trackB, 5, 0, 1}},
         {},
         1,
         false,
         false},
        {"an empty clip at the start of a moving clip",
         {{trackA, 5, 10, 1}, {trackB, 5, 0, 1}},
         {},
         1,
         false,
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trackFitsClipGroup(c.group, c.occupied, c.channels, c.empty, target), c.fits)
            << c.what;
}

} // namespace
} // namespace mirelo
