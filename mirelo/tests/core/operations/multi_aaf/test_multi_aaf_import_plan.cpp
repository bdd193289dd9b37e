/*
 * Checks the steps that bring several AAFs into one session: choosing a landing track for each
 * source track, then working out what has to move from there to the merged tracks. A manifest says
 * which merged track each source feeds, and a shared name pool keeps landing names apart. The
 * resulting plan is the input for the consolidation triples, the expected clip positions and the
 * clip movements. Entries have to be planned in order with one pool, since each plan uses up names
 * the next must avoid. The last test runs all of this on replies for real files.
 */
#include "core/operations/multi_aaf/consolidation.h"
#include "core/operations/multi_aaf/import_plan.h"
#include "core/operations/multi_aaf/multi_aaf_movements.h"
#include "core/operations/multi_aaf/staged_track_targets.h"
#include "multi_aaf_support.h"
#include "test_support.h"
#include "core/operations/name_pool.h"
#include "weaver_service.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelo {

// GoogleTest finds a PrintTo by the namespace of the type, so these two stand outside the unnamed
// namespace. A failure then reads like Lav/Lav.1->DX instead of a dump of bytes.
void PrintTo(const TrackConsolidation& t, std::ostream* os) {
    *os << t.sourceTrackName.toStdString() << '/' << t.landingTrackName.toStdString() << "->"
        << t.mergedTrackName.toStdString();
}
// The brackets show that the end is exclusive.
void PrintTo(const ClipRange& r, std::ostream* os) {
    *os << '[' << r.start << ',' << r.end << ')';
}

namespace {

using testing_support::ProjectBuilder;
using Pairs = std::vector<std::pair<QString, QString>>;

// Copies the map into a vector of pairs, so that a comparison covers the order of the keys as well
// as the contents.
template <class V> std::vector<std::pair<QString, V>> pairsOf(const OrderedMap<QString, V>& map) {
    return {map.begin(), map.end()};
}

// A free name is handed out as it is; a taken one gets the next number for that base. Each name
// handed out counts as taken from then on, so asking twice gives two names.
TEST(NamePool, UniqueNamesWithACounterPerBase) {
    NamePool pool(QStringList{"Dialog"});
    EXPECT_EQ(pool.uniquify("Dialog"), "Dialog.1");
    EXPECT_EQ(pool.uniquify("Dialog"), "Dialog.2");
    EXPECT_EQ(pool.uniquify("FX"), "FX");
    EXPECT_EQ(pool.uniquify("FX"), "FX.1");

    // Seeded suffixes are skipped and the counter goes on after the one handed out.
    NamePool seeded(QStringList{"A", "A.1"});
    EXPECT_EQ(seeded.uniquify("A"), "A.2");
    // A.2 was handed out just before, so it is taken and becomes a base with its own counter. The
    // counter of A isn't affected and goes on to A.3.
    EXPECT_EQ(seeded.uniquify("A.2"), "A.2.1"); // suffixes are not parsed back
    EXPECT_EQ(seeded.uniquify("A"), "A.3");

    // A name handed out for another base is skipped too.
    NamePool other(QSet<QString>{"B"});
    EXPECT_EQ(other.uniquify("B.1"), "B.1");
    // B.1 was handed out for another base, so B passes over it and gets B.2.
    EXPECT_EQ(other.uniquify("B"), "B.2");
    EXPECT_EQ(other.usedNames(), (QStringList{"B", "B.1", "B.2"}));
}

// Builds an entry from the raw names in file order, the index of each parsed track name, and the
// merged track each source feeds. Tests that look only at placements leave the first two empty.
MultiAafManifestEntry entry(QStringList raw, QMap<QString, int> indexByTrack,
                            QList<MultiAafTrackPlacement> placements) {
    MultiAafManifestEntry e;
    e.rawTrackNames = std::move(raw);
    e.rawIndexByTrack = std::move(indexByTrack);
    e.placements = std::move(placements);
    return e;
}

TEST(ImportPlan, SharedMergedTrackNames) {
    const QList<MultiAafManifestEntry> entries{
        entry({}, {}, {{"s1", "DX"}, {"s2", "DX"}, {"s3", "MX"}, {"s4", "FX"}}),
        entry({}, {}, {{"t1", "FX"}, {"t2", "Solo"}}),
        entry({}, {}, {{"u1", "DX"}}),
    };
    // A merged name is shared when at least two entries feed it: DX by the first and third, FX by
    // the first and second. Two sources within one entry don't make it shared, so the first entry
    // alone gives an empty list although DX occurs twice in it.
    EXPECT_EQ(sharedMergedTrackNames(entries), (QStringList{"DX", "FX"}));
    EXPECT_TRUE(sharedMergedTrackNames({entries[0]}).isEmpty());
}

// Each row plans one entry and compares both results: the renames, keyed by raw track index as
// text, and the landing name for each source track.
TEST(ImportPlan, LandingNamesAndRenames) {
    struct Case {
        const char* what;
        MultiAafManifestEntry entry;
        QStringList seed;
        QStringList shared;
        Pairs renames;
        Pairs landings;
    };
    // In the first row Boom has the lower index and takes DX, while Lav finds its own name free
    // and keeps it, so only index 0 is renamed. In the duplicate row index 1 is known as Dialog.1
    // but still called Dialog in the file, so it needs a rename to reach that name. Landing on an
    // unshared merged track uses its name even though the pool holds it: FX becomes Effects, not
    // Effects.1. A dropped track may be renamed but gets no landing.
    const Case cases[] = {
        {"two tracks aimed at an unshared merged track: the lower index lands on it",
         entry({"Boom", "Lav"}, {{"Boom", 0}, {"Lav", 1}}, {{"Lav", "DX"}, {"Boom", "DX"}}),
         {"DX"},
         {},
         {{"0", "DX"}},
         {{"Boom", "DX"}, {"Lav", "Lav"}}},
        {"a shared merged track gets a staging track",
         entry({"Dialog"}, {{"Dialog", 0}}, {{"Dialog", "Dialog"}}),
         {"Dialog"},
         {"Dialog"},
         {{"0", "Dialog.1"}},
         {{"Dialog", "Dialog.1"}}},
        {"a dropped raw track gets a pool name, renamed only when it differs",
         entry({"Keep", "Dropped", "Taken", "FX"}, {{"Keep", 0}, {"FX", 3}},
               {{"Keep", "Keep"}, {"FX", "Effects"}}),
         {"Keep", "Effects", "Taken"},
         {},
         {{"2", "Taken.1"}, {"3", "Effects"}},
         {{"Keep", "Keep"}, {"FX", "Effects"}}},
        {"all names kept: no renames",
         entry({"DX", "MX"}, {{"DX", 0}, {"MX", 1}}, {{"DX", "DX"}, {"MX", "MX"}}),
         {"DX", "MX"},
         {},
         {},
         {{"DX", "DX"}, {"MX", "MX"}}},
        {"duplicate raw names parsed as name.1",
         entry({"Dialog", "Dialog"}, {{"Dialog", 0}, {"Dialog.1", 1}},
               {{"Dialog", "DX"}, {"Dialog.1", "DX"}}),
         {"DX"},
         {},
         {{"0", "DX"}, {"1", "Dialog.1"}},
         {{"Dialog", "DX"}, {"Dialog.1", "Dialog.1"}}},
        {"a source without a placement stages under its own name",
         entry({"Orphan"}, {{"Orphan", 0}}, {}),
         {"Orphan"},
         {},
         {{"0", "Orphan.1"}},
         {{"Orphan", "Orphan.1"}}},
    };
    for (const Case& c : cases) {
        // A new pool for each row, because names used in one row would change the suffixes in the
        // next.
        NamePool pool(c.seed);
        const EntryImportPlan plan = buildEntryImportPlan(c.entry, pool, c.shared);
        EXPECT_EQ(pairsOf(plan.trackRenames), c.renames) << c.what;
        EXPECT_EQ(pairsOf(plan.landingByTrack), c.landings) << c.what;
    }
}

// Both entries feed Dialog, so neither lands on it. The shared pool gives Dialog.1 to the first
// and Dialog.2 to the second; with a pool for each, both would get Dialog.1.
TEST(ImportPlan, OnePoolServesEveryEntryOfARun) {
    MultiAafManifest manifest;
    manifest.entries = {entry({"Dialog", "Music"}, {{"Dialog", 0}, {"Music", 1}},
                              {{"Dialog", "Dialog"}, {"Music", "Music"}}),
                        entry({"Dialog"}, {{"Dialog", 0}}, {{"Dialog", "Dialog"}})};
    const QStringList shared = sharedMergedTrackNames(manifest.entries);
    NamePool pool(QStringList{"Dialog", "Music"});
    const EntryImportPlan first = buildEntryImportPlan(manifest.entries[0], pool, shared);
    const EntryImportPlan second = buildEntryImportPlan(manifest.entries[1], pool, shared);
    EXPECT_EQ(pairsOf(first.landingByTrack), (Pairs{{"Dialog", "Dialog.1"}, {"Music", "Music"}}));
    EXPECT_EQ(pairsOf(second.landingByTrack), (Pairs{{"Dialog", "Dialog.2"}}));

    // Music lands on its merged track directly, so only Dialog needs a triple of source, landing
    // and merged name.
    EXPECT_EQ(consolidationTriples(0, manifest, first),
              (QList<TrackConsolidation>{{"Dialog", "Dialog.1", "Dialog"}}));
    EXPECT_EQ(consolidationTriples(1, manifest, second),
              (QList<TrackConsolidation>{{"Dialog", "Dialog.2", "Dialog"}}));
    // An index past the two entries gives an empty list.
    EXPECT_TRUE(consolidationTriples(5, manifest, second).isEmpty());
}

// A triple is made only where a source has a placement and its landing name differs from the
// merged one. The result is ordered by landing name, not by source or merged name.
TEST(Consolidation, TriplesSortedByLandingName) {
    MultiAafManifest manifest;
    manifest.entries = {entry({}, {}, {{"b", "DX"}, {"a", "MX"}, {"c", "C"}, {"d", "D"}})};
    EntryImportPlan plan;
    plan.landingByTrack.set("b", "b.1");
    plan.landingByTrack.set("a", "a.1");
    plan.landingByTrack.set("c", "C");       // landed directly: nothing to move
    plan.landingByTrack.set("e", "E");       // no placement: nothing to move
    plan.landingByTrack.set("d", "Z-upper"); // code units: upper case before lower case
    // Z-upper comes before a.1 and b.1 because the code of Z is 90 and that of a is 97.
    EXPECT_EQ(
        consolidationTriples(0, manifest, plan),
        (QList<TrackConsolidation>{{"d", "Z-upper", "D"}, {"a", "a.1", "MX"}, {"b", "b.1", "DX"}}));

    EntryImportPlan direct;
    direct.landingByTrack.set("c", "C");
    EXPECT_TRUE(consolidationTriples(0, manifest, direct).isEmpty());
}

// Ranges may come in any order. Those that overlap or touch are joined, while one sample between
// them keeps them apart.
TEST(Consolidation, ContiguousRuns) {
    struct Case {
        QList<ClipRange> ranges;
        QList<ClipRange> expected;
    };
    // The members of ClipRange are initialised end first; the lambda swaps them so that the rows
    // can be read as start, end.
    auto r = [](Samples start, Samples end) { return ClipRange{end, start}; };
    // In the last row 10-20 lies inside 0-30 and mustn't shorten it. 30-35 touches its end and
    // extends it to 35, and 40-50 stays alone.
    const Case cases[] = {
        {{}, {}},
        {{r(0, 10), r(10, 20), r(25, 30)}, {r(0, 20), r(25, 30)}},
        {{r(5, 8), r(0, 10)}, {r(0, 10)}},
        {{r(0, 10), r(11, 12)}, {r(0, 10), r(11, 12)}}, // a gap of one sample
        {{r(40, 50), r(0, 30), r(10, 20), r(30, 35)}, {r(0, 35), r(40, 50)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contiguousRuns(c.ranges), c.expected);
}

// For each landing track the earliest clip of the chosen entry counts, plus the origin of the
// manifest. Boom has clips at 500 and 100 on two project tracks, so Boom.1 is expected at 1000 +
// 100 = 1100.
TEST(StagedTrackTargets, EarliestExpectedPositionPerLandingTrack) {
    ProjectBuilder b;
    const auto late = b.clip("late");
    const auto early = b.clip("early");
    const auto otherEntry = b.clip("other");
    const auto noLanding = b.clip("no-landing");
    const auto video = b.clip("video");
    const auto second = b.clip("second");
    b.track("DX", Category::speech, {{late, 500}, {otherEntry, 600}, {noLanding, 700}});
    b.track("FX", Category::sfx, {{second, 300}});
    b.track("DX 2", Category::speech, {{early, 100}});
    // The picture clip is placed at zero and assigned to Boom. If video tracks were counted,
    // Boom.1 would come out at 1000 instead of 1100.
    TrackOptions videoOptions;
    videoOptions.clips.append({video->id(), 0});
    ProjectFields fields;
    fields.clips = b.build().clips();
    fields.tracks = b.build().tracks();
    fields.tracks.prepend(Track("Picture", Category::video, MediaType::video, 1, videoOptions));
    const Project project{fields};

    MultiAafManifest manifest;
    manifest.originSample = 1000;
    manifest.entries.resize(2);
    // One clip is assigned to Gone, for which the plan has no landing, and the clip of the other
    // entry is listed below under the same source name Boom. Neither may affect the result for
    // entry 0.
    manifest.entries[0].trackOfClip = {{late->id(), "Boom"},
                                       {early->id(), "Boom"},
                                       {noLanding->id(), "Gone"},
                                       {video->id(), "Boom"},
                                       {second->id(), "Hard FX"}};
    manifest.entries[1].trackOfClip = {{otherEntry->id(), "Boom"}};
    EntryImportPlan plan;
    plan.landingByTrack.set("Hard FX", "Hard FX");
    plan.landingByTrack.set("Boom", "Boom.1");

    // Boom.1 comes first although Hard FX was put into the plan before it.
    EXPECT_EQ(pairsOf(stagedTrackTargets(0, manifest, plan, project)),
              (std::vector<std::pair<QString, Samples>>{{"Boom.1", 1100}, {"Hard FX", 1300}}));
    // Without landings there is nothing to expect, even though the entry has a clip.
    EXPECT_TRUE(pairsOf(stagedTrackTargets(1, manifest, EntryImportPlan{}, project)).empty());
}

// The correction is real time minus label time, in samples. At 23.976 or 29.97 without drop frame,
// a label hour lasts longer than a real one, so it is positive. At 25 and 24 fps it is zero, even
// with the drop-frame flag set.
TEST(StagedTrackTargets, RealTimeCorrectionOfAnEntryStart) {
    constexpr Samples hour = Samples{3600} * 48000;
    constexpr Samples minute = Samples{60} * 48000;
    struct Case {
        Samples start;
        double fps;
        bool dropFrame;
        Samples expected;
    };
    // Drop frame leaves out two labels in the first minute at 29.97 and four at 59.94, giving 1800
    // - 2 = 1798 and 3600 - 4 = 3596 frames. Both last about 59.9933 s, so the correction is
    // negative: 2879680 - 2880000 = -320 samples.
    const Case cases[] = {
        {hour, 25, false, 0},
        {hour, 24, true, 0},
        {hour, 23.976, false, std::llround(hour * 24 / 23.976) - hour},
        {hour, 29.97, false, std::llround(hour * 30 / 29.97) - hour},
        {hour, 29.97, true, 0}, // drop-frame label time is real time at whole hours
        {minute, 29.97, true, std::llround(1798 / 29.97 * 48000) - minute},
        {minute, 59.94, true, std::llround(3596 / 59.94 * 48000) - minute},
    };
    for (const Case& c : cases) {
        MultiAafManifestEntry e;
        e.startSample = c.start;
        EXPECT_EQ(entryRealCorrection(e, c.fps, c.dropFrame, 48000), c.expected)
            << c.start << " at " << c.fps << (c.dropFrame ? " DF" : "");
    }
    // A fixed number beside the formulas: an hour label at 23.976 lies 172973 samples, about 3.6
    // s, after the real hour.
    EXPECT_EQ(std::llround(hour * 24 / 23.976) - hour, 172973);
}

// Six clips lie on the merged track DX and each takes a different way through the function. Only
// the staged one yields a movement; the others are left out, two of them with a printed line.
TEST(MultiAafMovements, MovesFromLandingTracksToMergedTracks) {
    ProjectBuilder b;
    const auto direct = b.clip("direct");
    const auto staged = b.clip("staged");
    const auto failed = b.clip("failed");
    const auto orphan = b.clip("orphan");
    const auto unplanned = b.clip("unplanned");
    const auto nameless = b.clip("nameless");
    b.track(
        "DX", Category::speech,
        {{direct, 0}, {staged, 10}, {failed, 20}, {orphan, 30}, {unplanned, 40}, {nameless, 50}});
    const Project project = b.build();
    const TrackId dxId = project.tracks()[0].id();

    MultiAafManifest manifest;
    manifest.entries.resize(3);
    // direct landed on DX already and needs no move. orphan is listed in no entry and is passed
    // over without a message, as is failed, whose entry is in the failed set.
    manifest.entries[0].trackOfClip = {
        {direct->id(), "Boom"}, {staged->id(), "Lav"}, {nameless->id(), "Unknown"}};
    manifest.entries[1].trackOfClip = {{failed->id(), "Boom"}};
    manifest.entries[2].trackOfClip = {{unplanned->id(), "X"}};
    EntryImportPlan plan;
    plan.landingByTrack.set("Boom", "DX");
    plan.landingByTrack.set("Lav", "Lav.1");
    // Entry 2 has no plan, so its clip has no import name. Entry 1 has one, which shows that
    // failed is left out because of the failed set and not for want of a plan.
    const QMap<int, EntryImportPlan> plans{{0, plan}, {1, plan}};

    QStringList printed;
    const QList<ClipMovement> movements = computeMultiAafMovements(
        project, manifest, plans, {1}, [&](const QString& line) { printed.append(line); });
    ASSERT_EQ(movements.size(), 1);
    EXPECT_EQ(movements[0].clipId, staged->id());
    EXPECT_EQ(movements[0].clipName, "staged");
    // The landing track doesn't exist in the project, so its id is made from its name. The target
    // id is made the same way and therefore differs from the id of the project's own DX track.
    EXPECT_EQ(movements[0].sourceTrackId, TrackId(QStringLiteral("Lav.1")));
    EXPECT_EQ(movements[0].sourceTrackName, "Lav.1");
    EXPECT_EQ(movements[0].targetTrackId, TrackId(QStringLiteral("DX")));
    EXPECT_EQ(movements[0].targetTrackName, "DX");
    EXPECT_EQ(movements[0].startSample, 10);
    EXPECT_NE(movements[0].targetTrackId, dxId); // track ids are the Pro Tools names
    // The lines follow the order of the clips on the track, 40 before 50, not the order of the
    // entries. Entry numbers in the text count from zero.
    EXPECT_EQ(printed, (QStringList{QStringLiteral("[MultiAafMovements] no import name for clip %1 "
                                                   "(entry 2, track \"X\") — skipping")
                                        .arg(unplanned->id().text()),
                                    QStringLiteral("[MultiAafMovements] no import name for clip %1 "
                                                   "(entry 0, track \"Unknown\") — skipping")
                                        .arg(nameless->id().text())}));
}

// A run over what the real AAF service answers for a Resolve timeline from one hour (tracks
// "Audio 1" and "Audio 2") and a Pro Tools session from zero (track "Audio 1"): both feed the
// merged "Audio 1", which is therefore staged for each, while "Audio 2" lands directly.
TEST(ImportPlan, RealInfoRepliesOfTheAafService) {
    // Without the replies the test ends here and doesn't fail.
    const auto replies = testing_support::realInfoReplies(
        {"LibAAF/test/aaf/DR_Audio_Levels.aaf",
         "LibAAF/test/aaf/PT_Multichannel_stereo_multi_source.aaf"});
    if (!replies)
        return;
    const testing_support::MergedFixture merged = testing_support::mergeInfoReplies(*replies);
    const MultiAafManifest& manifest = merged.manifest;
    ASSERT_EQ(manifest.entries.size(), 2);
    EXPECT_EQ(manifest.originSample, 0);

    const QStringList shared = sharedMergedTrackNames(manifest.entries);
    EXPECT_EQ(shared, (QStringList{"Audio 1"}));
    // The run seeds the merged names and the live session's names.
    NamePool pool(QStringList{"Audio 1", "Audio 2", "Audio 1.1"});
    // The plans are made in index order because the pool is used up on the way: Audio 1.1 is
    // seeded, so entry 0 gets Audio 1.2 and entry 1 gets Audio 1.3. In the other order the two
    // names would be swapped.
    QMap<int, EntryImportPlan> plans;
    for (int i = 0; i < manifest.entries.size(); ++i)
        plans.insert(i, buildEntryImportPlan(manifest.entries[i], pool, shared));
    EXPECT_EQ(pairsOf(plans[0].trackRenames), (Pairs{{"0", "Audio 1.2"}}));
    EXPECT_EQ(pairsOf(plans[0].landingByTrack),
              (Pairs{{"Audio 1", "Audio 1.2"}, {"Audio 2", "Audio 2"}}));
    EXPECT_EQ(pairsOf(plans[1].trackRenames), (Pairs{{"0", "Audio 1.3"}}));

    // The earliest clip of each landing track, read straight from the replies.
    auto earliest = [&](qsizetype reply, qsizetype track) {
        // Starting from the largest value lets the first clip replace it; for a track without
        // clips that value would be returned.
        Samples first = std::numeric_limits<Samples>::max();
        for (const auto& clip : (*replies)[reply].first.at("tracks").at(track).at("clips"))
            first = std::min(first, clip.at("timeline_start_samples").get<Samples>());
        return first;
    };
    // Clip positions in a reply count from the start of its own timeline, so the hour at which
    // this one begins is added. The origin of the manifest is zero and adds nothing.
    const Samples resolveStart = Samples{3600} * 48000;
    EXPECT_EQ(
        pairsOf(stagedTrackTargets(0, manifest, plans[0], merged.project)),
        (std::vector<std::pair<QString, Samples>>{{"Audio 1.2", resolveStart + earliest(0, 0)},
                                                  {"Audio 2", resolveStart + earliest(0, 1)}}));
    EXPECT_EQ(consolidationTriples(1, manifest, plans[1]),
              (QList<TrackConsolidation>{{"Audio 1", "Audio 1.3", "Audio 1"}}));

    const auto clipsOn = [&](qsizetype reply, qsizetype track) {
        return (*replies)[reply].first.at("tracks").at(track).at("clips").size();
    };
    // Both names are compared, so a clip that left the right landing track for a wrong target
    // would be missing from the count.
    auto countFrom = [](const QList<ClipMovement>& movements, const char* landing) {
        return std::count_if(movements.begin(), movements.end(), [&](const ClipMovement& m) {
            return m.sourceTrackName == QLatin1String(landing) &&
                   m.targetTrackName == QLatin1String("Audio 1");
        });
    };
    const QList<ClipMovement> all = computeMultiAafMovements(merged.project, manifest, plans, {});
    // Only the clips of the two staged tracks move. Those on Audio 2 landed directly and aren't
    // part of the sum.
    EXPECT_EQ(static_cast<size_t>(all.size()), clipsOn(0, 0) + clipsOn(1, 0));
    EXPECT_EQ(static_cast<size_t>(countFrom(all, "Audio 1.2")), clipsOn(0, 0));
    EXPECT_EQ(static_cast<size_t>(countFrom(all, "Audio 1.3")), clipsOn(1, 0));
    // With entry 1 marked as failed, just the clips of the first reply's Audio 1 remain, although
    // the plan for entry 1 is still passed in.
    const QList<ClipMovement> withoutFailed =
        computeMultiAafMovements(merged.project, manifest, plans, {1});
    EXPECT_EQ(static_cast<size_t>(withoutFailed.size()), clipsOn(0, 0));
}

} // namespace
} // namespace mirelo
