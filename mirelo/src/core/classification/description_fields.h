// Typed reads of the session description that classification works on. A key that is absent
// or null reads as absent; a value of another type fails the whole classification with a
// ClassificationTypeError that says where it stands.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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

[[noreturn]] void throwTypeError(const FieldPlace& place, const char* key, const char* expected,
                                 const nlohmann::ordered_json& found);

// The key's value when the map holds it and it is not null.
const nlohmann::ordered_json* presentValue(const nlohmann::ordered_json& map, const char* key);

std::optional<std::string> readText(const nlohmann::ordered_json& map, const char* key,
                                    const FieldPlace& place);
// Any number.
std::optional<double> readNumber(const nlohmann::ordered_json& map, const char* key,
                                 const FieldPlace& place);
// Any number, its fraction cut off.
std::optional<std::int64_t> readTruncated(const nlohmann::ordered_json& map, const char* key,
                                          const FieldPlace& place);
// An integer; a number with a fraction part (even .0) is a type error.
std::optional<std::int64_t> readInteger(const nlohmann::ordered_json& map, const char* key,
                                        const FieldPlace& place);
// The value when it is an integer, none for anything else (absent, text, 1.5).
std::optional<std::int64_t> integerOrNone(const nlohmann::ordered_json& map, const char* key);

// The map's list under the key; an absent or null key gives null (iterate nothing).
const nlohmann::ordered_json* readList(const nlohmann::ordered_json& map, const char* key,
                                       const FieldPlace& place);

// Checks that the root is a map whose `tracks` is a list of maps, each track's `clips` (when
// present) a list of maps, and that the names and clip positions every stage reads have their
// types, so that no stage fails half-way with a less telling error.
void checkDescriptionShape(const nlohmann::ordered_json& root);

// `track_name`, empty when absent.
std::string trackNameOf(const nlohmann::ordered_json& track, int trackIndex);
// `clip_name`, empty when absent.
std::string clipNameOf(const nlohmann::ordered_json& clip, const FieldPlace& place);
// Whether `track_type` is "audio".
bool isAudioTrack(const nlohmann::ordered_json& track);
// Whether the clip is a pinned sync reference.
bool isPinned(const nlohmann::ordered_json& clip);

} // namespace mirelo
