#pragma once

#include "core/model/media_type.h"
#include "core/support/id.h"

#include <QList>

#include <optional>

namespace mirelo {

// One clip of a group drag.
struct ClipDragItem {
    ClipId clipId;
    TrackId fromTrackId;
    Samples startSample = 0;
    Samples durationSamples = 0; // 0 when the project lacks the clip
};

// The payload of one clip drag between track rows: the grabbed clip, and every selected clip
// when it is part of a selection of several. Immutable; the view state holds it by identity.
struct ClipDragData {
    ClipId clipId;
    TrackId fromTrackId;
    Samples startSample = 0;
    Samples durationSamples = 0;
    std::optional<QList<ClipDragItem>> items;
};

} // namespace mirelo
