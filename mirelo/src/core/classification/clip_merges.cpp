/*
 * Evens out clip categories that were decided one by one, by letting related clips vote with a
 * weight made of their length and margin. Same-name families and runs of neighbouring clips share
 * one tally and one rewriting step, while stereo twins are weighed two at a time with the same
 * winner rule. The track vote stores a category on the track, which the last operation reads to
 * fill clips still unresolved, so that one has to run after the vote. Pinned clips carry no weight
 * and keep their category throughout.
 */
#include "core/classification/clip_merges.h"

#include "core/classification/timeline_reorganisation.h"

#include "core/classification/classification_stages.h"
#include "core/classification/clip_evidence.h"
#include "core/classification/description_fields.h"
#include "core/classification/timeline_support.h"
#include "core/support/json_fields.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <ranges>
#include <unordered_map>

namespace mirelo {

namespace {

// The margin a clip without one is taken to have, and the range a margin counts in.
constexpr double defaultMargin = 1.0;
// With the 0.5 added in clipVoteWeight, this holds a clip's weight between 0.5 and 2 times its
// seconds, so a huge margin on a short clip can't outvote a clip more than four times as long.
constexpr double maxCountedMargin = 1.5;
// Speech wins a vote with this share of the weight unless it has fewer clips than a rival.
constexpr double speechShare = 0.35;

const std::string unknownCategory = "unknown";

// Where a value stands for error texts: only the key is named here.
const FieldPlace nowhere{};

[[noreturn]] void typeError(std::string_view key, const char* expected, const OrderedJson& value) {
    throwTypeError(nowhere, key, expected, value);
}

// A clip's `classification` as the merges compare it: its text ("unknown" when absent or
// null), or a value of another kind, which equals only the same value.
struct ClipCategory {
    // Points into the clip's own stored text, so it must not be used after that clip's
    // classification is rewritten.
    std::string_view text;
    const OrderedJson* other = nullptr;

    bool operator==(const ClipCategory& that) const {
        // As soon as one side is not text, the texts are not compared; otherwise a non-text value,
        // whose text is empty, would equal a clip with an empty classification.
        if (other || that.other)
            return other && that.other && *other == *that.other;
        return text == that.text;
    }
    bool operator==(std::string_view name) const { return !other && text == name; }
};

ClipCategory classificationOf(const DescribedClip& clip) {
    if (const OrderedJson* other = clip.keys.otherKind(clip.classification))
        return {{}, other};
    return {clip.classification ? std::string_view(*clip.classification.get())
                                : std::string_view(unknownCategory)};
}

const std::string& classificationText(const DescribedClip& clip) {
    if (const OrderedJson* other = clip.keys.otherKind(clip.classification))
        typeError(clip.classification.key, "text", *other);
    return clip.classification ? *clip.classification.get() : unknownCategory;
}

bool isUnresolved(const ClipCategory& category) {
    return category == "unknown" || category == "others";
}

// A clip without a start counts as starting at 0, so it sorts among the clips at 0 and can pair
// with a twin there.
std::int64_t startOf(const DescribedClip& clip) {
    return readInteger(clip.keys, clip.start, nowhere).value_or(0);
}

std::vector<DescribedTrack>& tracksOf(SessionDescription& session) {
    return describedTracks(session);
}

// A text field, empty when absent.
template <class Record, KeyName K>
const std::string& textRef(const Record& record, const Field<std::string, K>& field) {
    static const std::string empty;
    if (const OrderedJson* other = record.keys.otherKind(field))
        typeError(field.key, "text", *other);
    return field ? *field.get() : empty;
}

QString trackNameText(const DescribedTrack& track) {
    return fromJsonText(textRef(track, track.trackName));
}

template <class F> void forEachAudioTrack(SessionDescription& session, F&& f) {
    for (DescribedTrack& track : tracksOf(session)) {
        if (track.isAudio())
            f(track);
    }
}

// Calls `f(track, clips)` for every audio track of two clips or more.
template <class F> void forEachAudioTrackOfClips(SessionDescription& session, F&& f) {
    forEachAudioTrack(session, [&](DescribedTrack& track) {
        std::vector<DescribedClip>* clips = clipsOf(track);
        if (clips && clips->size() >= 2)
            f(track, *clips);
    });
}

struct Tally {
    CategoryWeights weights;
    CategoryNameCounts counts;

    void add(const DescribedClip& clip, double sampleRate) {
        const double weight = clipVoteWeight(clip, sampleRate);
        // Written as a negation so that a NaN weight is dropped too. Leaving here before the
        // category is read as text also means a pinned clip with a non-text classification does
        // not stop the vote.
        if (!(weight > 0.0))
            return;
        const std::string& name = classificationText(clip);
        const double* sum = weights.find(name);
        weights.set(name, (sum ? *sum : 0.0) + weight);
        const int* count = counts.find(name);
        counts.set(name, (count ? *count : 0) + 1);
    }

    std::optional<std::string> winner() const { return _weightedWinner(weights, &counts); }
};

// Gives the clip the category; returns whether it changed.
bool adopt(DescribedClip& clip, const std::string& category, const char* reason) {
    // An unchanged clip keeps its reason and subId. A non-text classification equals no name, so
    // it gets replaced.
    if (classificationOf(clip) == category)
        return false;
    clip.keys.set(clip.classification, category);
    clip.keys.set(clip.decidedBy, reason);
    clip.keys.erase(clip.subId);
    return true;
}

int categoryRank(const std::string& name) {
    static const std::array<const char*, 5> order{"speech", "music", "sfx", "unknown", "others"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (name == order[i])
            return static_cast<int>(i);
    }
    return 999;
}

// The clips at the positions take the weighted majority of them, pinned clips excepted;
// returns how many changed.
template <class Positions>
int adoptWeightedMajority(std::vector<DescribedClip>& clips, const Positions& positions,
                          double sampleRate, const char* reason) {
    Tally tally;
    // The whole vote is taken before the first clip is rewritten, so the result does not depend on
    // earlier rewrites. With the default margin, 10 s of sfx (15) against 4 s of music (6) makes
    // the unpinned clips sfx.
    for (const std::size_t i : positions)
        tally.add(clips[i], sampleRate);
    const auto winner = tally.winner();
    if (!winner)
        return 0;
    int changed = 0;
    for (const std::size_t i : positions) {
        DescribedClip& clip = clips[i];
        // Unresolved clips had no vote, yet they take the winner here like the others.
        if (!_isPinnedClip(clip) && adopt(clip, *winner, reason))
            ++changed;
    }
    return changed;
}

} // namespace

double clipVoteWeight(const DescribedClip& clip, double sampleRate) {
    if (_isPinnedClip(clip) || isUnresolved(classificationOf(clip)))
        return 0.0;
    const double seconds = readNumber(clip.keys, clip.duration, nowhere).value_or(0.0) / sampleRate;
    double margin = defaultMargin;
    if (const OrderedJson* other = clip.keys.otherKind(clip.margin))
        typeError(clip.margin.key, "a number", *other);
    if (clip.margin)
        margin = std::clamp(clip.margin->real(), 0.0, maxCountedMargin);
    // The 0.5 lets a clip with margin 0 still count for half its length. For example, 96000
    // samples at 48000 Hz are 2 s: margin 0.8 gives 2.6, no margin gives 3.0, and margin 9 is held
    // to 1.5 and gives 4.0.
    return seconds * (margin + 0.5);
}

std::optional<std::string> _weightedWinner(const CategoryWeights& weights,
                                           const CategoryNameCounts* counts) {
    double total = 0.0;
    for (const auto& [name, weight] : weights)
        total += weight;
    const double* speechWeight = weights.find("speech");
    const double speech = speechWeight ? *speechWeight : 0.0;
    // Speech may win while lighter: with speech 4 and sfx 6 it needs 3.5 and has 4. The tests
    // against 0 keep an empty vote from passing as 0 >= 0.
    if (total > 0.0 && speech > 0.0 && speech >= speechShare * total) {
        int speechCount = 1;
        int rivalCount = 1;
        if (counts) {
            if (const int* count = counts->find("speech"))
                speechCount = *count;
            for (const auto& [name, count] : *counts) {
                // The rival is the single category with the most clips, not the rest taken
                // together: 3 speech clips hold against 2 music and 2 sfx clips.
                if (name != "speech")
                    rivalCount = std::max(rivalCount, count);
            }
        }
        // Failing this costs speech only its privilege; it can still win below as the heaviest.
        if (speechCount >= rivalCount)
            return std::string("speech");
    }
    std::optional<std::string> winner;
    double best = 0.0;
    for (const auto& [name, weight] : weights) {
        if (weight > best) {
            winner = name;
            best = weight;
        } else if (weight == best && winner && categoryRank(name) < categoryRank(*winner)) {
            // A tie goes to the better rank whatever the order of counting: sfx 5 followed by
            // music 5 ends with music.
            winner = name;
        }
    }
    return winner;
}

bool _isPinnedClip(const DescribedClip& clip) {
    return isPinned(clip);
}

// Groups a track's clips by _clipBaseName and votes only in groups that disagree. Pinned clips are
// left out from the start, so a pinned clip and one other clip of the same name form no family.
void mergeSameNameFamilyClassifications(SessionDescription& session, const PrintFn& print) {
    const double sampleRate = sessionSampleRate(session);
    forEachAudioTrackOfClips(
        session, [&](DescribedTrack& track, std::vector<DescribedClip>& clips) {
            // Families in order of first appearance, each the indexes of its clips.
            std::vector<std::vector<std::size_t>> families;
            std::unordered_map<std::string, std::size_t> familyOf;
            for (std::size_t i = 0; i < clips.size(); ++i) {
                const DescribedClip& clip = clips[i];
                if (_isPinnedClip(clip))
                    continue;
                const std::string base = _clipBaseName(textRef(clip, clip.clipName));
                // Clips whose name reduces to nothing would otherwise be voted on as one family
                // without being related.
                if (base.empty())
                    continue;
                // The current number of families becomes the index of a new one, so the vector has
                // to grow by one at once whenever the insertion succeeds.
                const auto [it, isNew] = familyOf.try_emplace(base, families.size());
                if (isNew)
                    families.emplace_back();
                families[it->second].push_back(i);
            }

            int changed = 0;
            for (const auto& family : families) {
                if (family.size() < 2)
                    continue;
                // This view into the first clip is compared only before the vote, since the vote
                // may rewrite that clip. The comparison takes values of any kind, so a family that
                // agrees is left alone without its categories being read as text.
                const ClipCategory first = classificationOf(clips[family.front()]);
                const bool disagree = std::any_of(family.begin(), family.end(), [&](std::size_t i) {
                    return classificationOf(clips[i]) != first;
                });
                // No family holds a pinned clip.
                if (disagree)
                    changed += adoptWeightedMajority(clips, family, sampleRate, "merge:family");
            }
            if (changed > 0) {
                print(QStringLiteral("[Classify] %1: family merge unified %2 clip(s) to their "
                                     "source's weighted majority")
                          .arg(quoted(trackNameText(track)), QString::number(changed)));
            }
        });
}

void mergeAdjacentClipClassificationsWeighted(SessionDescription& session, const PrintFn& print) {
    const double sampleRate = sessionSampleRate(session);
    forEachAudioTrackOfClips(session, [&](DescribedTrack& track,
                                          std::vector<DescribedClip>& clips) {
        // Read before the clips are moved, so a track name that is not text stops the operation
        // with this track's clips untouched.
        const QString name = trackNameText(track);

        struct Span {
            std::int64_t start;
            std::int64_t end;
            std::size_t index;
        };
        std::vector<Span> spans;
        spans.reserve(clips.size());
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const DescribedClip& clip = clips[i];
            const std::int64_t start = startOf(clip);
            spans.push_back(
                {start,
                 saturatingAdd(start, readTruncated(clip.keys, clip.duration, nowhere).value_or(0)),
                 i});
        }
        std::stable_sort(spans.begin(), spans.end(),
                         [](const Span& a, const Span& b) { return a.start < b.start; });
        // The sorted order stays in the description; the clips are moved, not copied.
        std::vector<DescribedClip> sorted;
        sorted.reserve(clips.size());
        // Each index names the clip's old place. From here on, span i describes clip i, which lets
        // a run's positions serve for both lists.
        for (const Span& span : spans)
            sorted.push_back(std::move(clips[span.index]));
        clips = std::move(sorted);

        int changed = 0;
        const auto mergeRun = [&](std::size_t first, std::size_t last) {
            if (last - first >= 2)
                changed += adoptWeightedMajority(clips, std::views::iota(first, last), sampleRate,
                                                 "merge:run");
        };
        std::size_t runStart = 0;
        std::int64_t runEnd = spans.front().end;
        for (std::size_t i = 1; i < spans.size(); ++i) {
            // The gap is measured from the furthest end so far: after an end at 48000, a clip at
            // 50400 still joins and one at 50401 opens a new run.
            if (spans[i].start > saturatingAdd(runEnd, runGapSamples)) {
                mergeRun(runStart, i);
                runStart = i;
                runEnd = spans[i].end;
            } else {
                // A long clip may cover later short ones: after 0 to 100000, a clip from 10000 to
                // 20000 leaves the end at 100000.
                runEnd = std::max(runEnd, spans[i].end);
            }
        }
        mergeRun(runStart, spans.size());

        if (changed > 0) {
            print(QStringLiteral("[Classify] %1: run merge unified %2 clip(s) to the weighted "
                                 "majority")
                      .arg(quoted(name), QString::number(changed)));
        }
    });
}

void mergeStereoPairClassificationsWeighted(SessionDescription& session) {
    mergeStereoPairClassificationsWeighted(session, organizerStereoPairs(tracksOf(session)));
}

namespace {
// A left clip and the right clip at the same start take the category of the heavier one.
void mergeTwinClips(DescribedTrack* left, DescribedTrack* right, double sampleRate) {
    std::vector<DescribedClip>* leftClips = clipsOf(*left);
    std::vector<DescribedClip>* rightClips = clipsOf(*right);
    if (!leftClips || !rightClips)
        return;
    // A later clip at the same start replaces an earlier one.
    std::unordered_map<std::int64_t, DescribedClip*> rightByStart;
    // The pointers stay valid because twins only have fields rewritten; no clip is added or
    // removed.
    for (DescribedClip& clip : *rightClips)
        rightByStart[startOf(clip)] = &clip;

    for (DescribedClip& leftClip : *leftClips) {
        const auto found = rightByStart.find(startOf(leftClip));
        if (found == rightByStart.end())
            continue;
        DescribedClip& rightClip = *found->second;
        // Both names are references into the clips, so they are last used before either category
        // is rewritten.
        const std::string& a = classificationText(leftClip);
        const std::string& b = classificationText(rightClip);
        if (a == b)
            continue;
        const CategoryWeights weights{{a, clipVoteWeight(leftClip, sampleRate)},
                                      {b, clipVoteWeight(rightClip, sampleRate)}};
        // No counts are passed, so speech needs only its share: a left speech clip weighing 2
        // beats a right music clip weighing 3, since 35 % of 5 is 1.75.
        const auto winner = _weightedWinner(weights);
        // With no weight on either side, as for unknown against others, the left clip prevails.
        const bool leftWins = !winner || *winner == a;
        DescribedClip& winning = leftWins ? leftClip : rightClip;
        DescribedClip& losing = leftWins ? rightClip : leftClip;
        // A pinned clip weighs 0 and so can lose the vote, but its category is kept.
        if (!_isPinnedClip(losing)) {
            // A clip that wins by weight has a text category, so the key can only be absent when
            // the left clip prevailed by default.
            if (!winning.keys.has(winning.classification.key))
                typeError(winning.classification.key, "text on the winning stereo twin",
                          OrderedJson());
            // Both categories were read as texts above; a null one is handed on as null.
            if (winning.classification)
                losing.keys.set(losing.classification, *winning.classification.get());
            else
                losing.keys.setNull(losing.classification);
            losing.keys.set(losing.decidedBy, "merge:stereo-twin");
            losing.keys.erase(losing.subId);
        }
        if (winning.subId)
            losing.keys.set(losing.subId, *winning.subId.get());
        else if (const OrderedJson* other = winning.keys.otherKind(winning.subId))
            losing.keys.setOtherKind(losing.subId, *other);
    }
}
} // namespace

void mergeStereoPairClassificationsWeighted(SessionDescription& session,
                                            const OrganizerStereoPairs& stereo) {
    const double sampleRate = sessionSampleRate(session);
    std::vector<DescribedTrack>& tracks = tracksOf(session);
    for (const auto& [key, pair] : stereo.pairs) {
        // The pairs are track positions, so they have to come from this same track list; positions
        // beyond its end are skipped.
        if (pair.l < tracks.size() && pair.r < tracks.size())
            mergeTwinClips(&tracks[pair.l], &tracks[pair.r], sampleRate);
    }
}

void mergeStereoPairClassificationsWeighted(SessionDescription& session,
                                            const std::vector<StereoTwinTracks>& pairs) {
    const double sampleRate = sessionSampleRate(session);
    // A later track of the same name replaces an earlier one.
    QHash<QString, DescribedTrack*> tracksByName;
    forEachAudioTrack(
        session, [&](DescribedTrack& track) { tracksByName.insert(trackNameText(track), &track); });

    for (const StereoTwinTracks& pair : pairs) {
        DescribedTrack* left = tracksByName.value(pair.left);
        DescribedTrack* right = tracksByName.value(pair.right);
        if (left && right)
            mergeTwinClips(left, right, sampleRate);
    }
}

void applyWeightedTrackVote(SessionDescription& session, const PrintFn& print) {
    const double sampleRate = sessionSampleRate(session);
    forEachAudioTrack(session, [&](DescribedTrack& track) {
        Tally tally;
        if (const std::vector<DescribedClip>* clips = clipsOf(track)) {
            for (const DescribedClip& clip : *clips)
                tally.add(clip, sampleRate);
        }
        // A track without clips, or with only pinned and unresolved ones, also gets a category
        // here, which overwrites any earlier one.
        const std::string category = tally.winner().value_or(unknownCategory);
        track.keys.set(track.classification, category);

        QString detail;
        if (tally.weights.empty()) {
            detail = QStringLiteral("(no weighted evidence)");
        } else {
            QStringList parts;
            for (const auto& [name, weight] : tally.weights)
                parts << fromJsonText(name) + QLatin1Char('=') + QString::number(weight, 'f', 1);
            detail = QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        print(QStringLiteral("[Classify] Track %1 → %2 %3")
                  .arg(quoted(trackNameText(track)), fromJsonText(category), detail));
    });
}

void inheritTrackCategoryForUnresolved(SessionDescription& session, const PrintFn& print) {
    int changed = 0;
    forEachAudioTrack(session, [&](DescribedTrack& track) {
        if (const OrderedJson* other = track.keys.otherKind(track.classification))
            typeError("the track's classification", "text", *other);
        if (!track.classification)
            return;
        const std::string& category = *track.classification.get();
        // An unresolved track has nothing to pass on, and clips are not given the category video
        // either.
        if (isUnresolved(ClipCategory{category}) || category == "video")
            return;
        std::vector<DescribedClip>* clips = clipsOf(track);
        if (!clips)
            return;
        for (DescribedClip& clip : *clips) {
            if (_isPinnedClip(clip) || !isUnresolved(classificationOf(clip)))
                continue;
            clip.keys.set(clip.classification, category);
            clip.keys.set(clip.decidedBy, "inherit:track");
            ++changed;
        }
    });
    if (changed > 0) {
        print(QStringLiteral("[Classify] %1 unresolved clip(s) inherited their track's category")
                  .arg(changed));
    }
}

} // namespace mirelo
