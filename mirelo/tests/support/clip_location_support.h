// Small parsed Pro Tools sessions and recorded clip moves for the clip location and movement
// run tests.
#pragma once

#include "core/model/clip_movement.h"
#include "services/protools/clip_location.h"
#include "services/protools/movement_batches.h"

#include <string>
#include <utility>
#include <vector>

namespace mirelo::testing_support {

// A parsed session track with one clip row per entry, in the given order.
inline SessionTrack sessionTrack(std::string name, const std::vector<ClipEntry>& clips) {
    SessionTrack track;
    track.track_name = std::move(name);
    std::int64_t event = 0;
    for (const ClipEntry& c : clips) {
        SessionClip clip;
        clip.channel = 1;
        clip.event = ++event;
        clip.clip_name = c.name;
        clip.start_time = c.start;
        clip.end_time = c.end;
        clip.duration = c.end - c.start;
        track.clips.push_back(std::move(clip));
    }
    return track;
}

inline SessionInfo sessionOf(std::vector<SessionTrack> tracks) {
    SessionInfo info;
    info.session_name = "Test";
    info.sample_rate = "48000";
    info.tracks = std::move(tracks);
    return info;
}

inline ClipMovement movement(const QString& clipName, const QString& source, const QString& target,
                             Samples startSample, ClipId clipId = ClipId::generate()) {
    ClipMovement m;
    m.clipId = std::move(clipId);
    m.clipName = clipName;
    m.sourceTrackName = source;
    m.targetTrackName = target;
    m.startSample = startSample;
    return m;
}

// A located movement as the validation hands it on.
inline ValidatedMovement located(const QString& source, const QString& target, Samples start,
                                 Samples end, std::optional<std::string> foundName = std::nullopt,
                                 std::size_t index = 0) {
    return ValidatedMovement{movement(QStringLiteral("clip"), source, target, start), start, end,
                             std::move(foundName), index};
}

} // namespace mirelo::testing_support
