// Reading and editing the typed session description in the timeline stages of classification.
// Every stage works in place on one description: clips are moved between tracks, never
// copied, and a value of the wrong type stops the stage with a ClassificationTypeError.
#pragma once

#include "core/classification/classification_stages.h"
#include "core/classification/description_fields.h"
#include "core/support/json_fields.h"
#include "core/support/print.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// The description's tracks; a ClassificationTypeError when it has none.
std::vector<DescribedTrack>& sessionTracks(SessionDescription& session);

// What an error message calls a clip or a track: its name.
QString ownerOf(const DescribedClip& clip);
QString ownerOf(const DescribedTrack& track);
[[noreturn]] void throwWrongType(const QString& owner, std::string_view key, const char* expected);

// Typed reads of one key of a clip or track. Absent and null read as the fallback (or none);
// a value of another kind is a ClassificationTypeError naming the key and the clip or track.
template <class Record, KeyName K>
std::optional<std::int64_t> optionalInteger(const Record& record,
                                            const Field<DescribedNumber, K>& field) {
    if (record.keys.otherKind(field) || (field && !(field->isWhole() && field->integer())))
        throwWrongType(ownerOf(record), field.key, "an integer");
    return field ? field->integer() : std::nullopt;
}
template <class Record, KeyName K>
std::int64_t integerOr(const Record& record, const Field<DescribedNumber, K>& field,
                       std::int64_t fallback) {
    return optionalInteger(record, field).value_or(fallback);
}
// Absent is a type error too.
template <class Record, KeyName K>
std::int64_t requiredInteger(const Record& record, const Field<DescribedNumber, K>& field) {
    const auto value = optionalInteger(record, field);
    if (!value)
        throwWrongType(ownerOf(record), field.key, "an integer");
    return *value;
}
template <class Record, KeyName K>
std::optional<QString> optionalText(const Record& record, const Field<std::string, K>& field) {
    if (record.keys.otherKind(field))
        throwWrongType(ownerOf(record), field.key, "a text");
    if (!field)
        return std::nullopt;
    return fromJsonText(*field.get());
}
template <class Record, KeyName K>
QString textOr(const Record& record, const Field<std::string, K>& field, const QString& fallback) {
    return optionalText(record, field).value_or(fallback);
}

QString trackName(const DescribedTrack& track);
// The track's clips (an empty list when absent).
const std::vector<DescribedClip>& trackClips(const DescribedTrack& track);
// The same for editing; null when the track has no `clips`.
std::vector<DescribedClip>* mutableTrackClips(DescribedTrack& track);

QString clipName(const DescribedClip& clip);
// `timeline_start_samples` and `duration_samples`, 0 when absent.
std::int64_t clipStart(const DescribedClip& clip);
std::int64_t clipDuration(const DescribedClip& clip);
// `channel_count`, 1 when absent.
std::int64_t clipChannelCount(const DescribedClip& clip);
// `classification`; `fallback` when absent.
QString clipCategoryName(const DescribedClip& clip, const QString& fallback);
// `subId` when present (it may be empty).
std::optional<QString> clipSubId(const DescribedClip& clip);
// Writes `subId`, or removes it when the tag is absent or empty.
void setClipSubId(DescribedClip& clip, const std::optional<QString>& tag);

// a + b, held at the ends of the range instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// Orders the clips by start, ascending, keeping the order of equal starts.
void sortClipsByStart(std::vector<DescribedClip>& clips);

// Runs of clips with gaps of at most `maxGapSamples` between them, over clips sorted by
// start: each run lists indexes into `clips`. A clip starting more than the gap after the
// run's end (the latest end so far) opens a new run. Starts and durations must be integers.
std::vector<std::vector<std::size_t>> gaplessRuns(const std::vector<DescribedClip>& clips,
                                                  std::int64_t maxGapSamples);
// The gap that still joins two clips into one run, in samples whatever the sample rate.
inline constexpr std::int64_t runGapSamples = 2400;

// The largest `track_number` of all tracks (0 when absent) plus 1.
std::int64_t nextTrackNumber(const std::vector<DescribedTrack>& tracks);

// The names of a track list, for choosing new names that clash with none of them.
class TakenTrackNames {
public:
    explicit TakenTrackNames(const std::vector<DescribedTrack>& tracks);
    // Whether the name, or the name with a side ending (_L or _R), is taken.
    bool clashes(const QString& name) const;
    void insert(const QString& name) { names_.insert(name); }

private:
    QSet<QString> names_;
};

// A log line about one track: the tag, the track's name in double quotes, ": " and the rest.
QString trackLine(const char* tag, const QString& trackName, const QString& rest);

// |a − b| without overflow.
std::uint64_t sampleDistance(std::int64_t a, std::int64_t b);

// A stray clip alone in its group and shorter than this stays on its track.
inline constexpr double loneStrayMaxSeconds = 5.0;

// Clip names that mark a fade, lower-cased: a clip with such a name is never torn from its
// neighbours.
bool isFadeClipName(const QString& lowerName);

// The clips a track created by a stage holds, as (start, end) sorted by start beside the
// track, so that testing a new clip against them looks only at the clips near it.
class PlacedClips {
public:
    // Whether a clip at `start` lasting `duration` overlaps one of them (touching does not).
    bool collides(std::int64_t start, std::int64_t duration) const;
    // Adds a clip and returns its position: after the clips that start at or before it.
    std::size_t insert(std::int64_t start, std::int64_t duration);

private:
    struct Span {
        std::int64_t start;
        std::int64_t duration;
    };
    std::vector<Span> spans_;
    std::int64_t longest_ = 0;
};

} // namespace mirelo
