/*
 * Implements the playback state as a value: changes are made on a copy, and equality and hashing
 * let holders tell whether two states differ. Audibility is worked out from the solo and mute sets
 * on each call, not stored.
 */
#include "services/playback/player.h"

#include <QHashFunctions>

namespace mirelo {
namespace {

template <class T> void take(T& field, const std::optional<T>& change) {
    if (change)
        field = *change;
}

bool sameTrack(const std::optional<Track>& a, const std::optional<Track>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->id() == b->id() && a->name() == b->name();
}

} // namespace

Player Player::copyWith(const PlayerChanges& changes) const {
    Player next = *this;
    take(next.playheadSample, changes.playheadSample);
    take(next.isPlaying, changes.isPlaying);
    // Not done with take(), because the field is itself optional: an absent change means keep, not
    // clear.
    if (changes.activeTrack)
        next.activeTrack = changes.activeTrack;
    take(next.sampleRate, changes.sampleRate);
    take(next.loop, changes.loop);
    take(next.move, changes.move);
    take(next.mutedTrackIds, changes.mutedTrackIds);
    take(next.soloTrackIds, changes.soloTrackIds);
    return next;
}

Player Player::withoutActiveTrack() const {
    Player next = *this;
    next.activeTrack.reset();
    return next;
}

bool Player::isTrackAudible(const TrackId& trackId) const {
    // Solo does not override mute: with A and B soloed and B muted, only A sounds.
    if (!soloTrackIds.empty() && !soloTrackIds.contains(trackId))
        return false;
    return !mutedTrackIds.contains(trackId);
}

QString Player::toString() const {
    // Guards the division; a rate of zero or less prints 0.00 s.
    const double seconds = sampleRate > 0 ? static_cast<double>(playheadSample) / sampleRate : 0.0;
    return QStringLiteral("Player(playhead: %1 samples (%2s), playing: %3, track: %4)")
        .arg(playheadSample)
        .arg(QString::number(seconds, 'f', 2))
        .arg(isPlaying ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(activeTrack ? activeTrack->name() : QStringLiteral("none"));
}

bool operator==(const Player& a, const Player& b) {
    return a.playheadSample == b.playheadSample && a.isPlaying == b.isPlaying &&
           sameTrack(a.activeTrack, b.activeTrack) && a.sampleRate == b.sampleRate &&
           a.loop == b.loop && a.move == b.move && a.mutedTrackIds == b.mutedTrackIds &&
           a.soloTrackIds == b.soloTrackIds;
}

// The active track counts by id only, while equality also compares its name. Equal players still
// hash alike; a rename merely collides.
std::size_t qHash(const Player& player, std::size_t seed) {
    // The id sets are ordered, so equal sets hash alike.
    std::size_t hash = qHashMulti(seed, player.playheadSample, player.isPlaying,
                                  player.activeTrack ? player.activeTrack->id().text() : QString(),
                                  player.sampleRate, player.loop, player.move);
    for (const TrackId& id : player.mutedTrackIds)
        hash = qHashMulti(hash, id.text());
    // The sizes mark where each set ends, so muting A and soloing A feed different sequences into
    // the hash.
    hash = qHashMulti(hash, player.mutedTrackIds.size());
    for (const TrackId& id : player.soloTrackIds)
        hash = qHashMulti(hash, id.text());
    return qHashMulti(hash, player.soloTrackIds.size());
}

} // namespace mirelo
