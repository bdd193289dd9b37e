/*
 * Finds where the playhead stands among a track's clips and which clip a jump should land on. Clip
 * lengths are looked up in the project, since a placed clip supplies only its start and clip id
 * here. The searches go through the whole list and compare starts, so they do not need the clips
 * to be sorted.
 */
#include "core/operations/clip_navigation.h"

#include "core/model/project.h"

namespace mirelo {

namespace {

Samples endOf(const PlacedClip& clip, const Project& project) {
    return clip.timelineStartSamples + project.getDurationSamplesClipById(clip.clipId);
}

// The clip with the greatest start below `limit`; the strict comparison keeps the first of
// equal starts.
const PlacedClip* lastStartingBefore(const QList<PlacedClip>& clips, Samples limit) {
    const PlacedClip* best = nullptr;
    for (const PlacedClip& clip : clips) {
        if (clip.timelineStartSamples < limit &&
            (!best || clip.timelineStartSamples > best->timelineStartSamples))
            best = &clip;
    }
    return best;
}

// The strict comparison leaves out a clip starting exactly at the limit, so a forward jump from a
// clip's start moves on to a later one.
const PlacedClip* firstStartingAfter(const QList<PlacedClip>& clips, Samples limit) {
    const PlacedClip* best = nullptr;
    for (const PlacedClip& clip : clips) {
        if (clip.timelineStartSamples > limit &&
            (!best || clip.timelineStartSamples < best->timelineStartSamples))
            best = &clip;
    }
    return best;
}

std::optional<PlacedClip> valueOf(const PlacedClip* clip) {
    return clip ? std::optional(*clip) : std::nullopt;
}

} // namespace

ClipFlags clipFlagsAt(const Track& track, const Project& project, Samples playhead) {
    ClipFlags flags;
    for (const PlacedClip& clip : track.clips()) {
        const Samples start = clip.timelineStartSamples;
        flags.clipAfter = flags.clipAfter || start > playhead;
        // The end is exclusive, so a clip of length 0 never contains the playhead.
        flags.insideClip =
            flags.insideClip || (start <= playhead && playhead < endOf(clip, project));
        flags.clipBefore = flags.clipBefore || start < playhead;
        // The flags only ever turn on, so the rest of the clips cannot change the result once all
        // three are set.
        if (flags.clipAfter && flags.insideClip && flags.clipBefore)
            break;
    }
    return flags;
}

std::optional<PlacedClip> clipJumpTarget(const Track& track, const Project& project,
                                         Samples playhead, int sampleRate,
                                         JumpDirection direction) {
    const QList<PlacedClip>& clips = track.clips();
    if (direction == JumpDirection::forward)
        return valueOf(firstStartingAfter(clips, playhead));
    const PlacedClip* current = nullptr;
    for (const PlacedClip& clip : clips) {
        if (clip.timelineStartSamples <= playhead && playhead < endOf(clip, project)) {
            current = &clip;
            break;
        }
    }
    if (!current)
        return valueOf(lastStartingBefore(clips, playhead));
    // More than a second in: back to the start of the clip itself.
    if (playhead - current->timelineStartSamples > sampleRate)
        return *current;
    // At a sample rate of 48000 with clips starting at 0 and 100000, a playhead at 150000 inside
    // the second clip returns to 100000 above, being 50000 samples in. From 120000 it is only
    // 20000 in and goes to the clip at 0. Exactly 48000 in also goes to the earlier clip.
    const PlacedClip* before = lastStartingBefore(clips, current->timelineStartSamples);
    return *(before ? before : current);
}

} // namespace mirelo
