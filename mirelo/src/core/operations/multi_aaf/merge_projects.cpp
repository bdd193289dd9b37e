/*
 * Puts the projects of several entries onto one timeline at one sample rate. The earliest start is
 * found first, because it becomes position 0 for each clip, track and marker placed later. Each
 * entry then fills the shared clip map and its own id map, and its tracks are rebuilt through that
 * id map under names, and in consolidated mode slots, remembered from the entries before. The
 * result carries one draft per entry beside the merged project. A separate function builds a
 * preview header from the entries' metadata alone, without any merged project.
 */
#include "core/operations/multi_aaf/merge_projects.h"

#include "core/operations/stereo_side.h"
#include "core/time/sample_conversion_operations.h"
#include "core/time/timeline_time.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace mirelo {

namespace {

// A position at `from` carried to `to`, halves away from zero; unchanged at equal rates.
Samples rescale(Samples samples, int from, int to) {
    return from == to ? samples : TimelineTime(samples, from).roundAt(to);
}

QString formatAt(Samples samples, int rate, double fps) {
    return samplesToTimecode(samples, rate, fps).format();
}

// A name split into its base and a two-character side suffix ("_L", "_R", ".L", ".R" in any
// case, kept in its own case); the suffix is empty for any other name.
std::pair<QString, QString> splitStereoSuffix(const QString& name) {
    // The length check keeps left() from getting a negative count. "Dialog_L" gives ("Dialog",
    // "_L").
    if (name.size() >= 2 && shortSideSuffix(QStringView(name)))
        return {name.left(name.size() - 2), name.right(2)};
    return {name, QString()};
}

// "Dialog 3" -> ("Dialog", 3); any text without a trailing number of at least 2 -> (text, 1).
std::pair<QString, int> splitTrailingNumber(const QString& text) {
    // The text before the number must end in a non-space character with whitespace after it, so
    // "12" and "Dialog3" stay whole.
    static const QRegularExpression pattern(QStringLiteral("^(.*\\S)\\s+(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch()) {
        bool ok = false;
        const int number = match.captured(2).toInt(&ok);
        // toInt fails on a number too large for int, and such a text then counts as unnumbered.
        // "Dialog 1" also stays whole, as ("Dialog 1", 1).
        if (ok && number >= 2)
            return {match.captured(1), number};
    }
    return {text, 1};
}

// The names handed out over all entries of one merge.
class MergedNames {
public:
    // Per entry: both sides of a pair keep one base, in Pro Tools and display names.
    void startEntry() {
        // Call this before an entry's first track: without it, a "Dialog" of the second entry
        // would find the first entry's answer and share its name. The names and numbers already
        // handed out stay, since they must hold across entries.
        entryBases_.clear();
        entryDisplayBases_.clear();
    }

    QString proToolsName(const QString& sourceName) {
        // Only the base is made unique and the suffix is put back after it, so in a second entry
        // "Dialog_L" and "Dialog_R" become "Dialog.1_L" and "Dialog.1_R".
        const auto [base, suffix] = splitStereoSuffix(sourceName);
        return resolveBase(base) + suffix;
    }

    QString displayName(const QString& sourceDisplay, const QString& sourceProTools,
                        const QString& mergedProTools) {
        // A display name that merely repeats the Pro Tools name follows the merged one. Its number
        // is still recorded, so that a later display name resolved below does not take it: "Dialog
        // 3_L" marks 3 as used for "Dialog".
        if (sourceDisplay == sourceProTools) {
            const auto [number_base, number] =
                splitTrailingNumber(splitStereoSuffix(mergedProTools).first);
            usedNumbers_[number_base].insert(number);
            return mergedProTools;
        }
        // A display name of its own is resolved once per base and entry, so the second side of a
        // pair reuses the first side's result.
        const auto [base, suffix] = splitStereoSuffix(sourceDisplay);
        const auto known = entryDisplayBases_.constFind(base);
        if (known != entryDisplayBases_.constEnd())
            return *known + suffix;
        auto [plain, number] = splitTrailingNumber(base);
        QSet<int>& used = usedNumbers_[plain];
        // A free number is kept, so "Dialog 5" stays as it is. A taken one is replaced by the
        // lowest free number from 2 up: "Dialog" met in three entries gives "Dialog", "Dialog 2"
        // and "Dialog 3".
        if (used.contains(number)) {
            number = 2;
            while (used.contains(number))
                ++number;
        }
        used.insert(number);
        // Number 1 stands for a name without a number and is not written out.
        const QString resolved =
            number == 1 ? plain : plain + QLatin1Char(' ') + QString::number(number);
        entryDisplayBases_.insert(base, resolved);
        return resolved + suffix;
    }

private:
    QString resolveBase(const QString& base) {
        const auto known = entryBases_.constFind(base);
        if (known != entryBases_.constEnd())
            return *known;
        QString merged = base;
        if (handedOut_.contains(base)) {
            // The counter lives on between entries, so the third "Dialog" goes on with ".2"
            // instead of trying ".1" again.
            int& counter = counters_[base];
            if (counter < 1)
                counter = 1;
            // The loop also steps over a suffixed name that a source track brought along itself,
            // such as a real "Dialog.1".
            do {
                merged = base + QLatin1Char('.') + QString::number(counter++);
            } while (handedOut_.contains(merged));
        }
        handedOut_.insert(merged);
        entryBases_.insert(base, merged);
        return merged;
    }

    // Pro Tools bases given out so far, without side suffix.
    QSet<QString> handedOut_;
    // Base -> the next number to try after the dot.
    QHash<QString, int> counters_;
    // Display base -> the numbers in use for it; 1 means the bare name.
    QHash<QString, QSet<int>> usedNumbers_;
    // Source base -> resolved base for the current entry, as in the display map below; both are
    // emptied by startEntry().
    QHash<QString, QString> entryBases_;
    QHash<QString, QString> entryDisplayBases_;
};

QString mediaTypeName(MediaType type) {
    return type == MediaType::video ? QStringLiteral("video") : QStringLiteral("audio");
}

// The slot keys of one entry's tracks: the k-th track of a kind in every entry shares a key.
class SlotKeys {
public:
    // Counting starts at 0 for each object, so an entry needs a fresh one for its k-th track to
    // meet the k-th of the others. Two mono tracks of one kind end in "mono0" and "mono1", the
    // sides of the first pair in "pair0|L" and "pair0|R".
    QString of(const Track& track) {
        const QString kind = mediaTypeName(track.mediaType()) + QLatin1Char('|') +
                             categoryName(track.category()) + QLatin1Char('|');
        // A track without a channel matches neither side and is counted by width below.
        const std::optional<QString>& side = track.channel();
        const bool left = side == QStringLiteral("left");
        if (left || side == QStringLiteral("right")) {
            QHash<QString, int>& pairs = pairNumbers_[kind];
            const QString pair = pairIdentity(track);
            auto found = pairs.constFind(pair);
            // The size is read before the insertion, so pairs are numbered from 0 in the order
            // first met, whichever side comes first.
            if (found == pairs.constEnd())
                found = pairs.insert(pair, int(pairs.size()));
            return kind + QStringLiteral("pair") + QString::number(*found) + QLatin1Char('|') +
                   (left ? QLatin1Char('L') : QLatin1Char('R'));
        }
        // Any channel count of 2 or more goes into the stereo slots.
        const QString width =
            kind + (track.channelCount() < 2 ? QStringLiteral("mono") : QStringLiteral("stereo"));
        return width + QString::number(widthCounts_[width]++);
    }

private:
    static QString pairIdentity(const Track& track) {
        // The stored pair id wins over the pair read from the name; a side with neither forms a
        // pair of its own. The prefixes keep the three sources from matching one another by
        // chance.
        if (track.stereoPairId())
            return QStringLiteral("id:") + *track.stereoPairId();
        if (const auto side = stereoSideOfName(track.proToolsName()))
            return QStringLiteral("name:") + side->pairKey();
        return QStringLiteral("track:") + track.proToolsName();
    }

    QHash<QString, QHash<QString, int>> pairNumbers_;
    QHash<QString, int> widthCounts_;
};

// The entry's clips at the target rate: shared objects when the rates agree, scaled copies with
// new ids otherwise.
void mergeClips(const Project& project, int targetRate, ClipMap& clips, MergeEntryDraft& draft) {
    const int rate = project.sampleRate();
    for (const auto& clip : project.clips()) {
        if (!clip)
            continue;
        // At equal rates nothing needs scaling, so the clip object is shared and its id maps to
        // itself.
        if (rate == targetRate) {
            clips.insert(clip->id(), clip);
            draft.clipIdMap.insert(clip->id(), clip->id());
            continue;
        }
        // An absent source point stays absent instead of becoming 0.
        const auto scaled = [&](std::optional<Samples> point) -> std::optional<Samples> {
            return point ? std::optional(rescale(*point, rate, targetRate)) : std::nullopt;
        };
        // The copy gets just what is listed here, so a clip field left out would be lost for
        // entries whose rate differs from the target.
        ClipOptions options;
        options.sourceInSamples = scaled(clip->sourceInSamples());
        options.sourceOutSamples = scaled(clip->sourceOutSamples());
        options.customWaveform = clip->customWaveform();
        options.scene = clip->scene();
        options.take = clip->take();
        options.subcategory = clip->subcategory();
        options.originator = clip->originator();
        auto copy = std::make_shared<Clip>(clip->path(), clip->clipName(),
                                           rescale(clip->durationSamples(), rate, targetRate),
                                           clip->mediaType(), clip->channelCount(), options);
        // The new id is noted before the pointer is moved into the map.
        draft.clipIdMap.insert(clip->id(), copy->id());
        clips.insert(copy->id(), std::move(copy));
    }
}

} // namespace

std::pair<Samples, Samples> quantizeEntryStart(int sourceRate, Samples start, int targetRate,
                                               double targetFps) {
    // Going through timecode drops the part of a frame. With 48000 Hz and 25 fps a frame has 1920
    // samples: start 200000 at 96000 Hz is 100000 at the target, falls back to 99840 (frame 52),
    // and returns as 199680 at the source rate.
    const Samples atTarget = rescale(start, sourceRate, targetRate);
    const Samples snapped = timecodeToSamples(samplesToTimecode(atTarget, targetRate, targetFps),
                                              targetRate, targetFps);
    return {rescale(snapped, targetRate, sourceRate), snapped};
}

MergeResult mergeProjects(const QList<MergeInput>& entries, MultiAafImportMode mode, int targetRate,
                          double targetFps) {
    MergeResult result;
    if (entries.isEmpty())
        return result;
    Samples origin = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Samples start =
            rescale(entries[i].startSample, entries[i].project.sampleRate(), targetRate);
        // The first entry sets the origin outright; compared with the initial 0, a later start
        // could never become the origin.
        origin = i == 0 ? start : std::min(origin, start);
    }
    result.originSample = origin;

    ClipMap clips;
    QList<Track> tracks;
    QList<Marker> markers;
    Samples duration = 0;
    MergedNames names;
    // Slot key -> index in tracks. An index stays valid while the list grows, which a pointer
    // would not.
    QHash<QString, qsizetype> trackOfSlot;

    for (const MergeInput& entry : entries) {
        const Project& project = entry.project;
        const int rate = project.sampleRate();
        // Start and position are added at the entry's rate and rounded once. With start 88200 and
        // position 44100 at 44100 Hz, a target of 48000 Hz and origin 48000, the result is 144000
        // - 48000 = 96000.
        const auto place = [&](Samples position) {
            return rescale(entry.startSample + position, rate, targetRate) - origin;
        };
        MergeEntryDraft draft;
        // Must come before the tracks, which look up their clips' new ids in the draft.
        mergeClips(project, targetRate, clips, draft);
        names.startEntry();
        SlotKeys slots;

        for (const Track& source : project.tracks()) {
            QList<PlacedClip> placed;
            placed.reserve(source.clips().size());
            // A clip id that mergeClips did not map, such as that of a null clip, is kept
            // unchanged.
            for (const PlacedClip& clip : source.clips())
                placed.append({draft.clipIdMap.value(clip.clipId, clip.clipId),
                               place(clip.timelineStartSamples)});

            if (mode == MultiAafImportMode::consolidated) {
                const QString slot = slots.of(source);
                const auto existing = trackOfSlot.constFind(slot);
                if (existing != trackOfSlot.constEnd()) {
                    // The merged track keeps the name, id and channel of the entry that opened the
                    // slot, and no new name is drawn for the joining track.
                    Track& merged = tracks[*existing];
                    QList<PlacedClip> joined = merged.clips() + placed;
                    // A later entry may start earlier than the one that made the track.
                    std::stable_sort(joined.begin(), joined.end(),
                                     [](const PlacedClip& a, const PlacedClip& b) {
                                         return a.timelineStartSamples < b.timelineStartSamples;
                                     });
                    merged = merged.copyWith({.clips = std::move(joined)});
                    draft.placements.append({source.proToolsName(), merged.proToolsName()});
                    continue;
                }
                // Records the index the track will get from the append below, so nothing may be
                // appended to tracks in between.
                trackOfSlot.insert(slot, tracks.size());
            }

            const QString proTools = names.proToolsName(source.proToolsName());
            const QString display =
                names.displayName(source.name(), source.proToolsName(), proTools);
            TrackOptions options;
            options.id = source.id();
            options.proToolsName = proTools;
            options.clips = std::move(placed);
            options.channel = source.channel();
            // In preserved mode the track is labelled with its entry's project name; in
            // consolidated mode it keeps the label it had.
            options.sourceAafName = mode == MultiAafImportMode::preserved
                                        ? std::optional(project.name())
                                        : source.sourceAafName();
            options.stereoPairId = source.stereoPairId();
            tracks.append(Track(display, source.category(), source.mediaType(),
                                source.channelCount(), std::move(options)));
            draft.placements.append({source.proToolsName(), proTools});
        }

        for (const Marker& marker : project.markers())
            markers.append({marker.comment, place(marker.positionSamples), marker.type});
        // Marks where each entry begins; a single entry needs no boundary.
        if (entries.size() >= 2)
            markers.append({project.name(), place(0), QStringLiteral("BoundaryMarker")});
        // The furthest end of any entry, counted from the origin and not summed over the entries.
        duration = std::max(duration, place(project.durationSamples()));
        result.drafts.append(std::move(draft));
    }

    ProjectFields fields;
    fields.name = QStringLiteral("Multi-AAF");
    fields.clips = std::move(clips);
    fields.tracks = std::move(tracks);
    fields.markers = std::move(markers);
    fields.durationSamples = duration;
    fields.sampleRate = targetRate;
    fields.fps = targetFps;
    // Positions are relative to the origin, so this timecode is what ties them back to absolute
    // time.
    fields.timecodeStart = formatAt(origin, targetRate, targetFps);
    result.project = Project(std::move(fields));
    return result;
}

std::optional<Json> synthesizeMultiAafSessionInfo(const MultiAafArrangeSpec& arrangement) {
    if (arrangement.entries.isEmpty())
        return std::nullopt;
    const int rate = arrangement.sampleRate;
    Samples earliest = 0;
    Samples latest = 0;
    std::int64_t trackCount = 0;
    std::int64_t clipCount = 0;
    for (qsizetype i = 0; i < arrangement.entries.size(); ++i) {
        const MultiAafSpecEntry& entry = arrangement.entries[i];
        const int own = entry.metadata.sampleRate;
        const Samples start = rescale(entry.startSample, own, rate);
        // Start and duration are added before scaling, so the end is rounded once.
        const Samples end = rescale(entry.metadata.durationSamples + entry.startSample, own, rate);
        earliest = i == 0 ? start : std::min(earliest, start);
        latest = i == 0 ? end : std::max(latest, end);
        trackCount += entry.metadata.trackCount;
        clipCount += entry.metadata.clipCount;
    }
    // The upper bound is kept at 0 or more because std::clamp needs its bounds in order. Ranges
    // 48000 to 144000 and 96000 to 240000 give 240000 - 48000 = 192000.
    const Samples duration =
        std::clamp<Samples>(latest - earliest, 0, std::max<Samples>(latest, 0));
    const QString name = QStringLiteral("Multi-AAF (%1 files)").arg(arrangement.entries.size());
    Json info = Json::object();
    info["session_info"] = {
        {"name", name.toStdString()},
        {"sample_rate", rate},
        {"timeline_fps", arrangement.targetFps},
        {"timecode_start", formatAt(earliest, rate, arrangement.targetFps).toStdString()},
        {"duration_timecode", formatAt(duration, rate, arrangement.targetFps).toStdString()},
    };
    info["summary"] = {{"total_audio_tracks", trackCount}, {"total_clips", clipCount}};
    return info;
}

} // namespace mirelo
