// The stages of clip classification that need neither the classifier program nor the name
// recognition engine. Each works in place on the typed session description's track list:
// clips are moved, never copied, and keys it does not name are left as they are. A value of
// the wrong type throws ClassificationTypeError.
#pragma once

#include "core/classification/clip_evidence.h"
#include "core/support/print.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelo {

// A track named like the base of a side pair ("Dialog" beside "Dialog_L" and "Dialog_R") is
// removed when every clip of it lies on the side tracks too (same start and duration);
// otherwise it is kept as a recording of its own, renamed "<name> (Mono)" or
// "<name> (Stereo)".
void dropBaseNameDuplicates(std::vector<DescribedTrack>& tracks, const PrintFn& print);

// Pairs tracks that the AAF marks left and right but whose names carry no side, when their
// clips are the same recordings: they become "<left name>_L" and "<left name>_R".
void pairSideHintedTracks(std::vector<DescribedTrack>& tracks, const PrintFn& print);

// The names of the audio tracks and of their clips, each once, in first-seen order.
std::vector<std::string> namesToRecognize(const std::vector<DescribedTrack>& tracks);

// Pins the sync references (2 pop, slate, bars and tone) of audio tracks as "others", so that
// nothing classifies or moves them. Returns how many were pinned.
int pinSyncReferences(std::vector<DescribedTrack>& tracks, const PrintFn& print);

// One clip for the classifier program: where its audio is and, for a source file that is not
// an extracted one, the range of it that the clip plays.
struct ClipTask {
    DescribedClip* clip = nullptr;
    std::optional<std::string> path;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;

    bool hasAudio() const { return path && !path->empty(); }
};

// One task per clip of every audio track that is not pinned, in track and clip order. The
// tasks point into `tracks`, which must keep its shape while they are used.
std::vector<ClipTask> clipTasks(std::vector<DescribedTrack>& tracks);

// The session's sample rate: `session_info`.`sample_rate`, 48000 when absent.
double sessionSampleRate(const SessionDescription& root);

// Decides every clip of the audio tracks that is not pinned and writes `classification`,
// `subId`, `decided_by` and `_margin`.
void decideClips(std::vector<DescribedTrack>& tracks, const RecognizedNames& names,
                 double sampleRate, const PrintFn& print);

} // namespace mirelo
