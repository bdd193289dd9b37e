// Puts clips that a stage took off their tracks onto tracks made for them: single tracks,
// left/right track pairs for clips from stereo pairs, and (for speech) one track per scene.
// Tracks are grouped by a text (a category name or a sub-category bucket) and a channel
// count; a clip goes to the first track of its group, in creation order, that it does not
// overlap, and a new track is appended to the session's tracks when none fits.
#pragma once

#include "core/classification/timeline_support.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mirelo {

class ClipPlacer {
public:
    // Makes the map of a new track for the clip about to be placed on it; `ordinal` counts
    // the tracks or pairs made for the clip's group so far, this one included.
    using MakeTrack = std::function<DescribedTrack(const DescribedClip& clip, const QString& group,
                                                   std::int64_t trackNumber, std::int64_t ordinal,
                                                   std::int64_t channelCount)>;

    // New tracks are numbered on from the largest `track_number` of `tracks`.
    ClipPlacer(std::vector<DescribedTrack>& tracks, MakeTrack makeTrack);

    // A clip from a track outside any stereo pair.
    void placeSingle(DescribedClip clip, const QString& group);
    // A clip from one side of a stereo pair. Clips that started at the same sample on the
    // same pair go to the same new pair, each side tested for overlaps like any other clip.
    void placeOnPair(DescribedClip clip, const QString& group, const QString& sourcePairKey,
                     bool isLeft);
    // A clip that gathers with the clips of its scene (`sceneKey`) on one single track while
    // they do not overlap; an overlap makes a new track that becomes the scene's track.
    void placeInScene(DescribedClip clip, const QString& group, const QString& sceneKey);

private:
    struct NewTrack {
        std::size_t index; // into the session's tracks
        PlacedClips placed;
    };
    struct NewPair {
        std::size_t left;  // into tracks_
        std::size_t right; // into tracks_
    };
    struct ClipSpan {
        std::int64_t start;
        std::int64_t duration;
        std::int64_t channels;
    };

    static ClipSpan spanOf(const DescribedClip& clip);
    bool fits(std::size_t track, const ClipSpan& span) const;
    void put(std::size_t track, DescribedClip clip, const ClipSpan& span);
    std::size_t makeTrack(const DescribedClip& clip, const QString& group, std::int64_t channels,
                          std::int64_t ordinal, const char* suffix);
    std::int64_t nextOrdinal(const QString& group);

    std::vector<DescribedTrack>& tracks_;
    MakeTrack makeTrack_;
    std::int64_t nextNumber_;
    std::vector<NewTrack> newTracks_;
    // Single tracks by group and channel count, each list in creation order: a clip only
    // ever goes to a track of its own group and channel count.
    QHash<QString, std::vector<std::size_t>> singlesByKey_; // into newTracks_
    QHash<QString, std::vector<NewPair>> pairsByKey_;
    QHash<QString, NewPair> pairChoices_;
    QHash<QString, std::size_t> sceneTracks_; // into newTracks_
    QHash<QString, std::int64_t> ordinals_;
};

} // namespace mirelo
