/*
 * Makes changed copies of a project and looks up its clips and tracks, answering unknown ids with
 * a fallback value. Copies share the clip objects, and returned track pointers point into this
 * project's own list, so they must not outlive it.
 */
#include "core/model/project.h"

namespace mirelo {

Project::Project(ProjectFields fields) : fields_(std::move(fields)) {}

Project Project::copyWith(ProjectChanges changes) const {
    Project copy = *this;
    if (changes.tracks)
        copy.fields_.tracks = std::move(*changes.tracks);
    // An absent change means "keep", so metadata can be replaced through a copy but not removed.
    if (changes.metadata)
        copy.fields_.metadata = std::move(changes.metadata);
    return copy;
}

std::shared_ptr<Clip> Project::getClip(const ClipId& id) const {
    return fields_.clips.value(id);
}

QString Project::getNameClip(const ClipId& id) const {
    const auto clip = getClip(id);
    return clip ? clip->clipName() : QString();
}

Samples Project::getDurationSamplesClipById(const ClipId& id) const {
    const auto clip = getClip(id);
    return clip ? clip->durationSamples() : 0;
}

const Track* Project::getTrackById(const std::optional<TrackId>& id) const {
    if (fields_.tracks.isEmpty())
        return nullptr;
    if (id) {
        for (const Track& track : fields_.tracks) {
            if (track.id() == *id)
                return &track;
        }
    }
    return &fields_.tracks.front();
}

const Track* Project::getTrackByIndex(qsizetype index) const {
    if (index < 0 || index >= fields_.tracks.size())
        return nullptr;
    return &fields_.tracks.at(index);
}

} // namespace mirelo
