#include "core/classification/description_fields.h"

#include <cmath>
#include <limits>

namespace mirelo {

using Json = nlohmann::ordered_json;

namespace {

std::string placeText(const FieldPlace& place) {
    std::string where;
    if (place.track >= 0)
        where += "tracks[" + std::to_string(place.track) + "]";
    if (place.clip >= 0)
        where += ".clips[" + std::to_string(place.clip) + "]";
    return where;
}

// Doubles from -2^63 up to (not including) 2^63 fit a signed 64-bit integer.
constexpr double int64Limit = 9223372036854775808.0;

// Whether the value is an unsigned integer too large for a signed 64-bit one.
bool beyondInt64(const Json& value) {
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max());
}

// The key's value when the map holds it and it is not null; a value of which `isExpected` is
// false is a type error.
const Json* presentOf(const Json& map, const char* key, const FieldPlace& place,
                      bool (Json::*isExpected)() const noexcept, const char* expected) {
    const Json* value = presentValue(map, key);
    if (value && !(value->*isExpected)())
        throwTypeError(place, key, expected, *value);
    return value;
}

} // namespace

void throwTypeError(const FieldPlace& place, const char* key, const char* expected,
                    const Json& found) {
    std::string where = placeText(place);
    if (!where.empty())
        where += '.';
    throw ClassificationTypeError(where + key + ": expected " + expected + ", found " +
                                  found.type_name());
}

const Json* presentValue(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::string> readText(const Json& map, const char* key, const FieldPlace& place) {
    const Json* value = presentOf(map, key, place, &Json::is_string, "text");
    if (!value)
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> readNumber(const Json& map, const char* key, const FieldPlace& place) {
    const Json* value = presentOf(map, key, place, &Json::is_number, "a number");
    if (!value)
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::int64_t> readTruncated(const Json& map, const char* key,
                                          const FieldPlace& place) {
    const Json* value = presentOf(map, key, place, &Json::is_number, "a number");
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned() || value->is_number_integer()) {
        if (beyondInt64(*value))
            throwTypeError(place, key, "a sample position", *value);
        return value->get<std::int64_t>();
    }
    const double number = std::trunc(value->get<double>());
    if (!(number >= -int64Limit && number < int64Limit))
        throwTypeError(place, key, "a sample position", *value);
    return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> readInteger(const Json& map, const char* key, const FieldPlace& place) {
    const Json* value = presentOf(map, key, place, &Json::is_number_integer, "an integer");
    if (!value)
        return std::nullopt;
    if (beyondInt64(*value))
        throwTypeError(place, key, "an integer of 64 bits", *value);
    return value->get<std::int64_t>();
}

std::optional<std::int64_t> integerOrNone(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer() || beyondInt64(*it))
        return std::nullopt;
    return it->get<std::int64_t>();
}

const Json* readList(const Json& map, const char* key, const FieldPlace& place) {
    return presentOf(map, key, place, &Json::is_array, "a list");
}

void checkDescriptionShape(const Json& root) {
    if (!root.is_object())
        throw ClassificationTypeError(std::string("the session description must be a map, found ") +
                                      root.type_name());
    const auto tracks = root.find("tracks");
    if (tracks == root.end() || !tracks->is_array())
        throw ClassificationTypeError(std::string("tracks: expected a list, found ") +
                                      (tracks == root.end() ? "nothing" : tracks->type_name()));
    int t = 0;
    for (const Json& track : *tracks) {
        if (!track.is_object())
            throw ClassificationTypeError("tracks[" + std::to_string(t) +
                                          "]: expected a map, found " + track.type_name());
        readText(track, "track_name", {t, -1});
        if (const Json* clips = readList(track, "clips", {t, -1})) {
            int c = 0;
            for (const Json& clip : *clips) {
                if (!clip.is_object())
                    throw ClassificationTypeError("tracks[" + std::to_string(t) + "].clips[" +
                                                  std::to_string(c) + "]: expected a map, found " +
                                                  clip.type_name());
                // What the layout comparison of stereo pairs reads of every clip.
                const FieldPlace place{t, c};
                readText(clip, "clip_name", place);
                readTruncated(clip, "timeline_start_samples", place);
                readTruncated(clip, "duration_samples", place);
                ++c;
            }
        }
        ++t;
    }
    if (const auto info = root.find("session_info"); info != root.end() && !info->is_null()) {
        if (!info->is_object())
            throw ClassificationTypeError(std::string("session_info: expected a map, found ") +
                                          info->type_name());
        if (const Json* rate = presentValue(*info, "sample_rate"); rate && !rate->is_number())
            throw ClassificationTypeError(
                std::string("session_info.sample_rate: expected a number, found ") +
                rate->type_name());
    }
}

std::string trackNameOf(const Json& track, int trackIndex) {
    return readText(track, "track_name", {trackIndex, -1}).value_or(std::string());
}

std::string clipNameOf(const Json& clip, const FieldPlace& place) {
    return readText(clip, "clip_name", place).value_or(std::string());
}

bool isAudioTrack(const Json& track) {
    const auto it = track.find("track_type");
    return it != track.end() && it->is_string() && it->get_ref<const std::string&>() == "audio";
}

bool isPinned(const Json& clip) {
    const auto it = clip.find("pinned");
    return it != clip.end() && it->is_boolean() && it->get<bool>();
}

} // namespace mirelo
