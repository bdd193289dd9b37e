#pragma once

#include "core/model/media_type.h"
#include "core/model/track.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <set>

namespace mirelo {

struct PlayerChanges;

// The playback state every timeline view watches: an immutable value, replaced whole on each
// change.
struct Player {
    static constexpr int defaultSampleRate = 48'000;

    // Playhead on the project timeline, in samples at `sampleRate`.
    Samples playheadSample = 0;
    // The transport runs; also while the playhead crosses a gap or runs past the last clip.
    bool isPlaying = false;
    // The track whose clip is on the primary player.
    std::optional<Track> activeTrack = std::nullopt;
    int sampleRate = defaultSampleRate;
    // The looper is on.
    bool loop = false;
    // The grabber tool is chosen instead of the selection tool.
    bool move = false;
    std::set<TrackId> mutedTrackIds;
    std::set<TrackId> soloTrackIds;

    // A copy with the given fields replaced; an absent field keeps its value, so the active
    // track cannot be cleared this way (withoutActiveTrack does that).
    Player copyWith(const PlayerChanges& changes) const;
    Player withoutActiveTrack() const;

    // Whether the track sounds: with any solo set, only soloed tracks do; otherwise every
    // track that is not muted.
    bool isTrackAudible(const TrackId& trackId) const;

    // "Player(playhead: 48000 samples (1.00s), playing: true, track: Dialog 1)".
    QString toString() const;

    // The active tracks compare by identity and name: a renamed track is shown differently.
    friend bool operator==(const Player& a, const Player& b);
};

struct PlayerChanges {
    std::optional<Samples> playheadSample = std::nullopt;
    std::optional<bool> isPlaying = std::nullopt;
    std::optional<Track> activeTrack = std::nullopt;
    std::optional<int> sampleRate = std::nullopt;
    std::optional<bool> loop = std::nullopt;
    std::optional<bool> move = std::nullopt;
    std::optional<std::set<TrackId>> mutedTrackIds = std::nullopt;
    std::optional<std::set<TrackId>> soloTrackIds = std::nullopt;
};

std::size_t qHash(const Player& player, std::size_t seed = 0);

} // namespace mirelo
