/*
 * Tests how several source projects are merged onto one timeline, from snapping an entry's start
 * to a frame, through merging, to the session info and the manifest that records where clips came
 * from. Small projects built by source() go into mergeProjects with a start sample, and the tests
 * read back the merged project and one draft per entry. A draft maps old clip ids to new ones and
 * source track names to merged ones. The manifest needs a finished merge, because it takes its
 * placements from those drafts. The preserved mode keeps tracks apart under unique names, while
 * the consolidated mode lets entries share tracks.
 */
#include "core/operations/multi_aaf/build_manifest.h"
#include "core/operations/multi_aaf/merge_projects.h"
#include "member_values.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirelo {
namespace {

using testing_support::memberValues;

// A track of a small source project: its Pro Tools and display names, kind, side and clips
// (name, start, length).
struct TrackShape {
    QString proTools;
    QString display = {}; // the Pro Tools name when empty
    Category category = Category::speech;
    int channels = 1;
    // Only sets the channel option. A suffix such as "_L" in the name is independent of it, so a
    // test can use either one without the other.
    std::optional<QString> side = std::nullopt;
    QList<std::tuple<QString, Samples, Samples>> clips = {};
};

// Rate and duration describe the project in its own samples, and nothing is converted here. Clip
// ids are generated, so two calls with the same shapes give projects whose clips differ.
Project source(const QString& name, int rate, Samples duration, const QList<TrackShape>& tracks,
               const QList<Marker>& markers = {}) {
    ProjectFields fields;
    fields.name = name;
    fields.sampleRate = rate;
    fields.durationSamples = duration;
    fields.markers = markers;
    for (const TrackShape& shape : tracks) {
        TrackOptions options;
        options.proToolsName = shape.proTools;
        options.channel = shape.side;
        for (const auto& [clipName, start, length] : shape.clips) {
            ClipOptions clipOptions;
            // An odd in-point shows rounding when the rate is halved: 441 at 96 kHz is 220.5 at 48
            // kHz.
            clipOptions.sourceInSamples = 441;
            auto clip = std::make_shared<Clip>(QStringLiteral("/a/") + clipName, clipName, length,
                                               MediaType::audio, shape.channels, clipOptions);
            fields.clips.insert(clip->id(), clip);
            // The track stores the clip's id and start only, while the length stays with the clip.
            // That is why a change of rate has to touch both.
            options.clips.append({clip->id(), start});
        }
        // The Pro Tools name also goes in through the options, so it stays as given when the
        // display name differs.
        fields.tracks.append(Track(shape.display.isEmpty() ? shape.proTools : shape.display,
                                   shape.category, MediaType::audio, shape.channels, options));
    }
    return Project(std::move(fields));
}

// Names come in track order, so comparing the list tests the order of the merged tracks as well.
QStringList proToolsNames(const Project& project) {
    QStringList names;
    for (const Track& track : project.tracks())
        names.append(track.proToolsName());
    return names;
}

QStringList displayNames(const Project& project) {
    QStringList names;
    for (const Track& track : project.tracks())
        names.append(track.name());
    return names;
}

std::vector<Samples> starts(const Track& track) {
    return memberValues(track.clips(), &PlacedClip::timelineStartSamples);
}

// A frame at 48 kHz and 25 fps is 1920 samples. For 1765 at 44.1 kHz the position is about 1921 at
// 48 kHz, which snaps down to 1920, and that is 1764 back at the source rate. At 29.97 fps a frame
// is about 1601.6 samples, so 1601 still belongs to frame 0.
TEST(QuantizeEntryStart, SnapsDownToTheFrameAtTheTargetRate) {
    struct Case {
        int sourceRate;
        Samples start;
        int targetRate;
        double fps;
        // The same snapped instant twice: first in source samples, then in target samples.
        std::pair<Samples, Samples> snapped;
    };
    const Case cases[] = {
        {48000, 480001, 48000, 25, {480000, 480000}}, // one sample past a frame goes back
        {48000, 1920, 48000, 25, {1920, 1920}},       // on a frame: unchanged
        {48000, 1919, 48000, 25, {0, 0}},             // never forward to the next frame
        {44100, 44100, 48000, 25, {44100, 48000}},
        {44100, 1765, 48000, 25, {1764, 1920}}, // 1921 at 48 kHz snaps to 1920
        {96000, 3841, 48000, 25, {3840, 1920}}, // 1920.5 rounds half away from zero
        {48000, 1601, 48000, 29.97, {0, 0}},
        {48000, 0, 48000, 24, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quantizeEntryStart(c.sourceRate, c.start, c.targetRate, c.fps), c.snapped)
            << c.sourceRate << " " << c.start << " " << c.targetRate << " " << c.fps;
}

TEST(MergeProjects, PreservedModeKeepsEveryTrackWithUniqueNames) {
    // Both entries get the same shapes, so the second one collides on every track name.
    const QList<TrackShape> tracks = {
        {"Music", {}, Category::music, 1, std::nullopt, {{"song", 100, 500}}},
        {"Dialog_L", {}, Category::speech, 1, QString("left"), {{"dl", 0, 10}}},
        {"Dialog_R", {}, Category::speech, 1, QString("right"), {{"dr", 0, 10}}},
    };
    const Project first = source("first", 48000, 1000, tracks, {{"hit", 50}});
    const Project second = source("second", 48000, 2000, tracks);
    const MergeResult merged =
        mergeProjects({{first, 48000}, {second, 96000}}, MultiAafImportMode::preserved, 48000, 25);

    // The origin is the earliest entry start, and merged positions count from it. Here 48000
    // samples at 48 kHz is one second, hence the timecode 00:00:01:00 below.
    EXPECT_EQ(merged.originSample, 48000);
    const Project& project = merged.project;
    EXPECT_EQ(project.name(), "Multi-AAF");
    EXPECT_EQ(project.timecodeStart(), "00:00:01:00");
    // The number goes before the side suffix, giving "Dialog.1_L" and not "Dialog_L.1", so both
    // halves of the pair keep a common base.
    EXPECT_EQ(proToolsNames(project), QStringList({"Music", "Dialog_L", "Dialog_R", "Music.1",
                                                   "Dialog.1_L", "Dialog.1_R"}));
    // In the sources the display names equal the Pro Tools names, and they then follow the
    // renaming: "Music.1", not the "Music 2" that separate display numbering would give.
    EXPECT_EQ(displayNames(project), proToolsNames(project));
    EXPECT_EQ(project.tracks()[3].sourceAafName(), "second");
    EXPECT_EQ(project.tracks()[4].channel(), "left");
    EXPECT_EQ(starts(project.tracks()[0]), std::vector<Samples>{100});
    // The second entry starts 96000 - 48000 = 48000 samples after the origin, so its clip at 100
    // lands on 48100.
    EXPECT_EQ(starts(project.tracks()[3]), std::vector<Samples>{48100});
    // The end of the last entry counts, not the sum of the lengths: the first entry ends at 1000,
    // well before the second begins.
    EXPECT_EQ(project.durationSamples(), 48000 + 2000);

    // Same rate: the clip objects and their ids are taken over.
    EXPECT_EQ(project.clips().size(), first.clips().size() + second.clips().size());
    for (auto it = first.clips().cbegin(); it != first.clips().cend(); ++it)
        EXPECT_EQ(project.getClip(it.key()), it.value());
    ASSERT_EQ(merged.drafts.size(), 2);
    EXPECT_EQ(merged.drafts[1].clipIdMap.size(), second.clips().size());
    // Each pair holds the source's Pro Tools name and the merged one, in the entry's track order.
    EXPECT_EQ(merged.drafts[1].placements,
              (QList<MultiAafTrackPlacement>{
                  {"Music", "Music.1"}, {"Dialog_L", "Dialog.1_L"}, {"Dialog_R", "Dialog.1_R"}}));

    // The first entry's marker, then a boundary at each entry's start.
    ASSERT_EQ(project.markers().size(), 3);
    EXPECT_EQ(project.markers()[0].positionSamples, 50);
    EXPECT_EQ(project.markers()[1].comment, "first");
    EXPECT_TRUE(project.markers()[1].isBoundary());
    // This marker at 0 follows the one at 50, so the list is not ordered by position.
    EXPECT_EQ(project.markers()[1].positionSamples, 0);
    EXPECT_EQ(project.markers()[2].comment, "second");
    EXPECT_EQ(project.markers()[2].positionSamples, 48000);
}

TEST(MergeProjects, OneEntryHasNoBoundaryAndStartsAtItsOwnStart) {
    const Project only = source("only", 48000, 1000, {{"A", {}, Category::sfx}});
    const MergeResult merged =
        mergeProjects({{only, 1920}}, MultiAafImportMode::preserved, 48000, 25);
    // The entry's own start becomes the origin, so the lead of 1920 samples is not added to the
    // duration.
    EXPECT_EQ(merged.originSample, 1920);
    EXPECT_TRUE(merged.project.markers().isEmpty());
    EXPECT_EQ(merged.project.durationSamples(), 1000);
}

TEST(MergeProjects, DisplayNamesAreNumberedAcrossEntries) {
    struct Case {
        const char* what;
        QList<QString> displays; // one track per entry, Pro Tools names differ from these
        QStringList merged;
    };
    // A trailing number counts as a counter only from 2 up, so "Take 1" is a whole name and its
    // double becomes "Take 1 2". The second "Boom 3" finds its number taken, goes back to the base
    // "Boom" and gets the lowest free number, 2.
    const Case cases[] = {
        {"equal names are numbered",
         {"Dialog", "Dialog", "Dialog"},
         {"Dialog", "Dialog 2", "Dialog 3"}},
        {"a number below 2 stays part of the name", {"Take 1", "Take 1"}, {"Take 1", "Take 1 2"}},
        {"a free number is kept", {"Boom 3", "Boom", "Boom 3"}, {"Boom 3", "Boom", "Boom 2"}},
        {"the side suffix stays outside", {"Amb_L", "Amb_L"}, {"Amb_L", "Amb 2_L"}},
    };
    for (const Case& c : cases) {
        QList<MergeInput> inputs;
        // The names pt0, pt1 and so on are unique, so no Pro Tools renaming happens and only the
        // display numbering is at work.
        for (qsizetype i = 0; i < c.displays.size(); ++i)
            inputs.append({source(QString::number(i), 48000, 10,
                                  {{QStringLiteral("pt%1").arg(i), c.displays[i]}}),
                           0});
        const MergeResult merged = mergeProjects(inputs, MultiAafImportMode::preserved, 48000, 25);
        EXPECT_EQ(displayNames(merged.project), c.merged) << c.what;
    }
}

TEST(MergeProjects, ProToolsNamesAndSideSuffixes) {
    struct Case {
        const char* what;
        QStringList firstEntry;
        QStringList secondEntry;
        QStringList merged;
    };
    // A side suffix may be written "_L" or ".l". It is set aside, the base gets the next free
    // number from 1, and the suffix is put back. A bare "_L" has nothing before the suffix, which
    // gives ".1_L", and "Music" skips the taken "Music.1" for "Music.2".
    const Case cases[] = {
        {"a name that is only a side suffix", {"_L"}, {"_L"}, {"_L", ".1_L"}},
        {"both sides of a pair keep one base",
         {"FX.l", "FX.r"},
         {"FX.l", "FX.r"},
         {"FX.l", "FX.r", "FX.1.l", "FX.1.r"}},
        {"a taken numbered name is skipped",
         {"Music", "Music.1"},
         {"Music"},
         {"Music", "Music.1", "Music.2"}},
    };
    for (const Case& c : cases) {
        // Only names are filled in and no side is set, so the suffix has to be recognised from the
        // name alone.
        const auto entry = [](const QString& name, const QStringList& names) {
            QList<TrackShape> tracks;
            for (const QString& n : names)
                tracks.append({n});
            return source(name, 48000, 10, tracks);
        };
        const MergeResult merged =
            mergeProjects({{entry("a", c.firstEntry), 0}, {entry("b", c.secondEntry), 0}},
                          MultiAafImportMode::preserved, 48000, 25);
        EXPECT_EQ(proToolsNames(merged.project), c.merged) << c.what;
    }
}

TEST(MergeProjects, ConsolidatedModeSharesTracksOfOneKind) {
    const auto entry = [](const QString& name, Samples at) {
        // Boom and Lav are both mono speech tracks without a side, so two tracks of an entry
        // compete for the same kind of shared track.
        return source(name, 48000, 100,
                      {{"Boom", {}, Category::speech, 1, std::nullopt, {{name + "boom", at, 5}}},
                       {"Dlg_L", {}, Category::speech, 1, QString("left"), {{name + "l", at, 5}}},
                       {"Dlg_R", {}, Category::speech, 1, QString("right"), {{name + "r", at, 5}}},
                       {"Lav", {}, Category::speech, 1, std::nullopt, {{name + "lav", at, 5}}}});
    };
    const MergeResult merged = mergeProjects({{entry("a", 10), 0}, {entry("b", 20), 1000}},
                                             MultiAafImportMode::consolidated, 48000, 25);
    EXPECT_EQ(proToolsNames(merged.project), QStringList({"Boom", "Dlg_L", "Dlg_R", "Lav"}));
    // Two clips per track show that Boom and Lav did not collapse into one. The second entry's
    // clip at 20 moves by its start of 1000 to 1020.
    for (const Track& track : merged.project.tracks())
        EXPECT_EQ(starts(track), (std::vector<Samples>{10, 1020}))
            << track.proToolsName().toStdString();
    ASSERT_EQ(merged.drafts.size(), 2);
    EXPECT_EQ(merged.drafts[1].placements,
              (QList<MultiAafTrackPlacement>{
                  {"Boom", "Boom"}, {"Dlg_L", "Dlg_L"}, {"Dlg_R", "Dlg_R"}, {"Lav", "Lav"}}));
}

TEST(MergeProjects, ConsolidatedClipsStayInTimeOrderWhenALaterEntryStartsEarlier) {
    // The entry given first starts later on the timeline, so appending clips in entry order would
    // give 4800 before 0.
    const Project late =
        source("late", 48000, 10, {{"A", {}, Category::sfx, 1, {}, {{"x", 0, 5}}}});
    const Project early =
        source("early", 48000, 10, {{"B", {}, Category::sfx, 1, {}, {{"y", 0, 5}}}});
    const MergeResult merged =
        mergeProjects({{late, 4800}, {early, 0}}, MultiAafImportMode::consolidated, 48000, 25);
    // Tracks "A" and "B" end up as one: matching goes by kind, and equal names are not required.
    ASSERT_EQ(merged.project.tracks().size(), 1);
    EXPECT_EQ(starts(merged.project.tracks()[0]), (std::vector<Samples>{0, 4800}));
}

TEST(MergeProjects, RescalesAnEntryAtAnotherRate) {
    // The target rate is half of this entry's rate, so its positions and lengths are halved: start
    // 9600 to 4800, marker 960 to 480. The length of 4801 is odd on purpose, to test rounding.
    const Project at96 = source(
        "hi", 96000, 96000, {{"A", {}, Category::sfx, 1, {}, {{"x", 9600, 4801}}}}, {{"m", 960}});
    const Project at48 =
        source("lo", 48000, 48000, {{"B", {}, Category::sfx, 1, {}, {{"y", 0, 100}}}});
    const MergeResult merged =
        mergeProjects({{at96, 0}, {at48, 48000}}, MultiAafImportMode::preserved, 48000, 25);
    const Project& project = merged.project;
    const ClipId oldId = at96.tracks()[0].clips()[0].clipId;
    // A rescaled clip is a new object with a new id, so anything that holds the old id must be
    // translated through this map.
    const ClipId newId = merged.drafts[0].clipIdMap.value(oldId);
    EXPECT_NE(newId, oldId);
    const auto clip = project.getClip(newId);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->durationSamples(), 2401); // 2400.5 rounds away from zero
    EXPECT_EQ(clip->sourceInSamples(), 221);  // 220.5
    // An out-point that was absent stays absent after rescaling, instead of turning into a number.
    EXPECT_EQ(clip->sourceOutSamples(), std::nullopt);
    EXPECT_EQ(clip->clipName(), "x");
    EXPECT_EQ(project.getClip(oldId), nullptr);
    EXPECT_EQ(starts(project.tracks()[0]), std::vector<Samples>{4800});
    EXPECT_EQ(project.markers()[0].positionSamples, 480);
    // The first entry lasts 48000 samples at the target rate, and the second starts at 48000 and
    // lasts as long, so the end is 96000.
    EXPECT_EQ(project.durationSamples(), 96000);

    // The entry at the target rate keeps its clip objects.
    const ClipId kept = at48.tracks()[0].clips()[0].clipId;
    // Unchanged clips are in the map too, mapped to themselves, so a lookup works the same for
    // both kinds of entry.
    EXPECT_EQ(merged.drafts[1].clipIdMap.value(kept), kept);
    EXPECT_EQ(project.getClip(kept), at48.getClip(kept));
}

// Start and duration are in samples of the entry's own rate, so entries at different rates can be
// compared only after conversion.
MultiAafSpecEntry arrangedEntry(Samples start, Samples duration, int rate, std::int64_t tracks,
                            std::int64_t clips) {
    MultiAafSpecEntry entry;
    entry.startSample = start;
    entry.metadata.durationSamples = duration;
    entry.metadata.sampleRate = rate;
    entry.metadata.trackCount = tracks;
    entry.metadata.clipCount = clips;
    return entry;
}

TEST(SynthesizeMultiAafSessionInfo, SpansTheEntriesAtTheTargetRate) {
    MultiAafArrangeSpec arrangement;
    // Without entries there is no span to describe, so there is no result.
    EXPECT_EQ(synthesizeMultiAafSessionInfo(arrangement), std::nullopt);

    arrangement.targetFps = 25;
    arrangement.sampleRate = 48000;
    // The start is 3600 seconds at 48 kHz, which gives the timecode 01:00:00:00, and the length is
    // 10 seconds.
    arrangement.entries = {arrangedEntry(48000 * 3600, 48000 * 10, 48000, 2, 5)};
    auto info = synthesizeMultiAafSessionInfo(arrangement);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["session_info"]["name"], "Multi-AAF (1 files)");
    EXPECT_EQ((*info)["session_info"]["timecode_start"], "01:00:00:00");
    EXPECT_EQ((*info)["session_info"]["duration_timecode"], "00:00:10:00");

    // A 44.1 kHz entry ending 20 s after the first one's start.
    arrangement.entries.append(arrangedEntry(44100 * 3605, 44100 * 15, 44100, 3, 7));
    info = synthesizeMultiAafSessionInfo(arrangement);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["session_info"]["name"], "Multi-AAF (2 files)");
    EXPECT_EQ((*info)["session_info"]["sample_rate"], 48000);
    EXPECT_EQ((*info)["session_info"]["timeline_fps"], 25.0);
    // The span runs from the earliest start to the latest end: 3600 s to 3605 + 15 = 3620 s is 20
    // s. Adding up the lengths would give 25 s.
    EXPECT_EQ((*info)["session_info"]["duration_timecode"], "00:00:20:00");
    // Track and clip counts are sums over the entries: 2 + 3 and 5 + 7.
    EXPECT_EQ((*info)["summary"]["total_audio_tracks"], 5);
    EXPECT_EQ((*info)["summary"]["total_clips"], 12);
}

TEST(MapParsedTracksToRawIndices, FindsTheRawTrackOfEachParsedName) {
    struct Case {
        const char* what;
        QStringList raw;
        QStringList parsed;
        QMap<QString, int> indices;
    };
    // The values are positions in the raw list, whatever the order of the parsed names: "VO" is
    // parsed first but maps to 1. With two raw "FX" tracks, "FX" and "FX.1" claim them and "FX.2"
    // is left out of the map. "Mix 2.1" loses only ".1", which leaves the raw name "Mix 2".
    const Case cases[] = {
        {"duplicates in order",
         {"Dialog", "Dialog"},
         {"Dialog", "Dialog.1"},
         {{"Dialog", 0}, {"Dialog.1", 1}}},
        {"format tag", {"Amb (Stereo)", "VO (Mono)"}, {"VO", "Amb"}, {{"Amb", 0}, {"VO", 1}}},
        {"the tag is case-sensitive", {"Amb (stereo)"}, {"Amb"}, {}},
        {"a claimed raw track is not matched again",
         {"FX", "FX"},
         {"FX", "FX.1", "FX.2"},
         {{"FX", 0}, {"FX.1", 1}}},
        {"a point and digits come off", {"Mix 2"}, {"Mix 2.1"}, {{"Mix 2.1", 0}}},
        {"nothing else comes off", {"Mix"}, {"Mix_1"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapParsedTracksToRawIndices(c.raw, c.parsed), c.indices) << c.what;
}

TEST(BuildMultiAafManifest, RecordsWhereEveryClipComesFrom) {
    // The original has the clip on A; classification moved it to B.
    auto clip = std::make_shared<Clip>("/a/x", "x", 10, MediaType::audio, 1);
    auto other = std::make_shared<Clip>("/a/y", "y", 10, MediaType::audio, 1);
    ProjectFields fields;
    fields.name = "e";
    fields.clips = {{clip->id(), clip}, {other->id(), other}};
    fields.timecodeStart = "01:00:00:00";
    // "Lost" holds no clips and is missing from the raw names given later, which makes it the
    // track that triggers the printed line.
    fields.tracks = {Track("A", Category::speech, MediaType::audio, 1,
                           {.clips = {{clip->id(), 0}, {other->id(), 20}}}),
                     Track("Lost", Category::speech, MediaType::audio, 1)};
    // The fields are passed without being moved, because the second project reuses them with only
    // the tracks replaced. Both projects therefore hold the same clips under the same ids.
    const Project original(fields);
    fields.tracks = {
        Track("A", Category::speech, MediaType::audio, 1, {.clips = {{other->id(), 20}}}),
        Track("B", Category::music, MediaType::audio, 1, {.clips = {{clip->id(), 0}}})};
    const Project classified(fields);

    ManifestInput input{classified, "e.aaf", original, "/in/e.aaf", {"A", "Other"}, 96000};
    // The merge has to come first, since the manifest copies its placements. Its start of 0
    // differs from the 96000 in the manifest input, so the check on startSample shows which of the
    // two is recorded.
    const MergeResult merge =
        mergeProjects({{classified, 0}}, MultiAafImportMode::preserved, 48000, 25);
    QStringList printed;
    // The mode passed here differs from the merge's mode on purpose: the manifest records its own
    // argument.
    const MultiAafManifest manifest =
        buildMultiAafManifest({input}, MultiAafImportMode::consolidated, merge, 48000, 25,
                              [&](const QString& line) { printed.append(line); });

    ASSERT_EQ(manifest.entries.size(), 1);
    const MultiAafManifestEntry& entry = manifest.entries[0];
    EXPECT_EQ(manifest.importMode, MultiAafImportMode::consolidated);
    // The classified project has this clip on "B", so the answer "A" can only come from the
    // original project.
    EXPECT_EQ(entry.trackOfClip.value(clip->id()), "A");
    EXPECT_EQ(entry.trackOfClip.value(other->id()), "A");
    // A track without a raw match is left out of the map and reported, and the build carries on.
    // The raw name "Other", which no parsed track uses, draws no message.
    EXPECT_EQ(entry.rawIndexByTrack, (QMap<QString, int>{{"A", 0}}));
    EXPECT_EQ(entry.startSample, 96000);
    EXPECT_EQ(entry.timecodeStart, "01:00:00:00");
    EXPECT_EQ(entry.placements, merge.drafts[0].placements);
    EXPECT_EQ(printed, QStringList({"[multi-aaf] entry \"e.aaf\": parsed track \"Lost\" has no raw "
                                    "index match (raw tracks: [A, Other])"}));
}

} // namespace
} // namespace mirelo
