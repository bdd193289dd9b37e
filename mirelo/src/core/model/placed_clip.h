#pragma once

#include "core/model/media_type.h"
#include "core/support/id.h"

namespace mirelo {

// A clip's place on a track. A clip is placed once, on one track.
struct PlacedClip {
    ClipId clipId;
    Samples timelineStartSamples = 0;
};

} // namespace mirelo
