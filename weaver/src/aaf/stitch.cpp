/*
 * Folds several parsed clips into one while keeping a record of what went in. One path builds a
 * new clip from a whole group, taking its start from the first member and its end from the last.
 * The other walks a clip list once and joins neighbours in place, so it depends on the list's
 * order. Both fill the same optional lists of mob ids, overlaps and source ranges, which lets a
 * later join extend the lists a clip already has. A separate helper reads a channel side from the
 * end of a track name.
 */
#include "aaf/stitch.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace weaver::aaf {

// Neither vector may be empty, since the first and last elements are read unchecked.
ParsedClip merge_group(const std::vector<ParsedClip>& clips, const std::vector<Samples>& lengths,
                       Samples fade_out) {
    const ParsedClip& first = clips.front();
    const ParsedClip& last = clips.back();
    ParsedClip merged = first;
    const bool same_names = std::all_of(clips.begin(), clips.end(),
                                        [&](const ParsedClip& c) { return c.name == first.name; });
    // Three clips named A, B and C become "A (+2 merged)".
    merged.name =
        same_names ? first.name : fmt::format("{} (+{} merged)", first.name, clips.size() - 1);
    merged.source_out = last.source_out;
    merged.fade_out_length = fade_out.value;
    // Measured from start to end, so overlaps count once: a first clip at 0 and a last one at 80
    // with length 50 give 130.
    merged.duration =
        sat_sub(sat_add(last.timeline_start, lengths.back().value), first.timeline_start);
    const auto with_ids = std::count_if(clips.begin(), clips.end(),
                                        [](const ParsedClip& c) { return c.mob_id.has_value(); });
    // The copy of the first clip may bring lists of its own, which must not pass for the group's.
    merged.merged_mob_ids.reset();
    merged.merged_overlaps.reset();
    merged.merged_clip_ranges.reset();
    if (with_ids >= 2) {
        merged.merged_mob_ids.emplace();
        merged.merged_overlaps.emplace();
        merged.merged_clip_ranges.emplace();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            if (clips[i].mob_id)
                merged.merged_mob_ids->push_back(*clips[i].mob_id);
            // A clip at 0 lasting 100 before one at 90 records 10; a gap records 0.
            if (i + 1 < clips.size())
                merged.merged_overlaps->push_back(std::max<std::int64_t>(
                    0, sat_sub(sat_add(clips[i].timeline_start, clips[i].duration),
                               clips[i + 1].timeline_start)));
            merged.merged_clip_ranges->emplace_back(clips[i].source_in, clips[i].duration);
        }
    }
    return merged;
}

void stitch_clips(std::vector<ParsedClip>& clips) {
    auto near = [](std::int64_t a, std::int64_t b) {
        const std::int64_t d = sat_sub(a, b);
        return d >= -2 && d <= 2;
    };
    // Joined in place: a second list as long as the first would double the peak of a long
    // timeline. Clips [0, kept) are the result so far; kept never passes the clip being read.
    std::size_t kept = 0;
    for (auto& clip : clips) {
        if (kept > 0) {
            ParsedClip& last = clips[kept - 1];
            // Continuing on the timeline is not enough: the source must continue too, or the
            // joined clip would play the wrong audio (a jump cut within one take).
            if (last.mob_id && clip.mob_id && *last.mob_id == *clip.mob_id &&
                near(sat_add(last.timeline_start, last.duration), clip.timeline_start) &&
                near(last.source_out, clip.source_in)) {
                // Seeded with the clip's own range before its duration grows below.
                if (!last.merged_mob_ids) {
                    last.merged_mob_ids = std::vector<MobId>{*last.mob_id};
                    last.merged_overlaps = std::vector<std::int64_t>{};
                    last.merged_clip_ranges = std::vector<std::pair<std::int64_t, std::int64_t>>{
                        {last.source_in, last.duration}};
                }
                last.merged_mob_ids->push_back(*clip.mob_id);
                last.merged_overlaps->push_back(0);
                last.merged_clip_ranges->emplace_back(clip.source_in, clip.duration);
                // Tolerated gaps are not added: lengths 100 and 50 starting at 0 and 101 give 150,
                // and the next clip is compared with that end.
                last.duration = sat_add(last.duration, clip.duration);
                last.source_out = clip.source_out;
                last.fade_out_length = clip.fade_out_length;
                last.name += " (+ stitched)";
                continue;
            }
        }
        // Until something has been joined, both are the same element, and moving it onto itself
        // could lose its contents.
        if (&clip != &clips[kept])
            clips[kept] = std::move(clip);
        ++kept;
    }
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(kept), clips.end());
}

std::optional<std::string> channel_side_of_name(std::string_view name) {
    if (name.size() < 2)
        return std::nullopt;
    std::string upper(name);
    for (auto& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    auto ends = [&](std::string_view suffix) {
        return upper.size() >= suffix.size() &&
               std::string_view(upper).substr(upper.size() - suffix.size()) == suffix;
    };
    // Only the ending counts: "Gtr_l" is left, "L_Gtr" has no side.
    if (ends("_L") || ends(".L") || (upper.size() >= 3 && ends("(L)")))
        return "left";
    if (ends("_R") || ends(".R") || ends("(R)"))
        return "right";
    return std::nullopt;
}

} // namespace weaver::aaf
