/*
 * Answers the questions asked of an arrangement: which target rates to merge at, which entries
 * overlap in time, and what to hand on. Frame rate and sample rate are chosen by majority over the
 * entries, though a frame rate set by the user comes first. Nothing is cached, so each answer
 * follows the entries as they are, and changes are made on copies. The hand-on value is built only
 * once canProceed() holds.
 */
#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"

#include "core/time/timeline_time.h"
#include "core/support/copy_with.h"

#include <algorithm>

namespace mirelo {

namespace {

// Both defaults apply just when there are no entries to take a majority from.
constexpr double defaultTargetFps = 25.0;
constexpr int defaultTargetSampleRate = 48000;

// The value met most often, the first met on a tie; none for an empty list. Values are
// compared exactly.
template <class T, class Value>
std::optional<T> majority(const QList<AafEntry>& entries, Value value) {
    // A vector in the order first met, because the tie rule below depends on that order.
    std::vector<std::pair<T, int>> counts;
    for (const AafEntry& entry : entries) {
        const T v = value(entry);
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& count) { return count.first == v; });
        if (it == counts.end())
            counts.emplace_back(v, 1);
        else
            ++it->second;
    }
    std::optional<T> best;
    int bestCount = 0;
    for (const auto& [v, count] : counts) {
        // Strictly greater, so the earlier value wins a tie: 48000, 44100, 44100, 48000 gives
        // 48000.
        if (count > bestCount) {
            best = v;
            bestCount = count;
        }
    }
    return best;
}

template <class T, class Value>
std::vector<T> distinct(const QList<AafEntry>& entries, Value value) {
    std::vector<T> values;
    for (const AafEntry& entry : entries) {
        const T v = value(entry);
        if (std::find(values.begin(), values.end(), v) == values.end())
            values.push_back(v);
    }
    return values;
}

double fpsOf(const AafEntry& entry) {
    return entry.metadata.fps;
}
int rateOf(const AafEntry& entry) {
    return entry.metadata.sampleRate;
}

// The sample count travels with its own rate, so that entries of different rates can be compared
// in time.
TimelineTime startOf(const AafEntry& entry) {
    return {entry.startSample, entry.metadata.sampleRate};
}
TimelineTime endOf(const AafEntry& entry) {
    return {entry.startSample + entry.metadata.durationSamples, entry.metadata.sampleRate};
}

} // namespace

AafEntry AafEntry::copyWith(Changes changes) const {
    AafEntry copy = *this;
    replaceIfGiven(copy.linkMode, changes.linkMode);
    replaceIfGiven(copy.startSample, changes.startSample);
    return copy;
}

MultiAafArrangeState MultiAafArrangeState::copyWith(Changes changes) const {
    MultiAafArrangeState copy = *this;
    replaceIfGiven(copy.entries, changes.entries);
    replaceIfGiven(copy.importMode, changes.importMode);
    replaceIfGiven(copy.snapToMinute, changes.snapToMinute);
    replaceIfGiven(copy.normalizationTargetFps, changes.normalizationTargetFps);
    replaceIfGiven(copy.sessionStartTimecode, changes.sessionStartTimecode);
    return copy;
}

std::vector<double> MultiAafArrangeState::distinctFps() const {
    return distinct<double>(entries, fpsOf);
}

std::optional<double> MultiAafArrangeState::suggestedNormalizationFps() const {
    return majority<double>(entries, fpsOf);
}

double MultiAafArrangeState::mergeTargetFps() const {
    // A chosen frame rate wins even when the entries agree on another one.
    if (normalizationTargetFps)
        return *normalizationTargetFps;
    return suggestedNormalizationFps().value_or(defaultTargetFps);
}

std::vector<int> MultiAafArrangeState::distinctSampleRates() const {
    return distinct<int>(entries, rateOf);
}

int MultiAafArrangeState::mergeTargetSampleRate() const {
    return majority<int>(entries, rateOf).value_or(defaultTargetSampleRate);
}

QMap<QString, std::optional<int>> MultiAafArrangeState::overlapsByEntryId() const {
    // A stacked entry shares the group of the entry above it; the others are their own.
    std::vector<qsizetype> group(static_cast<size_t>(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The first entry has nothing above it and always opens a group, whatever its link mode.
        // Link modes manual, stack, stack, chain give groups 0, 0, 0, 3.
        const bool stacked = i > 0 && entries[i].linkMode == AafLinkMode::stack;
        group[static_cast<size_t>(i)] = stacked ? group[static_cast<size_t>(i - 1)] : i;
    }
    QMap<QString, std::optional<int>> overlaps;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        std::optional<int> found;
        // Searches from the top and stops at the first hit, so an entry overlapping several others
        // reports the lowest list number.
        for (qsizetype j = 0; j < entries.size() && !found; ++j) {
            if (j == i || group[static_cast<size_t>(j)] == group[static_cast<size_t>(i)])
                continue;
            // Both comparisons are strict, so an entry that starts exactly where another ends does
            // not overlap it.
            if (startOf(entries[i]) < endOf(entries[j]) && startOf(entries[j]) < endOf(entries[i]))
                found = static_cast<int>(j + 1);
        }
        // Entries without an overlap are stored too, with none as their value.
        overlaps.insert(entries[i].id, found);
    }
    return overlaps;
}

std::optional<MultiAafArrangeSpec> MultiAafArrangeState::arrangementForImport() const {
    // Refuses an empty list and mixed frame rates without a chosen target; mixed sample rates do
    // not block, as the majority settles them.
    if (!canProceed())
        return std::nullopt;
    MultiAafArrangeSpec arrangement;
    // Link modes are left behind: the start sample already holds the position.
    for (const AafEntry& entry : entries)
        arrangement.entries.append({entry.metadata, entry.name, entry.path, entry.startSample});
    arrangement.importMode = importMode;
    arrangement.targetFps = mergeTargetFps();
    arrangement.sampleRate = mergeTargetSampleRate();
    return arrangement;
}

} // namespace mirelo
