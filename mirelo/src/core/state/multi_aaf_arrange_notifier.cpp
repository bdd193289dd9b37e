#include "core/state/multi_aaf_arrange_notifier.h"

#include "core/time/timeline_time.h"
#include "core/time/sample_conversion_operations.h"

#include <QUuid>

#include <algorithm>

namespace mirelo {

namespace {

TimelineTime endOf(const AafEntry& entry) {
    return {entry.startSample + entry.metadata.durationSamples, entry.metadata.sampleRate};
}

// Where the AAF's own start timecode puts it; 0 when the timecode does not parse.
Samples ownStart(const AafMetadata& metadata) {
    const auto tc = Timecode::tryParse(metadata.timecodeStart);
    return tc ? timecodeToSamples(*tc, metadata.sampleRate, metadata.fps) : 0;
}

// The session start counted at the AAF's own rates, or none.
std::optional<Samples> sessionFloor(const MultiAafArrangeState& state,
                                    const AafMetadata& metadata) {
    if (!state.sessionStartTimecode)
        return std::nullopt;
    const auto tc = Timecode::tryParse(*state.sessionStartTimecode);
    if (!tc)
        return std::nullopt;
    return timecodeToSamples(*tc, metadata.sampleRate, metadata.fps);
}

Samples ownStartNotBeforeSession(const MultiAafArrangeState& state, const AafMetadata& metadata) {
    const Samples start = ownStart(metadata);
    const auto floor = sessionFloor(state, metadata);
    return floor && *floor > start ? *floor : start;
}

Samples chainedStart(const TimelineTime& runningEnd, int sampleRate, bool snapToMinute) {
    return snapToMinute ? runningEnd.nextMinuteAt(sampleRate) : runningEnd.ceilAt(sampleRate);
}

Samples stackedStart(const AafEntry& above, int sampleRate) {
    return TimelineTime(above.startSample, above.metadata.sampleRate).roundAt(sampleRate);
}

// Starts of chained and stacked entries from the entries above them; manual entries keep
// theirs and the first entry becomes manual. The running end is the latest end of all
// entries placed so far, not only of the one directly above.
QList<AafEntry> recomputeLinks(QList<AafEntry> entries, bool snapToMinute) {
    TimelineTime runningEnd;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        AafEntry& entry = entries[i];
        const int rate = entry.metadata.sampleRate;
        if (i == 0)
            entry.linkMode = AafLinkMode::manual;
        else if (entry.linkMode == AafLinkMode::chain)
            entry.startSample = chainedStart(runningEnd, rate, snapToMinute);
        else if (entry.linkMode == AafLinkMode::stack)
            entry.startSample = stackedStart(entries[i - 1], rate);
        runningEnd = std::max(runningEnd, endOf(entry));
    }
    return entries;
}

// After a move or a deletion: the first entry at its own start (not before the session),
// stacked entries stay stacked, every other entry chains. Starts typed below the first
// entry are not kept.
QList<AafEntry> placeFromOwnStarts(const MultiAafArrangeState& state, QList<AafEntry> entries) {
    TimelineTime runningEnd;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        AafEntry& entry = entries[i];
        const int rate = entry.metadata.sampleRate;
        if (i == 0) {
            entry.linkMode = AafLinkMode::manual;
            entry.startSample = ownStartNotBeforeSession(state, entry.metadata);
        } else if (entry.linkMode == AafLinkMode::stack) {
            entry.startSample = stackedStart(entries[i - 1], rate);
        } else {
            entry.linkMode = AafLinkMode::chain;
            entry.startSample = chainedStart(runningEnd, rate, state.snapToMinute);
        }
        runningEnd = std::max(runningEnd, endOf(entry));
    }
    return entries;
}

// Mixed frame rates get a target at once (the most frequent rate); a single rate needs
// none. A target the user chose stays while the rates are mixed.
MultiAafArrangeState normalizeFps(MultiAafArrangeState state) {
    const bool mixed = state.hasMixedFps();
    if (mixed && !state.normalizationTargetFps)
        state.normalizationTargetFps = state.suggestedNormalizationFps().value_or(25.0);
    else if (!mixed && state.normalizationTargetFps)
        state.normalizationTargetFps = std::nullopt;
    return state;
}

qsizetype indexOfEntry(const QList<AafEntry>& entries, const QString& id) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].id == id)
            return i;
    }
    return -1;
}

// The part of the path after its last "/", the whole path without one.
QString nameOfPath(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

void MultiAafArrangeNotifier::addAafs(const QList<AafAddition>& additions, bool snapToMinute) {
    const MultiAafArrangeState& state = value();
    const bool snap = state.entries.isEmpty() ? snapToMinute : state.snapToMinute;
    QList<AafEntry> entries = state.entries;
    for (const AafAddition& addition : additions) {
        AafEntry entry;
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.path = addition.path;
        entry.name = nameOfPath(addition.path);
        entry.metadata = addition.metadata;
        if (entries.isEmpty()) {
            entry.linkMode = AafLinkMode::manual;
            entry.startSample = ownStartNotBeforeSession(state, entry.metadata);
        } else {
            entry.linkMode = AafLinkMode::chain;
        }
        entries.append(std::move(entry));
    }
    setState(normalizeFps(state.copyWith(
        {.entries = recomputeLinks(std::move(entries), snap), .snapToMinute = snap})));
}

void MultiAafArrangeNotifier::reorder(qsizetype oldIndex, qsizetype newIndex) {
    const MultiAafArrangeState& state = value();
    const qsizetype count = state.entries.size();
    if (oldIndex < 0 || oldIndex >= count)
        return;
    if (oldIndex < newIndex)
        --newIndex;
    newIndex = std::clamp<qsizetype>(newIndex, 0, count - 1);
    if (oldIndex == newIndex)
        return;
    QList<AafEntry> entries = state.entries;
    entries.move(oldIndex, newIndex);
    setState(
        normalizeFps(state.copyWith({.entries = placeFromOwnStarts(state, std::move(entries))})));
}

void MultiAafArrangeNotifier::deleteEntry(const QString& entryId) {
    const MultiAafArrangeState& state = value();
    const qsizetype index = indexOfEntry(state.entries, entryId);
    if (index < 0)
        return; // nothing removed: typed starts are not replaced for nothing
    QList<AafEntry> entries = state.entries;
    entries.removeAt(index);
    setState(
        normalizeFps(state.copyWith({.entries = placeFromOwnStarts(state, std::move(entries))})));
}

void MultiAafArrangeNotifier::setLinkMode(const QString& entryId, AafLinkMode mode) {
    const MultiAafArrangeState& state = value();
    const qsizetype index = indexOfEntry(state.entries, entryId);
    if (index < 0)
        return;
    QList<AafEntry> entries = state.entries;
    entries[index].linkMode = mode;
    setState(state.copyWith({.entries = recomputeLinks(std::move(entries), state.snapToMinute)}));
}

bool MultiAafArrangeNotifier::setStartTimecode(const QString& entryId, const QString& timecode) {
    const MultiAafArrangeState& state = value();
    const auto tc = Timecode::tryParse(timecode);
    const qsizetype index = indexOfEntry(state.entries, entryId);
    if (!tc || index < 0)
        return false;
    QList<AafEntry> entries = state.entries;
    AafEntry& entry = entries[index];
    entry.startSample = timecodeToSamples(*tc, entry.metadata.sampleRate, entry.metadata.fps);
    entry.linkMode = AafLinkMode::manual;
    setState(state.copyWith({.entries = recomputeLinks(std::move(entries), state.snapToMinute)}));
    return true;
}

void MultiAafArrangeNotifier::setSessionStartTimecode(std::optional<QString> timecode) {
    MultiAafArrangeState next = value().copyWith({.sessionStartTimecode = timecode});
    if (timecode && !next.entries.isEmpty()) {
        const AafEntry& first = next.entries.front();
        const auto floor = sessionFloor(next, first.metadata);
        if (floor && first.startSample < *floor) {
            QList<AafEntry> entries = next.entries;
            entries.front().startSample = *floor;
            next.entries = recomputeLinks(std::move(entries), next.snapToMinute);
        }
    }
    setState(std::move(next));
}

void MultiAafArrangeNotifier::setNormalizationTargetFps(double fps) {
    setState(value().copyWith({.normalizationTargetFps = std::optional<double>(fps)}));
}

void MultiAafArrangeNotifier::setImportMode(MultiAafImportMode mode) {
    setState(value().copyWith({.importMode = mode}));
}

void MultiAafArrangeNotifier::clear() {
    setState(MultiAafArrangeState{});
}

} // namespace mirelo
