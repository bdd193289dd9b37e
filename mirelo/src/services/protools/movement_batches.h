// Plans how recorded clip moves are carried out in Pro Tools by cut and paste: the moves from
// one track to another are joined into runs of clips that touch, overlap or are bridged by
// fades, so that each run is one cut and one paste, and each run's range is widened over the
// fades at its edges so that they travel with their clips. Pure: nothing is called, printed or
// thrown here.
#pragma once

#include "core/model/clip_movement.h"
#include "core/model/media_type.h"

#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// A range on the Pro Tools timeline in samples: [start, end).
struct Span {
    Samples start = 0;
    Samples end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// One clip line of a track in Pro Tools' session text (its start, end and clip name).
struct ClipEntry {
    Samples start = 0;
    Samples end = 0;
    std::string name;
    friend bool operator==(const ClipEntry&, const ClipEntry&) = default;
};

// The clip lines of each session track, in the order of the text, by track name.
using ClipLists = std::map<std::string, std::vector<ClipEntry>, std::less<>>;

// A recorded move located in the session: the span its clip occupies in Pro Tools.
struct ValidatedMovement {
    ClipMovement movement;
    Samples start = 0;
    Samples end = 0;
    // The session clip name it was matched to; none when it was placed by its duration alone
    // or must go by cut and paste with its fades. Only a named clip can be spotted by id.
    std::optional<std::string> foundName;
    // Its position in the list of movements handed to the validation; tells the moves apart
    // when two of them look alike.
    std::size_t movementIndex = 0;
};

// Longest clip (in samples) that cannot be selected on its own: one frame.
inline constexpr Samples kShortClipSamples = 1920;

// One cut-and-paste unit: clips of one source track going to one target track.
struct MovementRun {
    QString sourceTrackName;
    QString targetTrackName;
    Samples start = 0;
    Samples end = 0;
    std::vector<ValidatedMovement> movements; // ascending start; never empty
    // The sample-accurate pieces the range takes along besides its movements' clips, by
    // start. A run that holds any must go by cut and paste: a spot would move the clip
    // alone and the clearing of its range would delete them.
    std::vector<ClipEntry> pieces;
};

// Fade lines of the session text are named "(fade ..." or "(cross fade ..." (exact case);
// every other line is a real clip.
bool _isFade(std::string_view name);

// The range [start, end) widened over the fade entries that touch its edges, repeatedly, so
// that chains of fades are taken whole. A fade is left out when a real clip on its far side
// meets it exactly: that is a fade shared with a neighbour that does not move.
Span extendOverEdgeFades(const std::vector<ClipEntry>& entries, Samples start, Samples end);

// Whether fade entries cover every sample of [from, to) (true for an empty range).
bool _gapCoveredByFades(const std::vector<ClipEntry>& entries, Samples from, Samples to);

// Pro Tools splits a clip around its edits and fades into short "Sample accurate edit"
// pieces (the name depends on Pro Tools' language): real clip lines of one frame or less. Such
// a piece belongs to the clip it touches and must move with it.
bool isSampleAccuratePiece(const ClipEntry& entry);

// The run with its range widened over its edge fades.
MovementRun _withEdgeFades(MovementRun run, const std::vector<ClipEntry>& entries);

// The movements grouped by source and target track into runs of touching, overlapping or
// fade-bridged clips, each widened over its edge fades; ordered by source name, target name
// (both by UTF-16 code units) and start. Sample-accurate pieces count as fades here: they
// bridge a gap and a range grows over those at its edges, fades and pieces in any chain. A
// piece that is itself a moved clip, or that an earlier run took, is never taken again.
std::vector<MovementRun> buildMovementRuns(const std::vector<ValidatedMovement>& movements,
                                           const ClipLists& clipLists);

} // namespace mirelo
