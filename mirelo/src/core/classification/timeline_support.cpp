/*
 * Gives the timeline stages checked reads of clips and tracks, sorting and grouping of clips by
 * time, and tests for taken names and occupied stretches. The small readers go through the typed
 * templates of the header, so a key of the wrong kind ends in throwWrongType, while an absent one
 * yields the fallback. Grouping relies on order: sortClipsByStart has to run before gaplessRuns
 * unless the list is already sorted. PlacedClips keeps its own sorted spans beside a track, so its
 * owner must record each clip it places there.
 */
#include "core/classification/timeline_support.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace mirelo {

// Reads the field directly instead of calling clipName(): a name of the wrong type would make that
// call throw, and building its message would come back here without end.
QString ownerOf(const DescribedClip& clip) {
    return clip.clipName ? fromJsonText(*clip.clipName.get()) : QStringLiteral("(unnamed)");
}

QString ownerOf(const DescribedTrack& track) {
    return track.trackName ? fromJsonText(*track.trackName.get()) : QStringLiteral("(unnamed)");
}

// The three texts go into one arg() call, so a clip name that itself contains "%2" is not taken
// for a placeholder. The key is passed with its length because a string_view need not end in a
// null character.
void throwWrongType(const QString& owner, std::string_view key, const char* expected) {
    throw ClassificationTypeError(QStringLiteral("\"%1\": %2 is not %3")
                                      .arg(owner,
                                           QString::fromUtf8(key.data(), qsizetype(key.size())),
                                           QLatin1String(expected))
                                      .toStdString());
}

std::vector<DescribedTrack>& sessionTracks(SessionDescription& session) {
    return describedTracks(session);
}

QString trackName(const DescribedTrack& track) {
    return textOr(track, track.trackName, QString());
}

const std::vector<DescribedClip>& trackClips(const DescribedTrack& track) {
    // Static, so that the reference returned for a track without clips stays valid after the call.
    static const std::vector<DescribedClip> none;
    return track.clips ? *track.clips.get() : none;
}

std::vector<DescribedClip>* mutableTrackClips(DescribedTrack& track) {
    return track.clips.mutableValue();
}

QString clipName(const DescribedClip& clip) {
    return textOr(clip, clip.clipName, QString());
}

std::int64_t clipStart(const DescribedClip& clip) {
    return integerOr(clip, clip.start, 0);
}

std::int64_t clipDuration(const DescribedClip& clip) {
    return integerOr(clip, clip.duration, 0);
}

std::int64_t clipChannelCount(const DescribedClip& clip) {
    return integerOr(clip, clip.channelCount, 1);
}

QString clipCategoryName(const DescribedClip& clip, const QString& fallback) {
    return textOr(clip, clip.classification, fallback);
}

std::optional<QString> clipSubId(const DescribedClip& clip) {
    return optionalText(clip, clip.subId);
}

void setClipSubId(DescribedClip& clip, const std::optional<QString>& tag) {
    if (!tag || tag->isEmpty())
        clip.keys.erase(clip.subId);
    else
        clip.keys.set(clip.subId, toJsonText(*tag));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Two numbers can overflow only when their signs agree, so the sign of b alone tells which end
    // of the range was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// All starts are read before any clip moves, so a start of the wrong type throws with the list
// still intact. Indexes are sorted rather than clips: starts 30, 10, 30 give the order 1, 0, 2,
// and then each clip is moved once.
void sortClipsByStart(std::vector<DescribedClip>& clips) {
    std::vector<std::int64_t> starts;
    starts.reserve(clips.size());
    for (const auto& clip : clips)
        starts.push_back(clipStart(clip));
    if (std::is_sorted(starts.begin(), starts.end()))
        return;
    std::vector<std::size_t> order(clips.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });
    std::vector<DescribedClip> sorted;
    sorted.reserve(clips.size());
    for (const std::size_t index : order)
        sorted.push_back(std::move(clips[index]));
    clips = std::move(sorted);
}

std::vector<std::vector<std::size_t>> gaplessRuns(const std::vector<DescribedClip>& clips,
                                                  std::int64_t maxGapSamples) {
    std::vector<std::vector<std::size_t>> runs;
    std::int64_t runEnd = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const DescribedClip& clip = clips[i];
        const std::int64_t start = clipStart(clip);
        const std::int64_t end = saturatingAdd(start, clipDuration(clip));
        // With a gap of 2400 and a run ending at 1000, a clip at 3400 still joins and one at 3401
        // opens a new run. The first clip opens a run whatever its start, since runEnd means
        // nothing before that.
        if (runs.empty() || start > saturatingAdd(runEnd, maxGapSamples)) {
            runs.push_back({i});
            runEnd = end;
        } else {
            runs.back().push_back(i);
            // A long clip may outlast later ones, so the end must not move back: after 0 to 9000,
            // a clip from 100 to 200 leaves it at 9000.
            runEnd = std::max(runEnd, end);
        }
    }
    return runs;
}

// Counting starts from 0, so an empty list gives 1; tracks numbered 3 and 7 give 8.
std::int64_t nextTrackNumber(const std::vector<DescribedTrack>& tracks) {
    std::int64_t largest = 0;
    for (const DescribedTrack& track : tracks)
        largest = std::max(largest, integerOr(track, track.trackNumber, 0));
    return saturatingAdd(largest, 1);
}

TakenTrackNames::TakenTrackNames(const std::vector<DescribedTrack>& tracks) {
    for (const DescribedTrack& track : tracks)
        names_.insert(trackName(track));
}

// "MUSIC 1" clashes even if just "MUSIC 1_L" exists, which keeps a single track from sharing its
// base name with a stereo pair. The comparison is case-sensitive.
bool TakenTrackNames::clashes(const QString& name) const {
    return names_.contains(name) || names_.contains(name + QLatin1String("_L")) ||
           names_.contains(name + QLatin1String("_R"));
}

QString trackLine(const char* tag, const QString& trackName, const QString& rest) {
    return QLatin1String(tag) + QLatin1Char(' ') + quoted(trackName) + QLatin1String(": ") + rest;
}

// Unsigned subtraction wraps, so the result is exact even where the signed difference would
// overflow: for 5 and -3 it gives 8.
std::uint64_t sampleDistance(std::int64_t a, std::int64_t b) {
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    return a >= b ? ua - ub : ub - ua;
}

// The caller must lower-case the name first; "Fade In" as written would not match.
bool isFadeClipName(const QString& lowerName) {
    return lowerName.contains(QLatin1String("cross fade")) ||
           lowerName.contains(QLatin1String("fade in")) ||
           lowerName.contains(QLatin1String("fade out"));
}

bool PlacedClips::collides(std::int64_t start, std::int64_t duration) const {
    // A clip that overlaps this one starts before its end and after its start minus the
    // longest duration held, so only that window needs a look.
    const std::int64_t end = saturatingAdd(start, duration);
    // With a longest duration of 100 and a clip at 500, the search begins after 400: a span
    // starting at 400 or earlier ends by 500 and can at most touch.
    const std::int64_t from = saturatingAdd(start, -longest_);
    auto it = std::upper_bound(spans_.begin(), spans_.end(), from,
                               [](std::int64_t value, const Span& s) { return value < s.start; });
    for (; it != spans_.end() && it->start < end; ++it) {
        // A span inside the window may be shorter than the longest one and end before this clip
        // starts, so its own end still has to be checked.
        if (start < saturatingAdd(it->start, it->duration))
            return true;
    }
    return false;
}

std::size_t PlacedClips::insert(std::int64_t start, std::int64_t duration) {
    const auto it =
        std::upper_bound(spans_.begin(), spans_.end(), start,
                         [](std::int64_t value, const Span& s) { return value < s.start; });
    // Taken before the insertion, which may reallocate the vector and invalidate the iterator. A
    // list kept in the same order can insert its clip at this index to stay in step.
    const auto position = static_cast<std::size_t>(it - spans_.begin());
    spans_.insert(it, Span{start, duration});
    longest_ = std::max(longest_, duration);
    return position;
}

} // namespace mirelo
