/*
 * Builds the error texts that tell where a session value has the wrong kind, and fetches the
 * values read most directly: the track list, a track's name and a clip's name. Failures leave as a
 * ClassificationTypeError with a path such as "tracks[3].clips[0].clip_name", put together from
 * the indexes the caller passes in.
 */
#include "core/classification/description_fields.h"

namespace mirelo {

namespace {

// An index of -1 is left out, so a place outside a track gives an empty text and throwTypeError
// writes the bare key without a leading dot.
std::string placeText(const FieldPlace& place) {
    std::string where;
    if (place.track >= 0)
        where += "tracks[" + std::to_string(place.track) + "]";
    if (place.clip >= 0)
        where += ".clips[" + std::to_string(place.clip) + "]";
    return where;
}

} // namespace

void throwTypeError(const FieldPlace& place, std::string_view key, const char* expected,
                    const OrderedJson& found) {
    std::string where = placeText(place);
    if (!where.empty())
        where += '.';
    where += key;
    throw ClassificationTypeError(where + ": expected " + expected + ", found " +
                                  found.type_name());
}

std::vector<DescribedTrack>& describedTracks(SessionDescription& description) {
    // as_const picks the const overload, which does the check; without it this function would call
    // itself without end.
    return const_cast<std::vector<DescribedTrack>&>(describedTracks(std::as_const(description)));
}

const std::vector<DescribedTrack>& describedTracks(const SessionDescription& description) {
    const auto& tracks = description.tracks.get();
    if (!tracks)
        throw ClassificationTypeError(
            std::string("tracks: expected a list, found ") +
            (description.keys.has(description.tracks.key) ? "null" : "nothing"));
    return *tracks;
}

std::string trackNameOf(const DescribedTrack& track, int trackIndex) {
    return readText(track.keys, track.trackName, {trackIndex, -1}).value_or(std::string());
}

std::string clipNameOf(const DescribedClip& clip, const FieldPlace& place) {
    return readText(clip.keys, clip.clipName, place).value_or(std::string());
}

} // namespace mirelo
