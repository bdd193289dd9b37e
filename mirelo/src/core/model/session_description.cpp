/*
 * Turns a JSON tree into typed records and back, with each record's forEachField supplying the
 * fields for both directions. decodeMap first fills the fields and sets aside in DescribedKeys
 * whatever has no field or is of another kind; checkNeededKinds then refuses the set-aside values
 * that every run needs. Failures travel as a DecodeFailure, which decodeSessionDescription turns
 * into an Error. Encoding follows the recorded key order and takes each value from the kept JSON
 * or else from the field, so a key belongs to one of the two, not both.
 */
#include "core/model/session_description.h"

#include <QString>

#include <cmath>
#include <limits>
#include <type_traits>

namespace mirelo {

namespace {

// Doubles from -2^63 up to (not including) 2^63 fit a signed 64-bit integer.
constexpr double int64Limit = 9223372036854775808.0;

// A description that cannot be decoded: the text says where and what.
struct DecodeFailure {
    std::string message;
};

[[noreturn]] void fail(const std::string& place, std::string_view key, const char* expected,
                       const OrderedJson& found) {
    std::string where = place;
    // The dot joins two parts only. An empty place is the root, and an empty key means the place
    // itself is wrong, as in "tracks[1]: expected a map, found string".
    if (!where.empty() && !key.empty())
        where += '.';
    where += key;
    throw DecodeFailure{where + ": expected " + expected + ", found " + found.type_name()};
}

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};

// Declared ahead because decodeValue and decodeMap call each other on the way from description to
// track to clip.
template <class Record>
void decodeMap(Record& record, const OrderedJson& map, const std::string& place);

// Reads a value of the field's type; none when the value is of another kind.
template <class T>
std::optional<T> decodeValue(const OrderedJson& value, const std::string& place,
                             std::string_view key) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string())
            return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean())
            return value.get<bool>();
    } else if constexpr (std::is_same_v<T, DescribedNumber>) {
        // Unsigned is tested first because is_number_integer is also true for unsigned numbers;
        // read as signed, 2^63 would turn negative.
        if (value.is_number_unsigned())
            return DescribedNumber::fromUnsigned(value.get<std::uint64_t>());
        if (value.is_number_integer())
            return DescribedNumber(value.get<std::int64_t>());
        if (value.is_number_float())
            return DescribedNumber(value.get<double>());
    } else if constexpr (std::is_same_v<T, DescribedMap>) {
        if (value.is_object())
            return DescribedMap{value};
    } else if constexpr (std::is_same_v<T, DescribedList>) {
        if (value.is_array())
            return DescribedList{value};
    } else if constexpr (IsVector<T>::value) {
        // Tracks and clips: every stage walks them, so they must be lists of maps.
        const std::string here = place.empty() ? std::string(key) : place + '.' + std::string(key);
        // A wrong kind throws here, where the scalar branches return none and let decodeMap set
        // the value aside. For the clips of the third track, `here` is "tracks[2].clips".
        if (!value.is_array())
            fail(place, key, "a list", value);
        T items;
        items.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string itemPlace = here + '[' + std::to_string(i) + ']';
            if (!value[i].is_object())
                fail(itemPlace, {}, "a map", value[i]);
            decodeMap(items.emplace_back(), value[i], itemPlace);
        }
        return items;
    } else {
        // A field of a new type stops the build here until it gets a branch of its own.
        static_assert(std::is_same_v<T, DescribedSessionInfo>);
        if (!value.is_object())
            fail(place, key, "a map", value);
        T info;
        // The key alone serves as the place, since session_info lies directly in the root map.
        decodeMap(info, value, std::string(key));
        return info;
    }
    return std::nullopt;
}

// Reads every key of the map in its order: named keys into their fields, the rest aside.
template <class Record>
void decodeMap(Record& record, const OrderedJson& map, const std::string& place) {
    for (const auto& [key, value] : map.items()) {
        bool named = false;
        Record::forEachField(record, [&](auto& field) {
            using F = std::remove_reference_t<decltype(field)>;
            // The visit cannot be cut short, so once a field has matched, the remaining calls
            // return at once.
            if (named || F::key != key)
                return;
            named = true;
            using T = typename std::remove_cvref_t<decltype(field.get())>::value_type;
            // Null is tested before the kind, so it is recorded as an empty field and not as a
            // value of another kind. A null "tracks" therefore decodes without failing.
            if (value.is_null()) {
                record.keys.read(field, std::nullopt);
            } else if (auto typed = decodeValue<T>(value, place, F::key)) {
                record.keys.read(field, std::move(typed));
            } else {
                record.keys.keep(key, value);
            }
        });
        if (!named)
            record.keys.keep(key, value);
    }
}

// The checks that every run needs: names are texts, positions numbers of 64 bits.
template <class T, KeyName K>
void requireKind(const DescribedKeys& keys, const Field<T, K>& field, const std::string& place,
                 const char* expected) {
    // An absent or null key passes, because neither leaves a kept value.
    if (const OrderedJson* other = keys.otherKind(field))
        fail(place, Field<T, K>::key, expected, *other);
}

template <KeyName K>
void requirePosition(const DescribedKeys& keys, const Field<DescribedNumber, K>& field,
                     const std::string& place) {
    requireKind(keys, field, place, "a number");
    // A fraction is accepted: 480.5 truncates to 480. Refused are numbers outside the signed
    // range, such as 1e19.
    if (field && !field->truncated())
        fail(place, Field<DescribedNumber, K>::key, "a sample position", field->json());
}

void checkNeededKinds(const SessionDescription& description) {
    if (const auto& tracks = description.tracks.get()) {
        for (std::size_t t = 0; t < tracks->size(); ++t) {
            const DescribedTrack& track = (*tracks)[t];
            const std::string trackPlace = "tracks[" + std::to_string(t) + ']';
            requireKind(track.keys, track.trackName, trackPlace, "text");
            const auto& clips = track.clips.get();
            if (!clips)
                continue;
            for (std::size_t c = 0; c < clips->size(); ++c) {
                const DescribedClip& clip = (*clips)[c];
                const std::string place = trackPlace + ".clips[" + std::to_string(c) + ']';
                // What the layout comparison of stereo pairs reads of every clip.
                requireKind(clip.keys, clip.clipName, place, "text");
                requirePosition(clip.keys, clip.start, place);
                requirePosition(clip.keys, clip.duration, place);
            }
        }
    }
    // Only the kind is checked, not the range, so later code cannot take a positive rate for
    // granted.
    if (const auto& info = description.sessionInfo.get())
        requireKind(info->keys, info->sampleRate, "session_info", "a number");
}

OrderedJson encodeMap(const auto& record);

template <class T> OrderedJson encodeValue(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_same_v<T, DescribedNumber>) {
        return value.json();
    } else if constexpr (std::is_same_v<T, DescribedMap> || std::is_same_v<T, DescribedList>) {
        return value.value;
    } else if constexpr (IsVector<T>::value) {
        OrderedJson list = OrderedJson::array();
        // The JSON type has no reserve of its own, so the array beneath it is reached by
        // reference.
        list.get_ref<OrderedJson::array_t&>().reserve(value.size());
        for (const auto& item : value)
            list.push_back(encodeMap(item));
        return list;
    } else {
        return encodeMap(value);
    }
}

OrderedJson encodeMap(const auto& record) {
    using Record = std::remove_cvref_t<decltype(record)>;
    OrderedJson map = OrderedJson::object();
    // The recorded order drives the output, so a field whose key is not listed there is not
    // written, even if it holds a value.
    for (const std::string& key : record.keys.order()) {
        // A kept value wins over the field. That is why set and setNull drop it: otherwise the old
        // value would be written in place of the edit.
        if (const OrderedJson* kept = record.keys.kept(key)) {
            map[key] = *kept;
            continue;
        }
        bool named = false;
        Record::forEachField(record, [&](const auto& field) {
            using F = std::remove_cvref_t<decltype(field)>;
            if (named || F::key != key)
                return;
            named = true;
            // A listed key with an empty field is written as null; an erased key has left the
            // order and does not appear.
            map[key] = field.get() ? encodeValue(*field.get()) : OrderedJson();
        });
    }
    return map;
}

} // namespace

DescribedNumber DescribedNumber::fromUnsigned(std::uint64_t value) {
    DescribedNumber number;
    // Assigning a uint64_t selects the unsigned alternative, so values above the signed maximum
    // survive being written back.
    number.value_ = value;
    return number;
}

std::optional<std::int64_t> DescribedNumber::integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_))
        return *value;
    if (const auto* value = std::get_if<std::uint64_t>(&value_)) {
        // 9223372036854775807 passes and one more gives none. A real number gives none too, even
        // 2.0.
        if (*value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*value);
    }
    return std::nullopt;
}

std::optional<std::int64_t> DescribedNumber::truncated() const {
    if (const auto* value = std::get_if<double>(&value_)) {
        const double cut = std::trunc(*value);
        // The negated form also refuses NaN, which fails both comparisons. The test must precede
        // the cast, because converting a double outside the range is undefined behaviour. The
        // upper bound is exclusive: 2^63 is one more than the largest signed value.
        if (!(cut >= -int64Limit && cut < int64Limit))
            return std::nullopt;
        return static_cast<std::int64_t>(cut);
    }
    return integer();
}

double DescribedNumber::real() const {
    // Whole numbers beyond 2^53 can be rounded here, while json() gives back the exact value.
    return std::visit([](auto value) { return static_cast<double>(value); }, value_);
}

OrderedJson DescribedNumber::json() const {
    return std::visit([](auto value) { return OrderedJson(value); }, value_);
}

bool DescribedKeys::has(std::string_view key) const {
    return std::find(order_.begin(), order_.end(), key) != order_.end();
}

// The pointer leads into kept_, so use it before the next edit of this map: adding or removing
// another key can move the values.
const OrderedJson* DescribedKeys::kept(std::string_view key) const {
    if (kept_.empty())
        return nullptr;
    const auto it = kept_.find(key);
    return it == kept_.end() ? nullptr : &*it;
}

void DescribedKeys::keep(std::string_view key, OrderedJson value) {
    // Only the key is known here, so a field of the same name is not cleared; named keys go
    // through setOtherKind, which resets the field first.
    kept_[std::string(key)] = std::move(value);
    note(key);
}

void DescribedKeys::forget(std::string_view key) {
    dropKept(key);
    const auto it = std::find(order_.begin(), order_.end(), key);
    if (it != order_.end())
        order_.erase(it);
}

void DescribedKeys::note(std::string_view key) {
    // Keeps each key listed once, which forget relies on, as it removes a single entry.
    if (!has(key))
        order_.emplace_back(key);
}

void DescribedKeys::dropKept(std::string_view key) {
    if (!kept_.empty())
        kept_.erase(std::string(key));
}

Result<SessionDescription> decodeSessionDescription(const OrderedJson& root) {
    if (!root.is_object())
        return Error{QString::fromStdString(
            std::string("the session description must be a map, found ") + root.type_name())};
    // One refused value deep in a clip ends the whole decode, and the partly filled description is
    // discarded.
    try {
        SessionDescription description;
        decodeMap(description, root, std::string());
        // Must follow decodeMap, since it looks for the values that decoding has set aside.
        checkNeededKinds(description);
        return description;
    } catch (const DecodeFailure& failure) {
        return Error{QString::fromStdString(failure.message)};
    }
}

OrderedJson encodeSessionDescription(const SessionDescription& description) {
    return encodeMap(description);
}

OrderedJson encodeDescribedTrack(const DescribedTrack& track) {
    return encodeMap(track);
}

OrderedJson encodeDescribedClip(const DescribedClip& clip) {
    return encodeMap(clip);
}

} // namespace mirelo
