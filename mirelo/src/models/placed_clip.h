#pragma once

#include "models/media_type.h"
#include "utils/id.h"

namespace mirelo {

// A clip's place on a track. A clip is placed once, on one track.
struct PlacedClip {
    ClipId clipId;
    Samples timelineStartSamples = 0;
};

} // namespace mirelo
