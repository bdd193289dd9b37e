// Typed reads of the session description that classification works on. A key that is absent
// or null reads as absent; a value of another kind fails the whole classification with a
// ClassificationTypeError that says where it stands.
#pragma once

#include "core/model/session_description.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

class ClassificationTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a value stands, for the error text: track and clip indexes (-1 when not inside one).
struct FieldPlace {
    int track = -1;
    int clip = -1;
};

[[noreturn]] void throwTypeError(const FieldPlace& place, std::string_view key,
                                 const char* expected, const OrderedJson& found);

// The description's tracks; a ClassificationTypeError when it has none (absent or null).
std::vector<DescribedTrack>& describedTracks(SessionDescription& description);
const std::vector<DescribedTrack>& describedTracks(const SessionDescription& description);

// A track's clips, null when it has none.
inline const std::vector<DescribedClip>* clipsOf(const DescribedTrack& track) {
    return track.clips ? &*track.clips.get() : nullptr;
}
inline std::vector<DescribedClip>* clipsOf(DescribedTrack& track) {
    return track.clips.mutableValue();
}

template <KeyName K>
std::optional<std::string> readText(const DescribedKeys& keys, const Field<std::string, K>& field,
                                    const FieldPlace& place) {
    if (const OrderedJson* other = keys.otherKind(field))
        throwTypeError(place, field.key, "text", *other);
    return field.get();
}

// Any number.
template <KeyName K>
std::optional<double> readNumber(const DescribedKeys& keys, const Field<DescribedNumber, K>& field,
                                 const FieldPlace& place) {
    if (const OrderedJson* other = keys.otherKind(field))
        throwTypeError(place, field.key, "a number", *other);
    if (!field)
        return std::nullopt;
    return field->real();
}

// Any number, its fraction cut off.
template <KeyName K>
std::optional<std::int64_t> readTruncated(const DescribedKeys& keys,
                                          const Field<DescribedNumber, K>& field,
                                          const FieldPlace& place) {
    if (const OrderedJson* other = keys.otherKind(field))
        throwTypeError(place, field.key, "a number", *other);
    if (!field)
        return std::nullopt;
    const auto value = field->truncated();
    if (!value)
        throwTypeError(place, field.key, "a sample position", field->json());
    return value;
}

// An integer; a number with a fraction part (even .0) is a type error.
template <KeyName K>
std::optional<std::int64_t> readInteger(const DescribedKeys& keys,
                                        const Field<DescribedNumber, K>& field,
                                        const FieldPlace& place) {
    if (const OrderedJson* other = keys.otherKind(field))
        throwTypeError(place, field.key, "an integer", *other);
    if (!field)
        return std::nullopt;
    if (!field->isWhole())
        throwTypeError(place, field.key, "an integer", field->json());
    const auto value = field->integer();
    if (!value)
        throwTypeError(place, field.key, "an integer of 64 bits", field->json());
    return value;
}

// The value when it is an integer of 64 bits, none for anything else (absent, text, 1.5).
template <KeyName K>
std::optional<std::int64_t> integerOrNone(const Field<DescribedNumber, K>& field) {
    if (!field || !field->isWhole())
        return std::nullopt;
    return field->integer();
}

// `track_name`, empty when absent.
std::string trackNameOf(const DescribedTrack& track, int trackIndex);
// `clip_name`, empty when absent.
std::string clipNameOf(const DescribedClip& clip, const FieldPlace& place);
// Whether the clip is a pinned sync reference.
inline bool isPinned(const DescribedClip& clip) {
    return clip.pinned.get() == true;
}

} // namespace mirelo
