#pragma once

#include "core/model/media_type.h"
#include "core/model/placed_clip.h"

#include <optional>

namespace mirelo {

class Project;
class Track;

// Where the playhead stands among one track's clips; a clip's length comes from the project's
// clip map (0 for a clip missing there).
struct ClipFlags {
    bool clipAfter = false;  // some clip starts after the playhead
    bool insideClip = false; // some clip holds it: start <= playhead < end
    bool clipBefore = false; // some clip starts before it

    friend bool operator==(const ClipFlags&, const ClipFlags&) = default;
};

ClipFlags clipFlagsAt(const Track& track, const Project& project, Samples playhead);

enum class JumpDirection { backward, forward };

// The clip a jump from the playhead lands on, or none. Forward: the next clip to start.
// Backward: the start of the clip under the playhead when the playhead is more than a second
// (`sampleRate` samples) into it, else the clip before that one (the current one when it is the
// first); in a gap, the last clip that began before the playhead. Among equal starts the first
// in the track's order wins.
std::optional<PlacedClip> clipJumpTarget(const Track& track, const Project& project,
                                         Samples playhead, int sampleRate, JumpDirection direction);

} // namespace mirelo
