/*
 * Works out, for each requested clip movement, which span of samples on the source track is to be
 * moved, or why the movement is left out. validateMovements first builds the name aliases from one
 * session reading and the track tables from another, then lets the movements vote on the offset
 * between their positions and the session's. One locator then takes the movements in list order
 * and looks for each by name, by position, and at last by calculation, before its rules for short
 * clips and fades accept, widen or refuse the span. The locator remembers the places already
 * taken, so the order of the movements affects the result. The steps write their decisions to logs
 * kept in the result.
 */
#include "services/protools/clip_location.h"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

namespace mirelo {

namespace {

constexpr std::string_view kWav = ".wav";
// Built by appending because the character takes several bytes in UTF-8, so the string constructor
// that repeats a single char cannot make it.
const std::string kBannerRule = [] {
    std::string rule;
    for (int i = 0; i < 54; ++i)
        rule += "═";
    return rule;
}();

// Session positions come from outside text: sums saturate instead of overflowing.
Samples plus(Samples a, Samples b) {
    Samples sum = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of `b` alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<Samples>::max() : std::numeric_limits<Samples>::min();
    return sum;
}

Samples minus(Samples a, Samples b) {
    Samples difference = 0;
    // Taking away a negative number can only pass the upper end, and a positive one only the
    // lower: the largest value minus -1 stays the largest value.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<Samples>::max() : std::numeric_limits<Samples>::min();
    return difference;
}

// |a - b| for any two positions.
std::uint64_t distance(Samples a, Samples b) {
    // The larger is found first and the subtraction is done unsigned, where wrapping is defined.
    // For 5 and -3 it gives 8, and even the two extreme positions have a distance that fits.
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// The name without a final "-<digits>" (a copy number Pro Tools adds).
std::string withoutCopyNumber(std::string_view name) {
    // Only one number is cut, and only at the very end: "Take-3-07" becomes "Take-3", while
    // "Audio12", "123" and "kick-02.wav" stay as they are.
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    if (digits == name.size() || digits == 0 || name[digits - 1] != '-')
        return std::string(name);
    return std::string(name.substr(0, digits - 1));
}

bool endsWithWav(std::string_view name) {
    return name.size() >= kWav.size() &&
           common::ascii_lower(name.substr(name.size() - kWav.size())) == kWav;
}

// The name without a final ".wav" in any case.
std::string withoutWav(std::string_view name) {
    return std::string(endsWithWav(name) ? name.substr(0, name.size() - kWav.size()) : name);
}

// The name without a final `suffix` and the white space before it.
std::string_view withoutDecoration(std::string_view name, std::string_view suffix) {
    // White space goes only together with the suffix: "Drums (Stereo)" becomes "Drums", but "Drums
    // " keeps its space.
    if (!name.ends_with(suffix))
        return name;
    name.remove_suffix(suffix.size());
    while (!name.empty() && common::ascii_white_space.find(name.back()) != std::string_view::npos)
        name.remove_suffix(1);
    return name;
}



// Marks a place on a track, not a clip name: "Drums::48000" stands for whatever starts there, so
// two entries with the same start on one track count as one.
std::string consumedKey(std::string_view source, Samples start) {
    return std::string(source) + "::" + std::to_string(start);
}

std::string aliasOr(const ClipNameAliases& aliases, const std::string& name) {
    const auto it = aliases.find(name);
    return it == aliases.end() ? name : it->second;
}

// The names one clip line goes by: itself, without its copy number, without ".wav", and
// without both.
std::array<std::string, 4> variantsOf(std::string_view name) {
    // The copy number goes first and ".wav" second, so "kick.wav-02" is also known as "kick",
    // whereas "kick-02.wav" gets no shorter than "kick-02".
    std::string base = withoutCopyNumber(name);
    std::string baseWithoutWav = withoutWav(base);
    return {std::string(name), std::move(base), withoutWav(name), std::move(baseWithoutWav)};
}

// The duration the project gives a placed clip; 0 when it places no clip of that id.
Samples placedClipDuration(const Project& project, const std::set<ClipId>& placed,
                           const ClipId& id) {
    // A clip the project knows but has on no track counts as having no duration, so it cannot lead
    // to a calculated span.
    if (placed.count(id) == 0)
        return 0;
    const auto clip = project.getClip(id);
    return clip ? clip->durationSamples() : 0;
}

// `foundName` is empty when the span does not stand for one clip by itself: when it was
// calculated, or when fades have to move along with the clip.
struct Located {
    Span span;
    std::optional<std::string> foundName;
};

// One movement's search and rules; appends its lines to the log. `skip` receives why it was
// left out when it returns none.
class MovementLocator {
public:
    // Keeps references to everything but the offset, so the tables, the aliases, the project and
    // the log must outlive the locator. The ids of the placed clips are gathered once here to
    // spare a walk over all tracks for each movement.
    MovementLocator(const ClipTables& tables, const ClipNameAliases& aliases,
                    const std::vector<std::string>& existingTracks, const Project& project,
                    const ExpectedPtPosition& expectedPtPosition, Samples offset,
                    std::vector<std::string>& log)
        : tables_(tables), aliases_(aliases), existingTracks_(existingTracks), project_(project),
          expectedPtPosition_(expectedPtPosition), offset_(offset), log_(log) {
        for (const Track& track : project.tracks())
            for (const PlacedClip& placed : track.clips())
                placedClips_.insert(placed.clipId);
    }

    // `where` receives the span found for a movement left out for what lies there.
    std::optional<Located> locate(const ClipMovement& m, SkipReason& skip,
                                  std::optional<Span>& where) {
        const std::string source = m.sourceTrackName.toStdString();
        const std::string target = m.targetTrackName.toStdString();
        const std::string clipName = m.clipName.toStdString();

        // The source may be given by its full or its shortened track name, since the tables hold
        // both; the target has to equal an existing track's name exactly.
        if (!tables_.contains(source)) {
            log_.push_back("[Validate] ✗ SKIP: Source track " + common::in_quotes(source) +
                           " NOT in session. Available: " + common::bracketed(tables_.keys));
            skip = SkipReason::sourceTrackMissing;
            return std::nullopt;
        }
        if (std::find(existingTracks_.begin(), existingTracks_.end(), target) ==
            existingTracks_.end()) {
            log_.push_back("[Validate] ✗ SKIP: Target track " + common::in_quotes(target) +
                           " NOT in Pro Tools. Available: " + common::bracketed(existingTracks_));
            skip = SkipReason::targetTrackMissing;
            return std::nullopt;
        }
        const std::vector<ClipEntry>* clips = tables_.clipList(source);
        const std::optional<Samples> callerPosition = askCaller(m);
        // The caller's own answer wins over the calculation. Without one, a start of 1000 and an
        // offset of 48000 give 49000.
        const Samples expected = callerPosition.value_or(plus(offset_, m.startSample));

        const std::vector<ClipEntry> instances =
            _findClipInstancesByName(clips, aliases_, clipName);
        // The name comes first because a matching clip is accepted at any distance; the position
        // search takes a clip of any name and therefore keeps to a narrow limit.
        std::optional<Located> found = byName(source, clipName, instances, expected);
        // Reaching this with instances in hand means that all of them are consumed, which is why
        // their number can be passed on as the consumed count.
        if (!found)
            found = byPosition(m, source, clipName, clips, instances.size(), callerPosition);
        if (!found) {
            const Samples duration = placedClipDuration(project_, placedClips_, m.clipId);
            // With no duration there is no end to calculate, so the last resort is closed and the
            // movement is left out.
            if (duration == 0) {
                log_.push_back("[Validate] ✗ SKIP: No match and no duration for " +
                               common::in_quotes(clipName) + " on " + common::in_quotes(source));
                skip = SkipReason::noMatch;
                return std::nullopt;
            }
            // Placed where the name and position searches expected it, offset included.
            found = Located{Span{expected, plus(expected, duration)}, std::nullopt};
            log_.push_back("[Validate] ⚠ last-resort: " + common::in_quotes(clipName) + " on " +
                           common::in_quotes(source) +
                           " → calculated start=" + std::to_string(found->span.start) +
                           " end=" + std::to_string(found->span.end) +
                           " (duration=" + std::to_string(duration) + ")");
        }

        static const std::vector<ClipEntry> noClips;
        // The list may be null, and the two rules below need something to walk through; an empty
        // list lets them run without a case of their own.
        const std::vector<ClipEntry>& entries = clips ? *clips : noClips;
        // This rule judges the length and leaves the span as it is. It runs before the fade rule,
        // which may move the span's end.
        if (!keepShortClip(*found, clipName, entries)) {
            skip = SkipReason::tooShort;
            where = found->span;
            return std::nullopt;
        }
        if (!expandFromFade(*found, clipName, entries)) {
            skip = SkipReason::onlyFade;
            where = found->span;
            return std::nullopt;
        }
        // Only an accepted movement takes its place, so the clip of a refused one stays free for a
        // later movement. The start is the same as when it was found, because the fade rule
        // changes only the end.
        consumed_.insert(consumedKey(source, found->span.start));
        return found;
    }

private:
    std::optional<Samples> askCaller(const ClipMovement& m) const {
        // No function and a function without an answer come to the same: the caller falls back on
        // the offset.
        if (!expectedPtPosition_)
            return std::nullopt;
        return expectedPtPosition_(m.clipId, m.startSample);
    }

    // The unconsumed instance nearest to where the clip is expected.
    std::optional<Located> byName(const std::string& source, const std::string& clipName,
                                  const std::vector<ClipEntry>& instances, Samples expected) {
        const ClipEntry* best = nullptr;
        // Repeated movements of one clip name are thus spread over its instances. On equal
        // distance the earlier entry stays: with 1000 expected, starts of 900 and 1100 give
        // whichever is listed first.
        for (const ClipEntry& e : instances)
            if (consumed_.count(consumedKey(source, e.start)) == 0 &&
                (best == nullptr || distance(e.start, expected) < distance(best->start, expected)))
                best = &e;
        if (best == nullptr)
            return std::nullopt;
        log_.push_back(
            "[Validate] ✓ name-match: " + common::in_quotes(clipName) + " on " + common::in_quotes(source) + " → " +
            common::in_quotes(best->name) + " start=" + std::to_string(best->start) +
            " end=" + std::to_string(best->end) + " (" + std::to_string(instances.size()) +
            " instance(s), dist=" + std::to_string(distance(best->start, expected)) + ")");
        return Located{Span{best->start, best->end}, best->name};
    }

    // Looks for a clip of any name near the places where the movement may lie: its raw start, its
    // start plus the offset, and the caller's position when there is one.
    std::optional<Located> byPosition(const ClipMovement& m, const std::string& source,
                                      const std::string& clipName,
                                      const std::vector<ClipEntry>* clips,
                                      std::size_t consumedInstances,
                                      std::optional<Samples> callerPosition) {
        if (consumedInstances > 0)
            log_.push_back("[Validate] ⚠ all " + std::to_string(consumedInstances) +
                           " name-instance(s) of " + common::in_quotes(clipName) + " on " +
                           common::in_quotes(source) + " consumed — trying position match");
        std::vector<Samples> candidates;
        for (std::optional<Samples> p :
             {std::optional<Samples>(m.startSample),
              std::optional<Samples>(plus(offset_, m.startSample)), callerPosition})
            if (p && std::find(candidates.begin(), candidates.end(), *p) == candidates.end())
                candidates.push_back(*p);

        std::optional<ClipEntry> best;
        std::uint64_t bestDistance = 0;
        // Each hit is measured against the candidate that led to it. A clip 5 samples off the raw
        // start loses to one 2 samples off the shifted start; on a tie the earlier candidate keeps
        // its hit.
        for (Samples candidate : candidates) {
            std::optional<ClipEntry> hit = _findClipByPosition(clips, candidate, consumed_, source);
            if (hit && (!best || distance(hit->start, candidate) < bestDistance)) {
                bestDistance = distance(hit->start, candidate);
                best = std::move(hit);
            }
        }
        if (!best)
            return std::nullopt;
        log_.push_back("[Validate] ✓ position-match: " + common::in_quotes(clipName) + " on " +
                       common::in_quotes(source) + " → found " + common::in_quotes(best->name) + " at start=" +
                       std::to_string(best->start) + " end=" + std::to_string(best->end));
        return Located{Span{best->start, best->end}, best->name};
    }

    // A clip of one frame or less cannot be selected alone; with the fades beside it the
    // range may be long enough, and then it goes by cut and paste, which takes the fades.
    bool keepShortClip(Located& found, const std::string& clipName,
                       const std::vector<ClipEntry>& entries) {
        const Span span = found.span;
        if (minus(span.end, span.start) > kShortClipSamples)
            return true;
        // The widened range serves only the test and the log. The span handed back remains that of
        // the clip's body.
        const Span widened = extendOverEdgeFades(entries, span.start, span.end);
        if (minus(widened.end, widened.start) <= kShortClipSamples) {
            log_.push_back("[Validate] ✗ SKIP: " + common::in_quotes(clipName) +
                           " duration=" + std::to_string(minus(span.end, span.start)) +
                           " samples (≤1 frame) — too short to select");
            return false;
        }
        // Without a name the span is no longer treated as a single clip to be moved by itself.
        found.foundName.reset();
        log_.push_back("[Validate] ⚠ " + common::in_quotes(clipName) + " is a fade-covered body (" +
                       std::to_string(span.start) + "–" + std::to_string(span.end) +
                       ") — kept; cut/paste takes its fades (" + std::to_string(widened.start) +
                       "–" + std::to_string(widened.end) + ")");
        return true;
    }

    // A span that begins on a fade takes the clip the fade leads into: the real clip (longer
    // than one frame) that starts where the fade, or a chain of touching fades, ends. A clip
    // further on is another clip, and what lies between would be moved with it.
    bool expandFromFade(Located& found, const std::string& clipName,
                        const std::vector<ClipEntry>& entries) {
        const auto first = std::find_if(entries.begin(), entries.end(), [&](const ClipEntry& e) {
            return e.start == found.span.start;
        });
        // A span that starts on no entry, as a calculated one may, or on an ordinary clip passes
        // unchanged.
        if (first == entries.end() || !_isFade(first->name))
            return true;
        Samples chainEnd = first->end;
        for (bool extended = true; extended;) {
            extended = false;
            // The list is searched again after each step, so the chain is found in any order of
            // entries. A fade must end beyond the chain's end to count; otherwise one of zero
            // length would match for ever.
            for (const ClipEntry& e : entries)
                if (_isFade(e.name) && e.start == chainEnd && e.end > chainEnd) {
                    chainEnd = e.end;
                    extended = true;
                    break;
                }
        }
        // With fades at 0–100 and 100–250 the chain ends at 250, and a clip at 250–90000, if
        // longer than kShortClipSamples, makes the span 0–90000. A clip that starts at 251 is not
        // taken.
        const auto clip = std::find_if(entries.begin(), entries.end(), [&](const ClipEntry& e) {
            return e.start == chainEnd && !_isFade(e.name) &&
                   minus(e.end, e.start) > kShortClipSamples;
        });
        if (clip == entries.end()) {
            log_.push_back("[Validate] ✗ SKIP: " + common::in_quotes(clipName) +
                           " — only fade/artifact at this position");
            return false;
        }
        found.span.end = clip->end;
        // The clip itself starts after the fade, so a spot by its id at the span's start
        // would misplace it; cut and paste moves the fade and the clip as they lie.
        found.foundName.reset();
        log_.push_back("[Validate] ⚠ " + common::in_quotes(clipName) + " starts at fade — expanded to " +
                       std::to_string(found.span.start) + "–" + std::to_string(found.span.end) +
                       " (includes " + common::in_quotes(clip->name) + ")");
        return true;
    }

    const ClipTables& tables_;
    const ClipNameAliases& aliases_;
    const std::vector<std::string>& existingTracks_;
    const Project& project_;
    const ExpectedPtPosition& expectedPtPosition_;
    Samples offset_;
    std::vector<std::string>& log_;
    // Ids on any track of the project; filled by the constructor and only read afterwards.
    std::set<ClipId> placedClips_;
    // Grows with each accepted movement and is never cleared, so one locator must serve one whole
    // list and no second one.
    ConsumedClips consumed_;
};

} // namespace

// "(Stereo)" is taken off before "(Mono)", so "Vox (Mono) (Stereo)" becomes "Vox", but "Vox
// (Stereo) (Mono)" only loses its last part.
std::string shortenTrackName(std::string_view trackName) {
    return std::string(withoutDecoration(withoutDecoration(trackName, "(Stereo)"), "(Mono)"));
}

ClipNameAliases buildClipNameAliases(const SessionInfo& session) {
    ClipNameAliases aliases;
    for (const SessionTrack& track : session.tracks)
        for (const SessionClip& clip : track.clips) {
            // A real clip name overwrites an alias made from a copy, while an alias never replaces
            // an entry. "Kick-01" and "Kick-02" leave "Kick" pointing to "Kick-01", until a clip
            // named "Kick" itself turns up and claims the key.
            aliases[clip.clip_name] = clip.clip_name;
            aliases.try_emplace(withoutCopyNumber(clip.clip_name), clip.clip_name);
        }
    return aliases;
}

// Gives a pointer into the table, or null for an unknown track; it must not be kept beyond the
// life of the tables.
const std::vector<ClipEntry>* ClipTables::clipList(std::string_view key) const {
    const auto it = clipLists.find(key);
    return it == clipLists.end() ? nullptr : &it->second;
}

ClipTables buildClipTables(const SessionInfo& session, std::vector<std::string>& log) {
    ClipTables tables;
    // Files one track under a key. The key enters `keys` only the first time, so that list has no
    // duplicates and keeps the order in which the keys came up.
    auto put = [&](const std::string& key, const ClipNameTable& names,
                   const std::vector<ClipEntry>& clips, bool replace) {
        if (tables.contains(key)) {
            if (!replace)
                return;
        } else {
            tables.keys.push_back(key);
        }
        tables.names[key] = names;
        tables.clipLists[key] = clips;
    };

    for (const SessionTrack& track : session.tracks) {
        log.push_back("║ PT Track: " + common::in_quotes(track.track_name) + " — " +
                      std::to_string(track.clips.size()) + " clips");
        ClipNameTable names;
        std::vector<ClipEntry> clips;
        clips.reserve(track.clips.size());
        for (const SessionClip& clip : track.clips) {
            const Span span{clip.start_time, clip.end_time};
            // When a name occurs more than once, this table keeps the last span, whereas the list
            // beside it keeps every instance. The offset vote reads the table; the locator
            // searches the list.
            names[clip.clip_name] = span;
            clips.push_back(ClipEntry{clip.start_time, clip.end_time, clip.clip_name});
            log.push_back("║   clip: " + common::in_quotes(clip.clip_name) +
                          " start=" + std::to_string(clip.start_time) + " end=" +
                          std::to_string(clip.end_time) + " dur=" + std::to_string(clip.duration));
            const std::string base = withoutCopyNumber(clip.clip_name);
            // Derived names only fill gaps and never displace a span already there. For a name
            // without a copy number the base is the name itself, so nothing is added or logged.
            if (names.try_emplace(base, span).second)
                log.push_back("║     ↳ base alias: " + common::in_quotes(base));
            const std::string nameWithoutWav = withoutWav(clip.clip_name);
            names.try_emplace(nameWithoutWav, span);
            const std::string baseWithoutWav = withoutWav(base);
            if (baseWithoutWav != base && baseWithoutWav != nameWithoutWav)
                names.try_emplace(baseWithoutWav, span);
        }
        // An exact track name always wins over another track's shortened name.
        put(track.track_name, names, clips, true);
        const std::string shortened = shortenTrackName(track.track_name);
        // With "Drums (Stereo)" and "Drums" both in the session, the key "Drums" ends up with the
        // track of that exact name in either order. Of two tracks that shorten to the same name,
        // the first keeps the key.
        if (shortened != track.track_name)
            put(shortened, names, clips, false);
    }
    return tables;
}

std::string_view offsetReason(OffsetSource source) {
    switch (source) {
    case OffsetSource::majorityVote:
        return "derived from PT majority vote";
    case OffsetSource::fallbackOffset:
        return "caller fallbackOffset (rebase base)";
    case OffsetSource::aafOffset:
        return "AAF sessionStartOffset";
    }
    return {};
}

// Compares where the clips lie in the session with where the movements say they start, and takes
// the most frequent difference. A single vote is enough to win over both the fallback and the AAF
// offset.
EffectiveOffset voteOffset(const QList<ClipMovement>& movements, const ClipTables& tables,
                           const ClipNameAliases& aliases, std::optional<Samples> fallbackOffset,
                           Samples aafOffset, std::vector<std::string>& log) {
    std::vector<std::pair<Samples, std::size_t>> votes; // in the order first voted for
    for (const ClipMovement& m : movements) {
        const auto table = tables.names.find(m.sourceTrackName.toStdString());
        // A movement whose track or clip is not found casts no vote; it is not refused here, as
        // the locator decides on that later.
        if (table == tables.names.end())
            continue;
        const std::optional<Span> found =
            _findClipByName(table->second, aliases, m.clipName.toStdString());
        if (!found)
            continue;
        // A clip found at 49000 for a movement that starts at 1000 votes for 48000.
        const Samples difference = minus(found->start, m.startSample);
        const auto it = std::find_if(votes.begin(), votes.end(),
                                     [&](const auto& vote) { return vote.first == difference; });
        if (it == votes.end())
            votes.emplace_back(difference, 1);
        else
            ++it->second;
    }

    EffectiveOffset offset{aafOffset, OffsetSource::aafOffset};
    if (!votes.empty()) {
        auto winner = votes.begin();
        std::string map = "{";
        for (auto it = votes.begin(); it != votes.end(); ++it) {
            // Only a strictly higher count takes the lead, so a tie goes to the difference that
            // was voted for first.
            if (it->second > winner->second)
                winner = it;
            map += (it == votes.begin() ? "" : ", ") + std::to_string(it->first) + ": " +
                   std::to_string(it->second);
        }
        log.push_back("[Offset] Offset votes: " + map +
                      "} → winner=" + std::to_string(winner->first));
        offset = {winner->first, OffsetSource::majorityVote};
    } else if (fallbackOffset) {
        // The caller's fallback counts only when no movement could vote; without it the AAF offset
        // set above stays.
        offset = {*fallbackOffset, OffsetSource::fallbackOffset};
    }
    log.push_back("[Offset] Using effective offset = " + std::to_string(offset.samples) + " (" +
                  std::string(offsetReason(offset.source)) + ")");
    return offset;
}

std::optional<Span> _findClipByName(const ClipNameTable& names, const ClipNameAliases& aliases,
                                    std::string_view clipName) {
    const std::string name(clipName);
    const std::string base = withoutCopyNumber(name);
    // The order is the order of preference, and the first key in the table wins. "Kick-02" is
    // tried as its alias, as itself, as "Kick", then as "Kick-02.wav" and "Kick.wav". Repeated
    // keys do no harm.
    std::vector<std::string> keys = {aliasOr(aliases, name), name, base, name + std::string(kWav),
                                     base + std::string(kWav)};
    if (endsWithWav(name))
        keys.push_back(withoutWav(name));
    for (const std::string& key : keys)
        if (const auto it = names.find(key); it != names.end())
            return it->second;
    return std::nullopt;
}

std::vector<ClipEntry> _findClipInstancesByName(const std::vector<ClipEntry>* clips,
                                                const ClipNameAliases& aliases,
                                                std::string_view clipName) {
    std::vector<ClipEntry> instances;
    if (clips == nullptr || clips->empty())
        return instances;
    const std::string name(clipName);
    const std::string base = withoutCopyNumber(name);
    // Both sides are reduced, the wanted name here and each clip's name below, so different copies
    // of one clip meet in their base: "Kick-02" also finds "Kick-05", as both come down to "Kick".
    // Choosing among them is left to the caller.
    const std::set<std::string, std::less<>> wanted = {aliasOr(aliases, name),
                                                       name,
                                                       base,
                                                       name + std::string(kWav),
                                                       base + std::string(kWav),
                                                       withoutWav(name),
                                                       withoutWav(base)};
    for (const ClipEntry& e : *clips) {
        const auto variants = variantsOf(e.name);
        if (std::any_of(variants.begin(), variants.end(),
                        [&](const std::string& v) { return wanted.count(v) != 0; }))
            instances.push_back(e);
    }
    return instances;
}

std::optional<ClipEntry> _findClipByPosition(const std::vector<ClipEntry>* clips, Samples position,
                                             const ConsumedClips& consumed,
                                             std::string_view sourceTrackName) {
    if (clips == nullptr)
        return std::nullopt;
    const ClipEntry* best = nullptr;
    // Starts one above the limit, so the strict comparison below still accepts a clip exactly
    // kPositionMatchSamples away and nothing further off.
    auto bestDistance = static_cast<std::uint64_t>(kPositionMatchSamples) + 1;
    for (const ClipEntry& e : *clips) {
        const std::uint64_t d = distance(e.start, position);
        // Consumed places are passed over rather than ending the search, so a free clip a little
        // further away can still be found. On equal distance the earlier entry stays.
        if (d < bestDistance && consumed.count(consumedKey(sourceTrackName, e.start)) == 0) {
            best = &e;
            bestDistance = d;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    return *best;
}

ValidationResult validateMovements(const QList<ClipMovement>& movements,
                                   const SessionInfo& firstSession,
                                   const SessionInfo& preparedSession,
                                   const std::vector<std::string>& existingTracks,
                                   const Project& project, const ValidationOptions& options) {
    ValidationResult result;
    result.aliases = buildClipNameAliases(firstSession);
    result.tables = buildClipTables(preparedSession, result.tableLog);
    // Needs the finished tables and aliases, and has to come before the locator, which receives
    // the chosen offset by value.
    result.offset = voteOffset(movements, result.tables, result.aliases, options.fallbackOffset,
                               options.aafOffset, result.offsetLog);

    // The locator refers to members of `result`, so `result` must stay where it is while the loop
    // runs.
    MovementLocator locator(result.tables, result.aliases, existingTracks, project,
                            options.expectedPtPosition, result.offset.samples,
                            result.validationLog);
    for (qsizetype i = 0; i < movements.size(); ++i) {
        const ClipMovement& m = movements[i];
        const auto index = static_cast<std::size_t>(i);
        // The locator sets the reason each time it refuses a movement. `where` is filled only when
        // something was found but was too short or nothing but a fade.
        SkipReason reason = SkipReason::noMatch;
        std::optional<Span> where;
        // Each movement lands in exactly one of the two lists, with its index in the input, so the
        // original order can be put together again from both.
        if (std::optional<Located> found = locator.locate(m, reason, where))
            result.validated.push_back(ValidatedMovement{m, found->span.start, found->span.end,
                                                         std::move(found->foundName), index});
        else
            result.skipped.push_back(SkippedMovement{m, index, reason, where});
    }

    std::vector<std::string>& log = result.validationLog;
    log.push_back("\n╔" + kBannerRule);
    log.push_back("║ VALIDATE SUMMARY: " + std::to_string(result.validated.size()) + " valid, " +
                  std::to_string(result.skipped.size()) + " skipped out of " +
                  std::to_string(movements.size()) + " total");
    log.push_back("╚" + kBannerRule + "\n");
    return result;
}

} // namespace mirelo
