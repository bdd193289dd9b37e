/*
 * Reworks the tracks of a session description in place, before and after their audio is
 * classified. Track names are settled first: a base track that repeats its side tracks is dropped
 * or renamed, then tracks with opposite channel hints are paired. Next, names are collected for
 * recognition, sync references are pinned and the remaining clips become classifier tasks.
 * Deciding comes last and writes category, reason and margin into each unpinned audio clip.
 * Pinning must precede task building and deciding, since both skip pinned clips, and tasks point
 * into the track list, which must not change while they are in use.
 */
#include "core/classification/classification_stages.h"

#include "core/classification/description_fields.h"
#include "core/operations/stereo_side.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace mirelo {

namespace {

// Used when the description gives no sample rate; a rate that is present but unusable raises an
// error instead.
constexpr double defaultSampleRate = 48000;
// `_margin` of a decision no evidence can overturn.
constexpr double absoluteMarginValue = 99;

QString quotedText(const std::string& text) {
    return QLatin1Char('"') + QString::fromStdString(text) + QLatin1Char('"');
}

// Calls `visit(clip, place)` for every clip of the track (a track or a const track).
template <class Track, class Visit> void forEachClip(Track& track, int trackIndex, Visit&& visit) {
    // A null list means the track has no clips to visit. The index counts each clip in list order,
    // so the place passed on matches the clip's position in the description.
    auto* clips = clipsOf(track);
    if (!clips)
        return;
    int c = 0;
    for (auto& clip : *clips)
        visit(clip, FieldPlace{trackIndex, c++});
}

// Whether the clip holds the key with a value, of its kind or another.
template <class T, KeyName K> bool holds(const DescribedClip& clip, const Field<T, K>& field) {
    // A value of the wrong kind counts as held too, which lets a caller tell a malformed key from
    // an absent one.
    return field || clip.keys.otherKind(field);
}

// A clip's place on the timeline, for telling whether two tracks hold the same recording.
struct ClipSpan {
    std::int64_t start = 0;
    double duration = 0;
    // Gives the ordering that std::set needs: start first, then duration. Two clips match only
    // when both are exactly equal.
    auto operator<=>(const ClipSpan&) const = default;
};

// The span of a clip with an integer start and a numeric duration; none otherwise.
std::optional<ClipSpan> spanOf(const DescribedClip& clip) {
    const auto start = integerOrNone(clip.start);
    if (!start || !clip.duration)
        return std::nullopt;
    return ClipSpan{*start, clip.duration->real()};
}

// Removes one take number from the end: "boom_l-02" becomes "boom_l". The expression is built on
// first use and then reused.
const Regex& takeNumberRe() {
    static const Regex re(R"(-\d+$)");
    return re;
}

const Regex& clipSideRe() {
    static const Regex re(R"([_\.][lr]$)");
    return re;
}

// The clips' names without take number and side, sorted and joined: equal for the two sides
// of one recording.
std::string sideFingerprint(const DescribedTrack& track, int trackIndex) {
    // The order of the two replacements matters: the side letter is at the end only once the take
    // number is gone. "Door_L-01" and "Door_R-02" both become "door".
    std::vector<std::string> prints;
    forEachClip(track, trackIndex, [&](const DescribedClip& clip, const FieldPlace& place) {
        std::string name = lowerText(clipNameOf(clip, place));
        name = takeNumberRe().replaceAll(name, "");
        prints.push_back(clipSideRe().replaceAll(name, ""));
    });
    // Sorting makes the result independent of the clips' order on the track. Repeated names stay,
    // so tracks with different numbers of clips don't match.
    std::sort(prints.begin(), prints.end());
    std::string joined;
    for (std::size_t i = 0; i < prints.size(); ++i) {
        if (i)
            joined += '|';
        joined += prints[i];
    }
    return joined;
}

// The earlier name is kept in proToolsName. The track name is overwritten first, so oldName must
// be a copy and not a reference into the track; the callers here pass local strings.
void renameTrack(DescribedTrack& track, const std::string& oldName, const std::string& newName) {
    track.keys.set(track.trackName, newName);
    track.keys.set(track.proToolsName, oldName);
}

// "" when the channel key is absent or no text.
std::string channelHint(const DescribedTrack& track) {
    return track.channel.get().value_or(std::string());
}

} // namespace

// Works in two passes: the first collects the clip spans of the side tracks under their base name,
// the second compares each track bearing such a base name with them. The spans are keyed by name
// and not by index, so removing tracks doesn't upset them.
void dropBaseNameDuplicates(std::vector<DescribedTrack>& tracks, const PrintFn& print) {
    // Base name -> the spans of all clips on its side tracks.
    std::map<std::string, std::set<ClipSpan>> bases;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::string name = lowerText(trackNameOf(tracks[t], int(t)));
        if (!shortSideSuffix(name))
            continue;
        // Takes the two-character suffix off, so "dialog_l" and "dialog_r" add to one set under
        // "dialog". One side track alone is enough to create the entry.
        auto& spans = bases[name.substr(0, name.size() - 2)];
        forEachClip(tracks[t], int(t), [&](const DescribedClip& clip, const FieldPlace&) {
            if (const auto span = spanOf(clip))
                spans.insert(*span);
        });
    }
    if (bases.empty())
        return;

    // There is no increment in the header, because erasing moves the next track into position t.
    for (std::size_t t = 0; t < tracks.size();) {
        DescribedTrack& track = tracks[t];
        const std::string name = trackNameOf(track, int(t));
        const std::string lower = lowerText(name);
        const auto base = bases.find(lower);
        // A track with a side suffix is kept even if its full name is also the base of another.
        if (base == bases.end() || shortSideSuffix(lower)) {
            ++t;
            continue;
        }
        // Only a track whose every clip lies on the side tracks is a duplicate; a clip of its
        // own (another start, another length, or no place to compare) is a separate recording
        // that removal would lose.
        bool ownClip = false;
        // A track without clips leaves the flag false and is dropped as well.
        forEachClip(std::as_const(track), int(t),
                    [&](const DescribedClip& clip, const FieldPlace&) {
                        const auto span = spanOf(clip);
                        if (!span || !base->second.contains(*span))
                            ownClip = true;
                    });
        if (ownClip) {
            // A missing channel count is treated as mono; two or more channels give "(Stereo)".
            const auto channels = readInteger(track.keys, track.channelCount, {int(t), -1});
            const std::string renamed =
                name + (!channels || *channels < 2 ? " (Mono)" : " (Stereo)");
            renameTrack(track, name, renamed);
            print(QStringLiteral(
                      "[Classification] Renamed %1 → %2 (has unique clips, L/R pair exists)")
                      .arg(quotedText(name), quotedText(renamed)));
            ++t;
        } else {
            print(QStringLiteral("[Classification] Dropping duplicate base-name track %1 (clips "
                                 "already on L/R pair)")
                      .arg(quotedText(name)));
            // Ends the life of the track reference, so nothing may use it after this; t stays put
            // for the track that moves up.
            tracks.erase(tracks.begin() + std::ptrdiff_t(t));
        }
    }
}

// Pairs a left track with a right one when their clip names agree after take number and side are
// removed. Left "Boom" with "door_L-01" and right "Boom 2" with "door_R-01" become "Boom_L" and
// "Boom_R".
void pairSideHintedTracks(std::vector<DescribedTrack>& tracks, const PrintFn& print) {
    std::vector<std::size_t> lefts;
    std::vector<std::size_t> rights;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::string hint = channelHint(tracks[t]);
        // The hint must match exactly, in lower case; other channel values leave the track alone.
        if (hint != "left" && hint != "right")
            continue;
        // A track whose name already carries a side suffix needs no pairing and must not get a
        // second one.
        if (shortSideSuffix(trackNameOf(tracks[t], int(t))))
            continue;
        (hint == "left" ? lefts : rights).push_back(t);
    }
    if (lefts.empty() || rights.empty())
        return;

    // Right tracks with equal fingerprints queue in track order, and each is taken out once used,
    // so no right track joins two pairs.
    std::map<std::string, std::deque<std::size_t>> rightsByPrint;
    for (std::size_t r : rights)
        rightsByPrint[sideFingerprint(tracks[r], int(r))].push_back(r);
    for (std::size_t l : lefts) {
        const auto candidates = rightsByPrint.find(sideFingerprint(tracks[l], int(l)));
        if (candidates == rightsByPrint.end() || candidates->second.empty())
            continue;
        const std::size_t r = candidates->second.front();
        candidates->second.pop_front();
        const std::string leftName = trackNameOf(tracks[l], int(l));
        const std::string rightName = trackNameOf(tracks[r], int(r));
        renameTrack(tracks[l], leftName, leftName + "_L");
        // Both sides take the left track's name, which gives them a common base; the right track's
        // own name survives in proToolsName.
        renameTrack(tracks[r], rightName, leftName + "_R");
        print(QStringLiteral("[Classification] Paired stereo: %1 + %2")
                  .arg(quotedText(leftName + "_L"), quotedText(leftName + "_R")));
    }
}

std::vector<std::string> namesToRecognize(const std::vector<DescribedTrack>& tracks) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    // The set receives a copy before the name is moved into the list, so each name is returned
    // once, in the order first met.
    const auto note = [&](std::string name) {
        if (seen.insert(name).second)
            names.push_back(std::move(name));
    };
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (!tracks[t].isAudio())
            continue;
        note(trackNameOf(tracks[t], int(t)));
        forEachClip(tracks[t], int(t), [&](const DescribedClip& clip, const FieldPlace& place) {
            note(clipNameOf(clip, place));
        });
    }
    return names;
}

// Settles matching clips as "others" before audio is looked at, and returns how many there were.
// The pinned flag is what keeps later stages from overwriting this.
int pinSyncReferences(std::vector<DescribedTrack>& tracks, const PrintFn& print) {
    int pinned = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (!tracks[t].isAudio())
            continue;
        forEachClip(tracks[t], int(t), [&](DescribedClip& clip, const FieldPlace& place) {
            const std::string name = clipNameOf(clip, place);
            if (!_syncReferenceRe().search(spacedLowerName(name)))
                return;
            clip.keys.set(clip.classification, "others");
            clip.keys.set(clip.pinned, true);
            clip.keys.set(clip.decidedBy, "pinned:sync-reference");
            print(QStringLiteral("[Classify] %1 pinned as sync reference (others, never moved)")
                      .arg(quotedText(name)));
            ++pinned;
        });
    }
    return pinned;
}

// Each task points at its clip inside tracks, so adding or removing tracks or clips would leave
// the pointers dangling. A clip without a path still gets a task, with the path empty.
std::vector<ClipTask> clipTasks(std::vector<DescribedTrack>& tracks) {
    std::vector<ClipTask> tasks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (!tracks[t].isAudio())
            continue;
        forEachClip(tracks[t], int(t), [&](DescribedClip& clip, const FieldPlace& place) {
            if (isPinned(clip))
                return;
            ClipTask task;
            task.clip = &clip;
            // Decided by whether a key holds anything, not by whether a path was read, so a
            // malformed extracted path doesn't fall back to the source file. Of the two extracted
            // files, the essence is preferred.
            const bool extracted =
                holds(clip, clip.extractedEssencePath) || holds(clip, clip.extractedWavPath);
            task.path = readText(clip.keys, clip.extractedEssencePath, place);
            if (!task.path)
                task.path = readText(clip.keys, clip.extractedWavPath, place);
            if (!extracted) {
                // A source file is classified over the range the clip plays; an extracted
                // file holds that range alone.
                task.path = readText(clip.keys, clip.filePath, place);
                task.start = readTruncated(clip.keys, clip.sourceIn, place);
                task.end = readTruncated(clip.keys, clip.sourceOut, place);
            }
            tasks.push_back(std::move(task));
        });
    }
    return tasks;
}

double sessionSampleRate(const SessionDescription& root) {
    const auto& info = root.sessionInfo.get();
    if (!info)
        return defaultSampleRate;
    // A rate of another kind, such as text, is an error and not a reason to use the default.
    if (const OrderedJson* other = info->keys.otherKind(info->sampleRate))
        throw ClassificationTypeError(
            std::string("session_info.sample_rate: expected a number, found ") +
            other->type_name());
    if (!info->sampleRate)
        return defaultSampleRate;
    const double rate = info->sampleRate->real();
    // Written as a negation so that NaN, which fails every comparison, is rejected along with zero
    // and negative rates; infinity needs the second test.
    if (!(rate > 0) || !std::isfinite(rate))
        throw ClassificationTypeError("session_info.sample_rate: expected a positive rate, found " +
                                      fixedDecimals(rate, 1));
    return rate;
}

void decideClips(std::vector<DescribedTrack>& tracks, const RecognizedNames& names,
                 double sampleRate, const PrintFn& print) {
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (!tracks[t].isAudio())
            continue;
        const std::string trackName = trackNameOf(tracks[t], int(t));
        forEachClip(tracks[t], int(t), [&](DescribedClip& clip, const FieldPlace& place) {
            if (isPinned(clip))
                return;
            // The track name goes in with the clip, and the recognised names serve as evidence
            // beside what the clip itself holds.
            const Decision decision = decideClip(clip, trackName, names, sampleRate, place);
            const std::string category = categoryName(decision.category).toStdString();
            clip.keys.set(clip.classification, category);
            // Without a sub-category the key is erased, so that one left from before can't stay
            // beside the new category.
            if (decision.subId)
                clip.keys.set(clip.subId, *decision.subId);
            else
                clip.keys.erase(clip.subId);
            clip.keys.set(clip.decidedBy, decision.reason);
            // JSON has no infinity, so a margin that isn't finite is stored as 99, while the
            // printed line shows an infinite one as ∞.
            const bool finite = std::isfinite(decision.margin);
            clip.keys.set(clip.margin,
                          DescribedNumber(finite ? decision.margin : absoluteMarginValue));

            std::string line =
                "[Classify] \"" + clipNameOf(clip, place) + "\" (" + trackName + ") → " + category;
            if (decision.subId)
                line += '/' + *decision.subId;
            line += " m=" + (std::isinf(decision.margin) ? std::string("∞")
                                                         : fixedDecimals(decision.margin, 1));
            line += " via " + decision.reason + " :: " + decision.trace;
            print(QString::fromStdString(line));
        });
    }
}

} // namespace mirelo
