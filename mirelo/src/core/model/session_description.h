// The session description the AAF service extracts (tracks, their clips, the session values),
// decoded once into typed records. Every key the code reads or writes has a field of its type;
// the keys it does not name are kept aside as they came, and every map remembers the order of
// its keys, so that encoding writes what decoding read, byte for byte, with the edits made in
// between: a key set anew goes last, a key set again stays where it stood.
//
// A value of another kind than the code reads (a number where a name stands) is kept aside as
// it came, not refused: the code that reads the key decides whether that is an error, as it
// did before the description was typed. Decoding refuses only what no stage could walk: a
// root, track list, track, clip list or clip of the wrong kind, and the names, positions and
// sample rate that every run reads.
#pragma once

#include "core/support/result.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace mirelo {

using OrderedJson = nlohmann::ordered_json;

// A number as the description wrote it: a signed, unsigned or real number is written back as
// the same kind, so that 2 stays 2 and 2.0 stays 2.0.
class DescribedNumber {
public:
    DescribedNumber() = default;
    DescribedNumber(std::int64_t value) : value_(value) {}
    explicit DescribedNumber(double value) : value_(value) {}
    static DescribedNumber fromUnsigned(std::uint64_t value);

    // Whether it was written without a fraction part (whatever its size).
    bool isWhole() const { return !std::holds_alternative<double>(value_); }
    // The whole number when it was written as one and fits 64 signed bits.
    std::optional<std::int64_t> integer() const;
    // The number with its fraction cut off; none when that does not fit 64 signed bits.
    std::optional<std::int64_t> truncated() const;
    double real() const;

    OrderedJson json() const;
    bool operator==(const DescribedNumber&) const = default;

private:
    std::variant<std::int64_t, std::uint64_t, double> value_ = std::int64_t{0};
};

// A map or a list whose inside the code reads loosely (clip metadata, media paths).
struct DescribedMap {
    OrderedJson value = OrderedJson::object();
    bool operator==(const DescribedMap&) const = default;
};
struct DescribedList {
    OrderedJson value = OrderedJson::array();
    bool operator==(const DescribedList&) const = default;
};

// The name of a key, as a template argument.
template <std::size_t N> struct KeyName {
    constexpr KeyName(const char (&text)[N]) { std::copy_n(text, N, chars); }
    constexpr std::string_view view() const { return {chars, N - 1}; }
    char chars[N];
};

// One named key of a map: absent, null, or a value of type T. Written only through the map
// that holds it, so that the map's key order follows every edit.
template <class T, KeyName Key> class Field {
public:
    static constexpr std::string_view key = Key.view();

    const std::optional<T>& get() const { return value_; }
    // For edits that keep the key where it is (a list of clips, a metadata map).
    T* mutableValue() { return value_ ? &*value_ : nullptr; }
    const T* operator->() const { return &*value_; }
    explicit operator bool() const { return value_.has_value(); }

private:
    friend class DescribedKeys;
    std::optional<T> value_;
};

// The key order of one map and the values kept aside: keys the code does not name, and named
// keys whose value was of another kind than the code reads.
class DescribedKeys {
public:
    // Every key of the map in its order, named or not.
    const std::vector<std::string>& order() const { return order_; }
    // Whether the map holds the key (null included).
    bool has(std::string_view key) const;
    // The value kept aside under the key, or null.
    const OrderedJson* kept(std::string_view key) const;
    // The kept value of a named key: set when the key holds a value of another kind.
    template <class T, KeyName K> const OrderedJson* otherKind(const Field<T, K>&) const {
        return kept(Field<T, K>::key);
    }

    // Sets the field; a key the map did not hold goes last.
    template <class T, KeyName K, class V> void set(Field<T, K>& field, V&& value) {
        field.value_ = T(std::forward<V>(value));
        dropKept(Field<T, K>::key);
        note(Field<T, K>::key);
    }
    // Keeps the key with a null value: in its place, or last when the map did not hold it.
    template <class T, KeyName K> void setNull(Field<T, K>& field) {
        field.value_.reset();
        dropKept(Field<T, K>::key);
        note(Field<T, K>::key);
    }
    // Gives the key a value of another kind than the code reads, as another map held it.
    template <class T, KeyName K> void setOtherKind(Field<T, K>& field, OrderedJson value) {
        field.value_.reset();
        keep(Field<T, K>::key, std::move(value));
    }
    // Removes the key from the map.
    template <class T, KeyName K> void erase(Field<T, K>& field) {
        field.value_.reset();
        dropKept(Field<T, K>::key);
        forget(Field<T, K>::key);
    }
    // Sets or removes an unnamed key.
    void keep(std::string_view key, OrderedJson value);
    void forget(std::string_view key);

    // For decoding: the key was read as null or as a typed field's value.
    template <class T, KeyName K>
    void read(Field<T, K>& field, std::type_identity_t<std::optional<T>> value) {
        field.value_ = std::move(value);
        note(Field<T, K>::key);
    }
    void note(std::string_view key);

private:
    void dropKept(std::string_view key);

    std::vector<std::string> order_;
    OrderedJson kept_ = OrderedJson::object();
};

// One clip of a track.
struct DescribedClip {
    DescribedKeys keys;

    Field<std::string, "clip_name"> clipName;
    Field<DescribedNumber, "timeline_start_samples"> start;
    Field<DescribedNumber, "duration_samples"> duration;
    Field<DescribedNumber, "duration_seconds"> durationSeconds;
    Field<DescribedNumber, "channel_count"> channelCount;
    Field<std::string, "classification"> classification;
    Field<std::string, "subId"> subId;
    Field<std::string, "decided_by"> decidedBy;
    Field<DescribedNumber, "_margin"> margin;
    Field<DescribedNumber, "confidence"> confidence;
    Field<bool, "pinned"> pinned;
    Field<DescribedMap, "metadata"> metadata;
    Field<std::string, "extracted_essence_path"> extractedEssencePath;
    Field<std::string, "extracted_wav_path"> extractedWavPath;
    Field<std::string, "file_path"> filePath;
    Field<std::string, "essence_path"> essencePath;
    Field<std::string, "source_path"> sourcePath;
    Field<std::string, "audio_file_path"> audioFilePath;
    Field<DescribedList, "original_media_paths"> originalMediaPaths;
    Field<DescribedMap, "pro_tools_import"> proToolsImport;
    Field<DescribedNumber, "source_in_point"> sourceIn;
    Field<DescribedNumber, "source_out_point"> sourceOut;
    // The classifier program's verdict, between its run and the clip's decision.
    Field<std::string, "_mlCategory"> mlCategory;
    Field<std::string, "_mlSubId"> mlSubId;
    Field<DescribedNumber, "_mlConfidence"> mlConfidence;
    Field<DescribedMap, "_mlMasses"> mlMasses;

    template <class Self, class Visit> static void forEachField(Self& self, Visit&& visit) {
        visit(self.clipName), visit(self.start), visit(self.duration), visit(self.durationSeconds),
            visit(self.channelCount), visit(self.classification), visit(self.subId),
            visit(self.decidedBy), visit(self.margin), visit(self.confidence), visit(self.pinned),
            visit(self.metadata), visit(self.extractedEssencePath), visit(self.extractedWavPath),
            visit(self.filePath), visit(self.essencePath), visit(self.sourcePath),
            visit(self.audioFilePath), visit(self.originalMediaPaths), visit(self.proToolsImport),
            visit(self.sourceIn), visit(self.sourceOut), visit(self.mlCategory),
            visit(self.mlSubId), visit(self.mlConfidence), visit(self.mlMasses);
    }
};

// One track of the description, with its clips.
struct DescribedTrack {
    DescribedKeys keys;

    Field<std::string, "track_name"> trackName;
    Field<std::string, "track_type"> trackType;
    Field<DescribedNumber, "track_number"> trackNumber;
    Field<DescribedNumber, "channel_count"> channelCount;
    Field<DescribedNumber, "track_channels"> trackChannels;
    Field<std::string, "classification"> classification;
    Field<std::string, "channel"> channel;
    Field<std::string, "stereo_pair_id"> stereoPairId;
    Field<std::string, "pt_track_name"> proToolsName;
    Field<std::string, "display_name"> displayName;
    Field<bool, "auto_created"> autoCreated;
    Field<std::vector<DescribedClip>, "clips"> clips;

    template <class Self, class Visit> static void forEachField(Self& self, Visit&& visit) {
        visit(self.trackName), visit(self.trackType), visit(self.trackNumber),
            visit(self.channelCount), visit(self.trackChannels), visit(self.classification),
            visit(self.channel), visit(self.stereoPairId), visit(self.proToolsName),
            visit(self.displayName), visit(self.autoCreated), visit(self.clips);
    }

    // Whether `track_type` is "audio".
    bool isAudio() const { return trackType.get() == "audio"; }
};

// The session values of `session_info`.
struct DescribedSessionInfo {
    DescribedKeys keys;

    Field<DescribedNumber, "sample_rate"> sampleRate;
    Field<DescribedNumber, "duration_seconds"> durationSeconds;
    Field<DescribedNumber, "timeline_fps"> timelineFps;
    Field<std::string, "timecode_start"> timecodeStart;
    Field<std::string, "name"> name;

    template <class Self, class Visit> static void forEachField(Self& self, Visit&& visit) {
        visit(self.sampleRate), visit(self.durationSeconds), visit(self.timelineFps),
            visit(self.timecodeStart), visit(self.name);
    }
};

struct SessionDescription {
    DescribedKeys keys;

    Field<std::vector<DescribedTrack>, "tracks"> tracks;
    Field<DescribedSessionInfo, "session_info"> sessionInfo;

    template <class Self, class Visit> static void forEachField(Self& self, Visit&& visit) {
        visit(self.tracks), visit(self.sessionInfo);
    }
};

// Decodes the root of an extract answer. Fails, naming the place ("tracks[2].clips[0].
// clip_name: expected text, found number"), on a root that is no map, tracks that are no list
// of maps, clips that are no list of maps, a clip or track name that is no text, a clip start
// or duration that is no number of 64 bits, a `session_info` that is no map or a sample rate
// that is no number.
Result<SessionDescription> decodeSessionDescription(const OrderedJson& root);

// The description as JSON, its keys in the order the decoded maps had them, edits included.
OrderedJson encodeSessionDescription(const SessionDescription& description);
// One track or clip, for log lines and tests.
OrderedJson encodeDescribedTrack(const DescribedTrack& track);
OrderedJson encodeDescribedClip(const DescribedClip& clip);

} // namespace mirelo
