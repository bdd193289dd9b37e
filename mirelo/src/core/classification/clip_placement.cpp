/*
 * Distributes clips over newly made tracks so that clips on one track do not overlap. Each placing
 * method looks for an already made track with room, and otherwise has makeTrack append one to the
 * caller's list through the callback. Singles take the first fit, scenes keep to their latest
 * track, and the two sides of a stereo source meet on one left and right pair. Track numbers and
 * per-group ordinals run on across all three ways, so the result depends on the order of the
 * calls.
 */
#include "core/classification/clip_placement.h"

#include <utility>

namespace mirelo {

namespace {

QString channelKey(const QString& text, std::int64_t channels) {
    return text + QLatin1String("::") + QString::number(channels);
}

} // namespace

ClipPlacer::ClipPlacer(std::vector<DescribedTrack>& tracks, MakeTrack makeTrack)
    : tracks_(tracks), makeTrack_(std::move(makeTrack)), nextNumber_(nextTrackNumber(tracks)) {}

ClipPlacer::ClipSpan ClipPlacer::spanOf(const DescribedClip& clip) {
    // Every placement may test the clip for overlaps, so both must be there.
    return ClipSpan{requiredInteger(clip, clip.start), requiredInteger(clip, clip.duration),
                    clipChannelCount(clip)};
}

bool ClipPlacer::fits(std::size_t track, const ClipSpan& span) const {
    return !newTracks_[track].placed.collides(span.start, span.duration);
}

void ClipPlacer::put(std::size_t track, DescribedClip clip, const ClipSpan& span) {
    NewTrack& target = newTracks_[track];
    // The track's clips stay sorted by start, so inserting after the equal starts is the
    // same as appending and sorting stably.
    const std::size_t position = target.placed.insert(span.start, span.duration);
    // Goes by index because tracks_ grows and may move its elements. The position found in placed
    // is used for clips as well, so the two must list the same clips in the same order.
    DescribedTrack& made = tracks_[target.index];
    if (!made.clips)
        made.keys.set(made.clips, std::vector<DescribedClip>());
    std::vector<DescribedClip>& clips = *made.clips.mutableValue();
    clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(position), std::move(clip));
}

std::int64_t ClipPlacer::nextOrdinal(const QString& group) {
    std::int64_t& ordinal = ordinals_[group];
    return ++ordinal;
}

std::size_t ClipPlacer::makeTrack(const DescribedClip& clip, const QString& group,
                                  std::int64_t channels, std::int64_t ordinal, const char* suffix) {
    DescribedTrack track = makeTrack_(clip, group, nextNumber_, ordinal, channels);
    nextNumber_ = saturatingAdd(nextNumber_, 1);
    if (suffix)
        track.keys.set(track.trackName, track.trackName.get().value_or(std::string()) + suffix);
    tracks_.push_back(std::move(track));
    newTracks_.push_back(NewTrack{tracks_.size() - 1, PlacedClips()});
    // The result counts new tracks only: with 5 tracks present beforehand, the first one made is 0
    // here and 5 in tracks_.
    return newTracks_.size() - 1;
}

void ClipPlacer::placeSingle(DescribedClip clip, const QString& group) {
    const ClipSpan span = spanOf(clip);
    std::vector<std::size_t>& singles = singlesByKey_[channelKey(group, span.channels)];
    for (const std::size_t single : singles) {
        if (fits(single, span)) {
            put(single, std::move(clip), span);
            return;
        }
    }
    const std::size_t made = makeTrack(clip, group, span.channels, nextOrdinal(group), nullptr);
    singles.push_back(made);
    put(made, std::move(clip), span);
}

void ClipPlacer::placeInScene(DescribedClip clip, const QString& group, const QString& sceneKey) {
    const ClipSpan span = spanOf(clip);
    const QString key = channelKey(sceneKey, span.channels);
    const auto scene = sceneTracks_.constFind(key);
    // Only the scene's latest track is tried; a clip that overlaps there opens a new one, which
    // replaces it for the scene.
    if (scene != sceneTracks_.constEnd() && fits(*scene, span)) {
        put(*scene, std::move(clip), span);
        return;
    }
    const std::size_t made = makeTrack(clip, group, span.channels, nextOrdinal(group), nullptr);
    // Listing the track among the singles lets later single clips of the group fill its gaps.
    singlesByKey_[channelKey(group, span.channels)].push_back(made);
    sceneTracks_.insert(key, made);
    put(made, std::move(clip), span);
}

void ClipPlacer::placeOnPair(DescribedClip clip, const QString& group, const QString& sourcePairKey,
                             bool isLeft) {
    const ClipSpan span = spanOf(clip);
    // Both sides of a source pair at one start build the same key, so the second finds the pair
    // chosen for the first.
    const QString choiceKey = sourcePairKey + QLatin1String("::") + group + QLatin1String("::") +
                              QString::number(span.start);
    const auto side = [isLeft](const NewPair& pair) { return isLeft ? pair.left : pair.right; };

    // The twin of a clip already placed follows it, unless it would overlap a clip there:
    // overlapping clips on one track do not survive the moves in Pro Tools.
    const auto choice = pairChoices_.constFind(choiceKey);
    if (choice != pairChoices_.constEnd() && fits(side(*choice), span)) {
        put(side(*choice), std::move(clip), span);
        return;
    }

    std::vector<NewPair>& pairs = pairsByKey_[channelKey(group, span.channels)];
    for (const NewPair& pair : pairs) {
        // Both sides must be free although one clip is placed, so that a twin of the same length,
        // coming next, has room too.
        if (fits(pair.left, span) && fits(pair.right, span)) {
            pairChoices_.insert(choiceKey, pair);
            put(side(pair), std::move(clip), span);
            return;
        }
    }
    // One ordinal serves both sides, while makeTrack gives each its own track number.
    const std::int64_t ordinal = nextOrdinal(group);
    const std::size_t left = makeTrack(clip, group, span.channels, ordinal, "_L");
    const std::size_t right = makeTrack(clip, group, span.channels, ordinal, "_R");
    const NewPair pair{left, right};
    pairs.push_back(pair);
    pairChoices_.insert(choiceKey, pair);
    put(side(pair), std::move(clip), span);
}

} // namespace mirelo
