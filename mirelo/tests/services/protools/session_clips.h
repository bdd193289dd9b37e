// Project clips made from a track of the open session, for tests that build the project an
// analysis would have left from what Pro Tools holds, and the project's tracks by name.
#pragma once

#include "core/model/project.h"
#include "core/state/project_notifier.h"
#include "session_text_parser.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace mirelo::test {

// The track's clips on channel 1 (fades left out), each a new clip of the project placed where
// the session has it; `ids` gets each clip's id by "<track>/<clip name>".
inline QList<PlacedClip> placeSessionClips(const SessionTrack& track, ProjectFields& fields,
                                           std::map<std::string, ClipId>& ids) {
    QList<PlacedClip> placed;
    for (const auto& c : track.clips) {
        if (c.channel != 1 || c.clip_name.starts_with("("))
            continue;
        auto clip = std::make_shared<Clip>(QString::fromStdString(c.source_file.value_or("")),
                                           QString::fromStdString(c.clip_name),
                                           c.end_time - c.start_time, MediaType::audio, 1);
        fields.clips.insert(clip->id(), clip);
        placed.append(PlacedClip{clip->id(), c.start_time});
        ids[track.track_name + "/" + c.clip_name] = clip->id();
    }
    return placed;
}

// The project's first track of that name; a test that asks for a track it lacks stops.
inline const Track& trackNamed(const ProjectNotifier& project, const QString& name) {
    for (const Track& t : project.project()->tracks())
        if (t.name() == name)
            return t;
    throw std::runtime_error("no project track " + name.toStdString());
}

} // namespace mirelo::test
