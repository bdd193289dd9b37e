/*
 * Reads and edits the decoded session map for the timeline stages. Checks narrow step by step,
 * from the root to a track, its clip list and single keys, and a wrong type throws a
 * ClassificationTypeError before the value is used. Sample sums go through saturatingAdd, so
 * extreme positions stay at the ends of the range and comparisons keep their order. Grouping clips
 * into runs relies on the list having been sorted by start first, while PlacedClips keeps its own
 * spans sorted as they are inserted.
 */
#include "core/classification/session_json.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace mirelo {

namespace {

// What an error message calls the map: its clip or track name.
QString ownerOf(const Json& map) {
    // The names are looked up by hand: optionalText would report a name that is not a text through
    // wrongType, which calls this function again for the same map and would never end.
    for (const char* key : {"clip_name", "track_name"}) {
        const auto name = map.find(key);
        if (name != map.end() && name->is_string())
            return fromJsonText(name->get_ref<const std::string&>());
    }
    return QStringLiteral("(unnamed)");
}

[[noreturn]] void wrongType(const char* key, const Json& map, const char* expected) {
    throw ClassificationTypeError(QStringLiteral("\"%1\": %2 is not %3")
                               .arg(ownerOf(map), QLatin1String(key), QLatin1String(expected))
                               .toStdString());
}

const Json& emptyList() {
    // The list is static because trackClips hands out a reference to it that has to outlive the
    // call.
    static const Json list = Json::array();
    return list;
}

void checkClipList(const Json& clips, const Json& track) {
    if (!clips.is_array())
        wrongType("clips", track, "a list");
    for (const auto& clip : clips) {
        if (!clip.is_object())
            throw ClassificationTypeError(
                QStringLiteral("\"%1\": a clip is not a map").arg(ownerOf(track)).toStdString());
    }
}

} // namespace

Json& sessionTracks(Json& session) {
    return const_cast<Json&>(sessionTracks(std::as_const(session)));
}

const Json& sessionTracks(const Json& session) {
    if (!session.is_object())
        throw ClassificationTypeError("the session description is not a map");
    const auto tracks = session.find("tracks");
    if (tracks == session.end() || !tracks->is_array())
        throw ClassificationTypeError("the session description's tracks are not a list");
    return *tracks;
}

std::optional<std::int64_t> optionalInteger(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    const auto value = readInteger(*it);
    if (!value)
        wrongType(key, map, "an integer");
    return *value;
}

std::int64_t integerOr(const Json& map, const char* key, std::int64_t fallback) {
    return optionalInteger(map, key).value_or(fallback);
}

// Null counts as missing here, because optionalInteger reads both as none; each ends in the same
// error as a wrong type.
std::int64_t requiredInteger(const Json& map, const char* key) {
    const auto value = optionalInteger(map, key);
    if (!value)
        wrongType(key, map, "an integer");
    return *value;
}

std::optional<QString> optionalText(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongType(key, map, "a text");
    return fromJsonText(it->get_ref<const std::string&>());
}

QString textOr(const Json& map, const char* key, const QString& fallback) {
    return optionalText(map, key).value_or(fallback);
}

Json& trackAt(Json& tracks, std::size_t index) {
    return const_cast<Json&>(trackAt(std::as_const(tracks), index));
}

const Json& trackAt(const Json& tracks, std::size_t index) {
    const Json& track = tracks.at(index);
    if (!track.is_object())
        throw ClassificationTypeError(
            QStringLiteral("track %1 is not a map").arg(index).toStdString());
    return track;
}

QString trackName(const Json& track) {
    return textOr(track, "track_name", QString());
}

const Json& trackClips(const Json& track) {
    const auto clips = track.find("clips");
    if (clips == track.end() || clips->is_null())
        return emptyList();
    checkClipList(*clips, track);
    return *clips;
}

// A track without clips gives null instead of the shared empty list, which has to stay empty for
// the other tracks that read it.
Json* mutableTrackClips(Json& track) {
    const auto clips = track.find("clips");
    if (clips == track.end() || clips->is_null())
        return nullptr;
    checkClipList(*clips, track);
    return &*clips;
}

QString clipName(const Json& clip) {
    return textOr(clip, "clip_name", QString());
}

std::int64_t clipStart(const Json& clip) {
    return integerOr(clip, "timeline_start_samples", 0);
}

std::int64_t clipDuration(const Json& clip) {
    return integerOr(clip, "duration_samples", 0);
}

std::int64_t clipChannelCount(const Json& clip) {
    return integerOr(clip, "channel_count", 1);
}

QString clipCategoryName(const Json& clip, const QString& fallback) {
    return textOr(clip, "classification", fallback);
}

std::optional<QString> clipSubId(const Json& clip) {
    return optionalText(clip, "subId");
}

// An empty tag removes the key, so nothing written here leaves a clip with an empty `subId`.
void setClipSubId(Json& clip, const std::optional<QString>& tag) {
    if (!tag || tag->isEmpty())
        clip.erase("subId");
    else
        clip["subId"] = toJsonText(*tag);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end of the range was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

void sortClipsByStart(Json& clips) {
    auto& list = clips.get_ref<Json::array_t&>();
    // The starts are read before a clip is moved, so a start of the wrong type throws while the
    // list is still untouched.
    std::vector<std::int64_t> starts;
    starts.reserve(list.size());
    for (const auto& clip : list)
        starts.push_back(clipStart(clip));
    if (std::is_sorted(starts.begin(), starts.end()))
        return;
    // Sorting indexes instead of clip maps means each map is moved just once. Starts 500, 100, 500
    // give the order 1, 0, 2, with the two equal starts still in their old order.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });
    Json::array_t sorted;
    sorted.reserve(list.size());
    for (const std::size_t index : order)
        sorted.push_back(std::move(list[index]));
    list = std::move(sorted);
}

// With a gap of 2400, a clip from 0 to 1000 is joined by one starting at 3400, since 3400 is not
// past 1000 + 2400. If that clip ends at 3500, the next one joins up to 5900 and opens a new run
// from 5901 on.
std::vector<std::vector<std::size_t>> gaplessRuns(const Json& clips,
                                                  std::int64_t maxGapSamples) {
    std::vector<std::vector<std::size_t>> runs;
    std::int64_t runEnd = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const Json& clip = clips[i];
        const std::int64_t start = clipStart(clip);
        const std::int64_t end = saturatingAdd(start, clipDuration(clip));
        if (runs.empty() || start > saturatingAdd(runEnd, maxGapSamples)) {
            runs.push_back({i});
            runEnd = end;
        } else {
            runs.back().push_back(i);
            // The later end is kept because a short clip lying inside a long one must not pull the
            // end of the run back.
            runEnd = std::max(runEnd, end);
        }
    }
    return runs;
}

std::int64_t nextTrackNumber(const Json& tracks) {
    // Starting from 0 means that an empty track list, or one with only negative numbers, gives 1.
    std::int64_t largest = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Json& track = trackAt(tracks, i);
        largest = std::max(largest, integerOr(track, "track_number", 0));
    }
    return saturatingAdd(largest, 1);
}

TakenTrackNames::TakenTrackNames(const Json& tracks) {
    for (std::size_t t = 0; t < tracks.size(); ++t)
        names_.insert(trackName(trackAt(tracks, t)));
}

// With "Boom_L" taken, "Boom" clashes as well, so a base name found free here can be used for a
// single track or for both sides of a pair.
bool TakenTrackNames::clashes(const QString& name) const {
    return names_.contains(name) || names_.contains(name + QLatin1String("_L")) ||
           names_.contains(name + QLatin1String("_R"));
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString trackLine(const char* tag, const QString& trackName, const QString& rest) {
    return QLatin1String(tag) + QLatin1Char(' ') + quoted(trackName) + QLatin1String(": ") + rest;
}

std::uint64_t sampleDistance(std::int64_t a, std::int64_t b) {
    // Unsigned subtraction holds even the distance between the smallest and the largest 64-bit
    // value, which a signed result could not.
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    return a >= b ? ua - ub : ub - ua;
}

// The comparison is case-sensitive, so a name passed in without lower-casing, such as "Fade In",
// is not recognised.
bool isFadeClipName(const QString& lowerName) {
    return lowerName.contains(QLatin1String("cross fade")) ||
           lowerName.contains(QLatin1String("fade in")) ||
           lowerName.contains(QLatin1String("fade out"));
}

bool PlacedClips::collides(std::int64_t start, std::int64_t duration) const {
    // A clip that overlaps this one starts before its end and after its start minus the
    // longest duration held, so only that window needs a look.
    const std::int64_t end = saturatingAdd(start, duration);
    // With clips held at 0 lasting 1000 and at 5000 lasting 100, a new clip at 900 is tested from
    // -100 on, finds the clip at 0 and collides, since 900 is before 1000. A held clip starting
    // exactly at `from` may be skipped: it ends at the new start at the latest and so only
    // touches.
    const std::int64_t from = saturatingAdd(start, -longest_);
    auto it = std::upper_bound(spans_.begin(), spans_.end(), from,
                               [](std::int64_t value, const Span& s) { return value < s.start; });
    for (; it != spans_.end() && it->start < end; ++it) {
        if (start < saturatingAdd(it->start, it->duration))
            return true;
    }
    return false;
}

std::size_t PlacedClips::insert(std::int64_t start, std::int64_t duration) {
    const auto it = std::upper_bound(spans_.begin(), spans_.end(), start,
                                     [](std::int64_t value, const Span& s) { return value < s.start; });
    const auto position = static_cast<std::size_t>(it - spans_.begin());
    spans_.insert(it, Span{start, duration});
    // The longest duration must cover each span held, or collides would start its window too late
    // and miss a long clip that began early.
    longest_ = std::max(longest_, duration);
    return position;
}

} // namespace mirelo
