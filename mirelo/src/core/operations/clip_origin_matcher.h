#pragma once

#include "core/model/media_type.h"
#include "core/model/project.h"
#include "core/support/id.h"

#include <QList>
#include <QString>

namespace mirelo {

// One clip that classification moved to a track of another Pro Tools name.
struct ClipMatch {
    ClipId clipId;
    QString clipName; // "" when the clip is not in the classified project's clip map
    Samples startSamples = 0;
    QString fromTrackName; // Pro Tools name of the original track
    QString toTrackName;   // Pro Tools name of the classified track
    TrackId toTrackId;

    friend bool operator==(const ClipMatch&, const ClipMatch&) = default;
};

// The clips of the classified project that sit on a track of another Pro Tools name than
// in the original, in the classified project's track and clip order. Clips are recognised
// by name and start; each original occurrence accounts for one clip only, and a clip that
// kept its track name consumes that occurrence first.
QList<ClipMatch> matchMovedClips(const Project& original, const Project& classified);

} // namespace mirelo
