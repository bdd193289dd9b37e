// Reading and editing the decoded session description in the timeline stages of classification.
// Every stage works in place on one document: clip maps are moved between tracks, never
// copied, and a value of the wrong type stops the stage with a ClassificationTypeError.
#pragma once

#include "core/classification/classification_stages.h"
#include "core/classification/description_fields.h"
#include "core/support/json_fields.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelo {

// The root's `tracks` list; a ClassificationTypeError when the root is no map or `tracks` no list.
Json& sessionTracks(Json& session);
const Json& sessionTracks(const Json& session);

// Typed reads of one key of a clip or track map. Absent and null read as the fallback (or
// none); any other type is a ClassificationTypeError naming the key and the map's clip or track name.
std::optional<std::int64_t> optionalInteger(const Json& map, const char* key);
std::int64_t integerOr(const Json& map, const char* key, std::int64_t fallback);
// Absent is a type error too.
std::int64_t requiredInteger(const Json& map, const char* key);
std::optional<QString> optionalText(const Json& map, const char* key);
QString textOr(const Json& map, const char* key, const QString& fallback);

// The element of a track list, checked to be a map.
Json& trackAt(Json& tracks, std::size_t index);
const Json& trackAt(const Json& tracks, std::size_t index);

QString trackName(const Json& track);
// The track's `clips` (an empty list when absent); a ClassificationTypeError when it is no list or
// holds anything but maps.
const Json& trackClips(const Json& track);
// The same for editing; null when the track has no `clips`.
Json* mutableTrackClips(Json& track);

QString clipName(const Json& clip);
// `timeline_start_samples` and `duration_samples`, 0 when absent.
std::int64_t clipStart(const Json& clip);
std::int64_t clipDuration(const Json& clip);
// `channel_count`, 1 when absent.
std::int64_t clipChannelCount(const Json& clip);
// `classification`; `fallback` when absent.
QString clipCategoryName(const Json& clip, const QString& fallback);
// `subId` when present (it may be empty).
std::optional<QString> clipSubId(const Json& clip);
// Writes `subId`, or removes it when the tag is absent or empty.
void setClipSubId(Json& clip, const std::optional<QString>& tag);

// a + b, held at the ends of the range instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// Orders the clips by start, ascending, keeping the order of equal starts.
void sortClipsByStart(Json& clips);

// Runs of clips with gaps of at most `maxGapSamples` between them, over clips sorted by
// start: each run lists indexes into `clips`. A clip starting more than the gap after the
// run's end (the latest end so far) opens a new run. Starts and durations must be integers.
std::vector<std::vector<std::size_t>> gaplessRuns(const Json& clips,
                                                  std::int64_t maxGapSamples);
// The gap that still joins two clips into one run, in samples whatever the sample rate.
inline constexpr std::int64_t runGapSamples = 2400;

// The largest `track_number` of all tracks (0 when absent) plus 1.
std::int64_t nextTrackNumber(const Json& tracks);

// The names of a track list, for choosing new names that clash with none of them.
class TakenTrackNames {
public:
    explicit TakenTrackNames(const Json& tracks);
    // Whether the name, or the name with a side ending (_L or _R), is taken.
    bool clashes(const QString& name) const;
    void insert(const QString& name) { names_.insert(name); }

private:
    QSet<QString> names_;
};

// The text in double quotes, as log lines name tracks and clips.
QString quoted(const QString& text);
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
