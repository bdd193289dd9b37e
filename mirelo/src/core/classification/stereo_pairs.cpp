/*
 * Finds tracks that are the left and right halves of one stereo recording and marks them as pairs.
 * Detection first gathers facts about each track, then pairs by side endings in the track names,
 * and last tries direct neighbours that are still free; both passes require the clip layouts to
 * match. The result holds indexes into the track list, so applyStereoPairNormalization must be
 * given the same list in the same order. Tracks whose name claims a side but that found no partner
 * are returned separately, so that their channel hint can be cleared.
 */
#include "core/classification/stereo_pairs.h"

#include "core/classification/description_fields.h"
#include "core/operations/stereo_side.h"
#include "core/support/regex.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace mirelo {

namespace {

// Rows line up when their starts and their lengths each differ by no more than this.
constexpr std::uint64_t rowTolerance = 12000;

// Decoding has checked that names are texts and positions numbers of 64 bits.
std::vector<ClipRow> clipRowsOf(const DescribedTrack& track) {
    std::vector<ClipRow> rows;
    if (!track.clips)
        return rows;
    for (const DescribedClip& clip : *track.clips.get()) {
        rows.push_back({.dur = clip.duration ? clip.duration->truncated().value_or(0) : 0,
                        .name = clip.clipName.get().value_or(std::string()),
                        .start = clip.start ? clip.start->truncated().value_or(0) : 0});
    }
    // _matchRows walks two lists side by side and depends on this order; clips with equal starts
    // keep their order on the track.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ClipRow& x, const ClipRow& y) { return x.start < y.start; });
    return rows;
}

bool farApart(std::int64_t x, std::int64_t y) {
    // Unsigned difference: no overflow for any two positions.
    const std::uint64_t distance =
        x >= y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
               : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
    return distance > rowTolerance;
}

std::size_t ceilFourFifths(std::size_t n) {
    // Four fifths of n, rounded up in whole numbers: 5 gives 24 / 5 = 4, and 6 gives 28 / 5 = 5.
    return (4 * n + 4) / 5;
}

struct StemNumber {
    std::string stem;
    int number = 0;
};

// "Take-01" → ("Take", 1).
std::optional<StemNumber> stemAndNumber(const std::string& name) {
    // The stem is matched lazily but the digits must reach the end, so "A-1-02" splits into "A-1"
    // and 2. "Take-1234" does not match, because at most three digits may follow the separator.
    static const Regex numbered(R"(^(.*?)[-_.](\d{1,3})$)");
    const auto match = numbered.find(name);
    if (!match)
        return std::nullopt;
    // \d takes any decimal digit, not only ASCII ones.
    int number = 0;
    for (const char32_t digit : QString::fromStdString(match->group(2)).toUcs4())
        number = number * 10 + QChar::digitValue(digit);
    return StemNumber{match->group(1), number};
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

struct TrackFacts {
    std::string name;
    bool audio = false;
    std::vector<ClipRow> rows;
    std::optional<NameSide> side;
    // Never half of an L/R pair: more than two channels of its own, or a mono track that is
    // channel 3 or later of one multichannel source.
    bool surround = false;
};

bool moreThanTwoChannels(const DescribedTrack& track) {
    const auto above = [](const std::optional<std::int64_t>& channels) {
        return channels && *channels > 2;
    };
    // Counts that are not whole numbers are ignored here instead of raising an error. A single
    // clip with more than two channels is enough to keep the track out of pairing.
    if (above(integerOrNone(track.trackChannels)) || above(integerOrNone(track.channelCount)))
        return true;
    if (!track.clips)
        return false;
    const auto& clips = *track.clips.get();
    return std::any_of(clips.begin(), clips.end(), [&](const DescribedClip& clip) {
        return above(integerOrNone(clip.channelCount));
    });
}

// The tracks that carry channel 3 or later of one source: editors export each channel of a
// multichannel file as a mono track of its own, in channel order, with clips of the same source
// at the same place. A source with two channels leaves both tracks free to pair.
std::set<std::size_t> laterChannelsOfOneSource(const std::vector<DescribedTrack>& tracks) {
    // (source, start, length) -> the audio tracks with such a clip, in track order.
    std::map<std::tuple<std::string, std::int64_t, std::int64_t>, std::vector<std::size_t>>
        carriers;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (!tracks[t].isAudio() || !tracks[t].clips)
            continue;
        for (const DescribedClip& clip : *tracks[t].clips.get()) {
            const OrderedJson* source = clip.keys.kept("mob_id");
            // Clips without a source id are passed over; grouped under an empty id, unrelated
            // clips at the same place would look like channels of one file.
            if (!source || !source->is_string() || source->get<std::string>().empty())
                continue;
            auto& list = carriers[{source->get<std::string>(),
                                   clip.start ? clip.start->truncated().value_or(0) : 0,
                                   clip.duration ? clip.duration->truncated().value_or(0) : 0}];
            // Tracks are visited in ascending order, so comparing with the last entry is enough to
            // list a track once, even if it holds the same clip twice.
            if (list.empty() || list.back() != t)
                list.push_back(t);
        }
    }
    std::set<std::size_t> later;
    for (const auto& [clip, list] : carriers)
        for (std::size_t k = 2; k < list.size(); ++k)
            later.insert(list[k]);
    return later;
}

} // namespace

// Both lists must be sorted by start. When two rows do not line up, the one that starts earlier is
// dropped, or the row of b on equal starts, so a row is used at most once. For rows of equal
// length, starts 0 and 48000 against 0, 24000 and 48000 give two matches, with 24000 skipped.
std::vector<MatchedRow> _matchRows(const std::vector<ClipRow>& a, const std::vector<ClipRow>& b) {
    std::vector<MatchedRow> matched;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (farApart(a[i].start, b[j].start) || farApart(a[i].dur, b[j].dur)) {
            if (a[i].start < b[j].start)
                ++i;
            else
                ++j;
            continue;
        }
        matched.emplace_back(a[i], b[j]);
        ++i;
        ++j;
    }
    return matched;
}

LayoutMatch _layoutMatch(const std::vector<ClipRow>& a, const std::vector<ClipRow>& b) {
    if (a.empty() || b.empty())
        return {};
    LayoutMatch result{.matched = _matchRows(a, b)};
    // The longer list sets the measure, so surplus rows on one track count against the match. Five
    // rows need max(3, 4) = 4 matches and twenty need max(18, 16) = 18: short lists follow the
    // four-fifths rule, while long ones may miss no more than two rows.
    const std::size_t n = std::max(a.size(), b.size());
    const std::size_t required = std::max({n >= 2 ? n - 2 : 0, ceilFourFifths(n), std::size_t{1}});
    result.matches = result.matched.size() >= required;
    return result;
}

// Each matched row may vote on which track is the left one; `firstIsLeft` is written only when the
// result is true. A row counts as named when its two clip names differ by side mark or by number,
// or are equal, and equal names give no vote on the order.
bool _clipNamesPair(const std::vector<MatchedRow>& matched, bool& firstIsLeft) {
    if (matched.empty())
        return false;
    std::size_t named = 0;
    std::size_t higher = 0;
    std::size_t lower = 0;
    for (const auto& [a, b] : matched) {
        const std::string aName = trimmed(a.name);
        const std::string bName = trimmed(b.name);
        // The halves of one source marked by side, also before a counter ("X.L-01", "X.R-01").
        const auto aMark = sideMarkOf(aName);
        const auto bMark = sideMarkOf(bName);
        if (aMark && bMark && aMark->base == bMark->base && aMark->side != bMark->side) {
            ++named;
            // Counted like a lower number on the first track: it is the left one.
            ++(aMark->side == ShortSide::left ? lower : higher);
            continue;
        }
        const auto aRead = stemAndNumber(aName);
        const auto bRead = stemAndNumber(bName);
        if (aRead && bRead && aRead->stem == bRead->stem && aRead->number != bRead->number) {
            ++named;
            // The lower number is taken as the left side: "Take-01" on the first track against
            // "Take-02" on the second votes for the first being left.
            ++(aRead->number > bRead->number ? higher : lower);
        } else if (!aName.empty() && aName == bName) {
            ++named;
        }
    }
    // At least three quarters of the matched rows, rounded up, must have related names: 4 of 5, or
    // 3 of 4.
    if (named < (3 * matched.size() + 3) / 4)
        return false;
    // With only equal names there is no vote on the order, so the first track is taken as the left
    // one.
    if (higher == 0 && lower == 0) {
        firstIsLeft = true;
        return true;
    }
    // The votes must agree by four fifths. Four against one passes, as 4 of 5 are needed; three
    // against one fails, as ceilFourFifths(4) is 4.
    if (std::max(higher, lower) < ceilFourFifths(higher + lower))
        return false;
    firstIsLeft = lower >= higher;
    return true;
}

StereoDetection detectStereoPairs(const std::vector<DescribedTrack>& tracks) {
    std::vector<TrackFacts> facts;
    facts.reserve(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const DescribedTrack& track = tracks[t];
        // The track type is checked here because it decides whether a track takes part at all; a
        // value of another kind stops detection with the track's index in the error.
        if (const OrderedJson* other = track.keys.otherKind(track.trackType))
            throwTypeError({int(t), -1}, track.trackType.key, "text", *other);
        TrackFacts fact;
        fact.name = track.trackName.get().value_or(std::string());
        fact.audio = track.isAudio();
        if (fact.audio)
            fact.rows = clipRowsOf(track);
        fact.side = stereoSideOfName(QString::fromStdString(fact.name));
        fact.surround = fact.audio && moreThanTwoChannels(track);
        facts.push_back(std::move(fact));
    }
    // This waits until the facts of all tracks exist, because a later channel is recognised only
    // by comparing tracks with each other.
    for (const std::size_t t : laterChannelsOfOneSource(tracks))
        facts[t].surround = true;

    StereoDetection detection;
    std::vector<bool> paired(facts.size(), false);

    // Name pass: groups in order of first appearance; a later track replaces an earlier one
    // of the same side.
    struct Sides {
        std::optional<std::size_t> left;
        std::optional<std::size_t> right;
    };
    std::vector<Sides> groups;
    // The map only finds a group's place in `groups`. Walking the vector instead of the map keeps
    // the pairs in track order, not in the alphabetical order of their keys.
    std::map<QString, std::size_t> groupOfKey;
    for (std::size_t index = 0; index < facts.size(); ++index) {
        const TrackFacts& fact = facts[index];
        if (!fact.audio || !fact.side || fact.surround)
            continue;
        const auto [it, added] = groupOfKey.try_emplace(fact.side->pairKey(), groups.size());
        if (added)
            groups.emplace_back();
        Sides& sides = groups[it->second];
        (fact.side->isLeft() ? sides.left : sides.right) = index;
    }
    for (const Sides& sides : groups) {
        if (!sides.left || !sides.right)
            continue;
        // A name match with differing layouts is no pair yet, but both tracks stay free for the
        // neighbour pass.
        if (!_layoutMatch(facts[*sides.left].rows, facts[*sides.right].rows).matches)
            continue;
        detection.pairs.push_back({*sides.left, *sides.right, StereoPairSource::name});
        paired[*sides.left] = paired[*sides.right] = true;
    }

    // Surround tracks with a side in their name are entered too. The neighbour pass takes out
    // those it manages to pair, so this has to run before it.
    for (std::size_t index = 0; index < facts.size(); ++index) {
        if (facts[index].audio && facts[index].side && !paired[index])
            detection.unresolved.insert(index);
    }

    // Neighbour pass.
    for (std::size_t i = 0; i + 1 < facts.size(); ++i) {
        const std::size_t j = i + 1;
        const TrackFacts& first = facts[i];
        const TrackFacts& second = facts[j];
        // A track paired in an earlier step is skipped, so of three similar neighbours in a row
        // the first two pair and the third is left to try the track after it.
        if (!first.audio || !second.audio || paired[i] || paired[j] || first.surround ||
            second.surround)
            continue;
        // Two tracks of one name are copies or a split of one source, not its two sides.
        if (trimmed(first.name) == trimmed(second.name))
            continue;
        const LayoutMatch layout = _layoutMatch(first.rows, second.rows);
        if (!layout.matches)
            continue;
        bool firstIsLeft = true;
        // Two opposite sides settle the order by themselves, even when the names did not group
        // together in the name pass. A side on just one of the two names is no basis for a pair,
        // and only two names without a side are judged by their clip names.
        if (first.side && second.side) {
            if (first.side->side == second.side->side)
                continue;
            firstIsLeft = first.side->isLeft();
        } else if (first.side || second.side) {
            continue;
        } else if (!_clipNamesPair(layout.matched, firstIsLeft)) {
            continue;
        }
        detection.pairs.push_back(
            {firstIsLeft ? i : j, firstIsLeft ? j : i, StereoPairSource::clips});
        paired[i] = paired[j] = true;
        // Only tracks with a side in their name were entered, so for two plain names these calls
        // change nothing.
        detection.unresolved.erase(i);
        detection.unresolved.erase(j);
    }
    return detection;
}

void applyStereoPairNormalization(std::vector<DescribedTrack>& tracks,
                                  const StereoDetection& detection, const PrintFn& log) {
    const auto quotedName = [&](std::size_t index) {
        return QStringLiteral("\"%1\"").arg(
            QString::fromStdString(tracks.at(index).trackName.get().value_or(std::string())));
    };
    for (const StereoPair& pair : detection.pairs) {
        // The id is built from the indexes, left first, so a pair whose right track comes earlier
        // reads "sp-4-3". Detection puts a track into at most one pair, which keeps the ids
        // distinct.
        const std::string id =
            "sp-" + std::to_string(pair.leftIndex) + "-" + std::to_string(pair.rightIndex);
        DescribedTrack& left = tracks.at(pair.leftIndex);
        DescribedTrack& right = tracks.at(pair.rightIndex);
        left.keys.set(left.stereoPairId, id);
        right.keys.set(right.stereoPairId, id);
        left.keys.set(left.channel, "left");
        right.keys.set(right.channel, "right");
        // Pairs found by the name pass get the same marks but no log line.
        if (pair.source == StereoPairSource::clips) {
            log(QStringLiteral("Stereo pair: %1 + %2 (names kept, paired as %3)")
                    .arg(quotedName(pair.leftIndex), quotedName(pair.rightIndex),
                         QString::fromStdString(id)));
        }
    }
    for (const std::size_t index : detection.unresolved) {
        DescribedTrack& track = tracks.at(index);
        const auto& side = track.channel.get();
        // An absent channel compares unequal to both texts and is skipped, so only an explicit
        // left or right hint is cleared and logged; other values stay as they are.
        if (side != "left" && side != "right")
            continue;
        track.keys.setNull(track.channel);
        log(QStringLiteral("Cleared unproven channel hint on %1 (no confirmed stereo partner)")
                .arg(quotedName(index)));
    }
}

} // namespace mirelo
