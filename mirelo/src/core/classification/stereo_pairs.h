// Left/right pairs of mono tracks in the session description, found before classification.
// Two tracks pair by their names ("Amb L" + "Amb R") when their clips line up, or, side by
// side in the track list, by their clip layout and clip names alone.
#pragma once

#include "core/support/print.h"

#include "core/model/session_description.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirelo {

// One clip of a track as the layout comparison sees it: length and start in samples.
struct ClipRow {
    std::int64_t dur = 0;
    std::string name;
    std::int64_t start = 0;
};

// A row of the first track with the row of the second that lines up with it.
using MatchedRow = std::pair<ClipRow, ClipRow>;

enum class StereoPairSource { name, clips };

// Two tracks of one stereo source, by their indexes in the track list.
struct StereoPair {
    std::size_t leftIndex = 0;
    std::size_t rightIndex = 0;
    StereoPairSource source = StereoPairSource::name;

    bool operator==(const StereoPair&) const = default;
};

struct StereoDetection {
    // Audio tracks whose name gives a side but which found no partner.
    std::set<std::size_t> unresolved;
    std::vector<StereoPair> pairs;
};

// Finds the pairs among the tracks of the session description. Throws
// ClassificationTypeError for a `track_type` that is no text.
StereoDetection detectStereoPairs(const std::vector<DescribedTrack>& tracks);

// Marks the pairs on the tracks (`stereo_pair_id`, `channel`) and clears the side hint of
// every unresolved track; names are left alone. Lines go to `log` without a tag.
void applyStereoPairNormalization(std::vector<DescribedTrack>& tracks,
                                  const StereoDetection& detection, const PrintFn& log);

// The steps of the layout comparison, open to tests.

// The rows of two tracks (each in ascending start order) that line up within 12000 samples
// in start and length, walked once from the start of both.
std::vector<MatchedRow> _matchRows(const std::vector<ClipRow>& a, const std::vector<ClipRow>& b);

struct LayoutMatch {
    bool matches = false;
    std::vector<MatchedRow> matched;
};

// Whether all but two rows, and at least 80 %, of the longer track line up.
LayoutMatch _layoutMatch(const std::vector<ClipRow>& a, const std::vector<ClipRow>& b);

// Whether the clip names of the matched rows show one stereo source ("Take-01" beside
// "Take-02", "Take.L-01" beside "Take.R-01", or equal names); on true, `firstIsLeft` says
// which track is the left one.
bool _clipNamesPair(const std::vector<MatchedRow>& matched, bool& firstIsLeft);

} // namespace mirelo
