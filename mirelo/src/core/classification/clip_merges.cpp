#include "core/classification/clip_merges.h"

#include "core/classification/timeline_reorganisation.h"

#include "core/classification/classification_stages.h"
#include "core/classification/clip_evidence.h"
#include "core/classification/description_fields.h"
#include "core/classification/session_json.h"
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
constexpr double maxCountedMargin = 1.5;
// Speech wins a vote with this share of the weight unless it has fewer clips than a rival.
constexpr double speechShare = 0.35;

const std::string unknownName = "unknown";

// Where a value stands for error texts: only the key is named here.
const FieldPlace nowhere{};

[[noreturn]] void typeError(const char* key, const char* expected, const Json& value) {
    throwTypeError(nowhere, key, expected, value);
}

// `classification`, "unknown" when absent.
const Json& classificationOf(const Json& clip) {
    static const Json unknown = unknownName;
    const Json* value = presentValue(clip, "classification");
    return value ? *value : unknown;
}

const std::string& classificationText(const Json& clip) {
    const Json& value = classificationOf(clip);
    if (!value.is_string())
        typeError("classification", "text", value);
    return value.get_ref<const std::string&>();
}

bool isUnresolved(const Json& category) {
    return category == "unknown" || category == "others";
}

std::int64_t startOf(const Json& clip) {
    return readInteger(clip, "timeline_start_samples", nowhere).value_or(0);
}


Json& tracksOf(Json& session) {
    checkDescriptionShape(session);
    return session["tracks"];
}

// A text key, empty when absent.
const std::string& textRef(const Json& map, const char* key) {
    static const std::string empty;
    const Json* value = presentValue(map, key);
    if (!value)
        return empty;
    if (!value->is_string())
        typeError(key, "text", *value);
    return value->get_ref<const std::string&>();
}

QString textOf(const Json& map, const char* key) {
    return fromJsonText(textRef(map, key));
}

// The track's clips, null when it has none; tracksOf has checked that they are a list of maps.
Json* clipsOf(Json& track) {
    const auto it = track.find("clips");
    return it == track.end() || it->is_null() ? nullptr : &*it;
}

template <class F> void forEachAudioTrack(Json& session, F&& f) {
    for (Json& track : tracksOf(session)) {
        if (isAudioTrack(track))
            f(track);
    }
}

// Calls `f(track, clips)` for every audio track of two clips or more.
template <class F> void forEachAudioTrackOfClips(Json& session, F&& f) {
    forEachAudioTrack(session, [&](Json& track) {
        Json* clips = clipsOf(track);
        if (clips && clips->size() >= 2)
            f(track, *clips);
    });
}

struct Tally {
    CategoryWeights weights;
    CategoryCounts counts;

    void add(const Json& clip, double sampleRate) {
        const double weight = clipVoteWeight(clip, sampleRate);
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
bool adopt(Json& clip, const std::string& category, const char* reason) {
    if (classificationOf(clip) == category)
        return false;
    clip["classification"] = category;
    clip["decided_by"] = reason;
    clip.erase("subId");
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
int adoptWeightedMajority(Json& clips, const Positions& positions, double sampleRate,
                          const char* reason) {
    Tally tally;
    for (const std::size_t i : positions)
        tally.add(clips[i], sampleRate);
    const auto winner = tally.winner();
    if (!winner)
        return 0;
    int changed = 0;
    for (const std::size_t i : positions) {
        Json& clip = clips[i];
        if (!_isPinnedClip(clip) && adopt(clip, *winner, reason))
            ++changed;
    }
    return changed;
}

} // namespace

double clipVoteWeight(const Json& clip, double sampleRate) {
    if (_isPinnedClip(clip) || isUnresolved(classificationOf(clip)))
        return 0.0;
    const double seconds = readNumber(clip, "duration_samples", nowhere).value_or(0.0) / sampleRate;
    double margin = defaultMargin;
    if (const Json* value = presentValue(clip, "_margin")) {
        if (!value->is_number())
            typeError("_margin", "a number", *value);
        margin = std::clamp(value->get<double>(), 0.0, maxCountedMargin);
    }
    return seconds * (margin + 0.5);
}

std::optional<std::string> _weightedWinner(const CategoryWeights& weights,
                                           const CategoryCounts* counts) {
    double total = 0.0;
    for (const auto& [name, weight] : weights)
        total += weight;
    const double* speechWeight = weights.find("speech");
    const double speech = speechWeight ? *speechWeight : 0.0;
    if (total > 0.0 && speech > 0.0 && speech >= speechShare * total) {
        int speechCount = 1;
        int rivalCount = 1;
        if (counts) {
            if (const int* count = counts->find("speech"))
                speechCount = *count;
            for (const auto& [name, count] : *counts) {
                if (name != "speech")
                    rivalCount = std::max(rivalCount, count);
            }
        }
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
            winner = name;
        }
    }
    return winner;
}

bool _isPinnedClip(const Json& clip) {
    return isPinned(clip);
}

void mergeSameNameFamilyClassifications(Json& session, const PrintFn& print) {
    const double sampleRate = sessionSampleRate(session);
    forEachAudioTrackOfClips(session, [&](Json& track, Json& clips) {
        // Families in order of first appearance, each the indexes of its clips.
        std::vector<std::vector<std::size_t>> families;
        std::unordered_map<std::string, std::size_t> familyOf;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const Json& clip = clips[i];
            if (_isPinnedClip(clip))
                continue;
            const std::string base = _clipBaseName(textRef(clip, "clip_name"));
            if (base.empty())
                continue;
            const auto [it, isNew] = familyOf.try_emplace(base, families.size());
            if (isNew)
                families.emplace_back();
            families[it->second].push_back(i);
        }

        int changed = 0;
        for (const auto& family : families) {
            if (family.size() < 2)
                continue;
            const Json& first = classificationOf(clips[family.front()]);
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
                      .arg(quoted(textOf(track, "track_name")))
                      .arg(changed));
        }
    });
}

void mergeAdjacentClipClassificationsWeighted(Json& session, const PrintFn& print) {
    const double sampleRate = sessionSampleRate(session);
    forEachAudioTrackOfClips(session, [&](Json& track, Json& clips) {
        const QString name = textOf(track, "track_name");

        struct Span {
            std::int64_t start;
            std::int64_t end;
            std::size_t index;
        };
        std::vector<Span> spans;
        spans.reserve(clips.size());
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const Json& clip = clips[i];
            const std::int64_t start = startOf(clip);
            spans.push_back(
                {start,
                 saturatingAdd(start, readTruncated(clip, "duration_samples", nowhere).value_or(0)),
                 i});
        }
        std::stable_sort(spans.begin(), spans.end(),
                         [](const Span& a, const Span& b) { return a.start < b.start; });
        // The sorted order stays in the document; the clip maps are moved, not copied.
        Json sorted = Json::array();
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
            if (spans[i].start > saturatingAdd(runEnd, runGapSamples)) {
                mergeRun(runStart, i);
                runStart = i;
                runEnd = spans[i].end;
            } else {
                runEnd = std::max(runEnd, spans[i].end);
            }
        }
        mergeRun(runStart, spans.size());

        if (changed > 0) {
            print(QStringLiteral("[Classify] %1: run merge unified %2 clip(s) to the weighted "
                                 "majority")
                      .arg(quoted(name))
                      .arg(changed));
        }
    });
}

void mergeStereoPairClassificationsWeighted(Json& session) {
    mergeStereoPairClassificationsWeighted(session, organizerStereoPairs(session.at("tracks")));
}

void mergeStereoPairClassificationsWeighted(Json& session, const OrganizerStereoPairs& stereo) {
    std::vector<StereoTwinTracks> twins;
    twins.reserve(stereo.pairs.size());
    for (const auto& [key, names] : stereo.pairs)
        twins.push_back({names.l, names.r});
    mergeStereoPairClassificationsWeighted(session, twins);
}

void mergeStereoPairClassificationsWeighted(Json& session,
                                            const std::vector<StereoTwinTracks>& pairs) {
    const double sampleRate = sessionSampleRate(session);
    // A later track of the same name replaces an earlier one.
    QHash<QString, Json*> tracksByName;
    forEachAudioTrack(
        session, [&](Json& track) { tracksByName.insert(textOf(track, "track_name"), &track); });

    for (const StereoTwinTracks& pair : pairs) {
        Json* left = tracksByName.value(pair.left);
        Json* right = tracksByName.value(pair.right);
        if (!left || !right)
            continue;
        Json* leftClips = clipsOf(*left);
        Json* rightClips = clipsOf(*right);
        if (!leftClips || !rightClips)
            continue;
        // A later clip at the same start replaces an earlier one.
        std::unordered_map<std::int64_t, Json*> rightByStart;
        for (Json& clip : *rightClips)
            rightByStart[startOf(clip)] = &clip;

        for (Json& leftClip : *leftClips) {
            const auto found = rightByStart.find(startOf(leftClip));
            if (found == rightByStart.end())
                continue;
            Json& rightClip = *found->second;
            const std::string& a = classificationText(leftClip);
            const std::string& b = classificationText(rightClip);
            if (a == b)
                continue;
            const CategoryWeights weights{{a, clipVoteWeight(leftClip, sampleRate)},
                                          {b, clipVoteWeight(rightClip, sampleRate)}};
            const auto winner = _weightedWinner(weights);
            const bool leftWins = !winner || *winner == a;
            Json& winning = leftWins ? leftClip : rightClip;
            Json& losing = leftWins ? rightClip : leftClip;
            if (!_isPinnedClip(losing)) {
                const auto category = winning.find("classification");
                if (category == winning.end())
                    typeError("classification", "text on the winning stereo twin", Json());
                losing["classification"] = *category;
                losing["decided_by"] = "merge:stereo-twin";
                losing.erase("subId");
            }
            const auto subId = winning.find("subId");
            if (subId != winning.end() && !subId->is_null())
                losing["subId"] = *subId;
        }
    }
}

void applyWeightedTrackVote(Json& session, const PrintFn& print) {
    const double sampleRate = sessionSampleRate(session);
    forEachAudioTrack(session, [&](Json& track) {
        Tally tally;
        if (Json* clips = clipsOf(track)) {
            for (const Json& clip : *clips)
                tally.add(clip, sampleRate);
        }
        const std::string category = tally.winner().value_or(unknownName);
        track["classification"] = category;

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
                  .arg(quoted(textOf(track, "track_name")), fromJsonText(category), detail));
    });
}

void inheritTrackCategoryForUnresolved(Json& session, const PrintFn& print) {
    int changed = 0;
    forEachAudioTrack(session, [&](Json& track) {
        const Json* value = presentValue(track, "classification");
        if (!value)
            return;
        if (!value->is_string())
            typeError("the track's classification", "text", *value);
        const std::string& category = value->get_ref<const std::string&>();
        if (isUnresolved(*value) || category == "video")
            return;
        Json* clips = clipsOf(track);
        if (!clips)
            return;
        for (Json& clip : *clips) {
            if (_isPinnedClip(clip) || !isUnresolved(classificationOf(clip)))
                continue;
            clip["classification"] = category;
            clip["decided_by"] = "inherit:track";
            ++changed;
        }
    });
    if (changed > 0) {
        print(QStringLiteral("[Classify] %1 unresolved clip(s) inherited their track's category")
                  .arg(changed));
    }
}

} // namespace mirelo
