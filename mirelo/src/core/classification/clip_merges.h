// Smoothing the per-clip decisions across clips that belong together, and the weighted vote
// that gives every audio track its category. Every operation works in place on the typed
// session description: it rewrites `classification`, `decided_by` and `subId` of clips (and
// `classification` of tracks) and never copies a clip.
//
// A value of the wrong type where an operation needs it (a `tracks` that is no list, a counted
// clip whose `classification` is no text, a start that is no integer, a sample rate that is no
// positive number) stops the operation with ClassificationTypeError.
#pragma once

#include "core/support/ordered_map.h"
#include "core/support/print.h"

#include <QString>

#include "core/model/session_description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirelo {

struct OrganizerStereoPairs;

// Summed vote weights and numbers of counted clips per category name, in the order the
// categories were first counted.
using CategoryWeights = OrderedMap<std::string, double>;
using CategoryNameCounts = OrderedMap<std::string, int>;

// How much a clip's decision counts in a vote: seconds × (margin + 0.5), the margin held to
// 0..1.5 (1.0 when the clip has none); 0 for a pinned clip and for one that is unknown or
// others.
double clipVoteWeight(const DescribedClip& clip, double sampleRate);

// The category that wins a weighted vote, none when no weight is above 0. Speech wins with at
// least 35 % of the weight unless another category has more clips (`counts`, when given);
// otherwise the heaviest wins, equal weights going to speech, music, sfx, unknown, others.
std::optional<std::string> _weightedWinner(const CategoryWeights& weights,
                                           const CategoryNameCounts* counts = nullptr);

// `pinned` is exactly true.
bool _isPinnedClip(const DescribedClip& clip);

// Clips of one track whose names differ only by numbering, extension or side suffix take
// their family's weighted majority ("merge:family").
void mergeSameNameFamilyClassifications(SessionDescription& session,
                                        const PrintFn& print = printToStdout);

// Sorts every audio track's clips by start and gives each run of clips (gaps of at most 2400
// samples, whatever the sample rate) the run's weighted majority ("merge:run").
void mergeAdjacentClipClassificationsWeighted(SessionDescription& session,
                                              const PrintFn& print = printToStdout);

// The names of the left and the right track of one stereo pair.
struct StereoTwinTracks {
    QString left;
    QString right;
};

// For every pair, in the given order (the pairs table of the timeline's stereo pairs): a left
// clip and the right clip at the same start take the category of the heavier one
// ("merge:stereo-twin"); the loser also takes the winner's `subId`.
void mergeStereoPairClassificationsWeighted(SessionDescription& session,
                                            const std::vector<StereoTwinTracks>& pairs);
// The same over the pairs table of the timeline's stereo pairs (organizerStereoPairs).
void mergeStereoPairClassificationsWeighted(SessionDescription& session,
                                            const OrganizerStereoPairs& stereo);
// The same over the stereo pairs of the session's tracks.
void mergeStereoPairClassificationsWeighted(SessionDescription& session);

// Every audio track's `classification` becomes the weighted majority of its clips, "unknown"
// when no clip counts.
void applyWeightedTrackVote(SessionDescription& session, const PrintFn& print = printToStdout);

// Unresolved clips (unknown or others, not pinned) of a track with a real category take the
// track's category ("inherit:track").
void inheritTrackCategoryForUnresolved(SessionDescription& session,
                                       const PrintFn& print = printToStdout);

} // namespace mirelo
