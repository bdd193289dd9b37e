#include "services/protools/movement_batches.h"

#include <algorithm>
#include <utility>

namespace mirelo {

namespace {

// Does a real clip end exactly where the fade begins (coming from before it)?
bool realClipEndsAt(const std::vector<ClipEntry>& entries, const ClipEntry& fade) {
    return std::any_of(entries.begin(), entries.end(), [&](const ClipEntry& x) {
        return !_isFade(x.name) && x.end == fade.start && x.start < fade.start;
    });
}

// Does a real clip begin exactly where the fade ends (going on after it)?
bool realClipStartsAt(const std::vector<ClipEntry>& entries, const ClipEntry& fade) {
    return std::any_of(entries.begin(), entries.end(), [&](const ClipEntry& x) {
        return !_isFade(x.name) && x.start == fade.end && x.end > fade.end;
    });
}

} // namespace

bool _isFade(std::string_view name) {
    return name.starts_with("(fade") || name.starts_with("(cross fade");
}

Span extendOverEdgeFades(const std::vector<ClipEntry>& entries, Samples start, Samples end) {
    // Each change moves an edge strictly outwards to another fade's edge, so the passes end
    // after at most one change per fade edge; a fade of no length (or a malformed one whose
    // end lies before its start) never moves an edge.
    bool changed = true;
    while (changed) {
        changed = false;
        for (const ClipEntry& fade : entries) {
            if (!_isFade(fade.name))
                continue;
            if (fade.end == start) {
                if (fade.start < start && !realClipEndsAt(entries, fade)) {
                    start = fade.start;
                    changed = true;
                }
            } else if (fade.start == end) {
                if (fade.end > end && !realClipStartsAt(entries, fade)) {
                    end = fade.end;
                    changed = true;
                }
            }
        }
    }
    return Span{start, end};
}

bool _gapCoveredByFades(const std::vector<ClipEntry>& entries, Samples from, Samples to) {
    Samples point = from;
    while (point < to) {
        const ClipEntry* reach = nullptr;
        for (const ClipEntry& e : entries)
            if (_isFade(e.name) && e.start <= point && e.end > point &&
                (reach == nullptr || e.end > reach->end))
                reach = &e;
        if (reach == nullptr)
            return false;
        point = reach->end; // strictly beyond the point, so the walk ends
    }
    return true;
}

MovementRun _withEdgeFades(MovementRun run, const std::vector<ClipEntry>& entries) {
    const Span widened = extendOverEdgeFades(entries, run.start, run.end);
    run.start = widened.start;
    run.end = widened.end;
    return run;
}

std::vector<MovementRun> buildMovementRuns(const std::vector<ValidatedMovement>& movements,
                                           const ClipLists& clipLists) {
    // Groups by (source, target) in the order of their first movement.
    std::vector<std::vector<ValidatedMovement>> groups;
    std::map<std::pair<QString, QString>, std::size_t> groupOf;
    for (const ValidatedMovement& v : movements) {
        const auto key = std::make_pair(v.movement.sourceTrackName, v.movement.targetTrackName);
        const auto [it, added] = groupOf.try_emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(v);
    }

    static const std::vector<ClipEntry> noEntries;
    std::vector<MovementRun> runs;
    for (std::vector<ValidatedMovement>& members : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [](const ValidatedMovement& a, const ValidatedMovement& b) {
                             return a.start < b.start;
                         });
        const auto found = clipLists.find(members.front().movement.sourceTrackName.toStdString());
        const std::vector<ClipEntry>& entries =
            found == clipLists.end() ? noEntries : found->second;

        auto open = [](const ValidatedMovement& first) {
            return MovementRun{first.movement.sourceTrackName,
                               first.movement.targetTrackName,
                               first.start,
                               first.end,
                               {first}};
        };
        MovementRun run = open(members.front());
        for (std::size_t i = 1; i < members.size(); ++i) {
            const ValidatedMovement& m = members[i];
            if (m.start <= run.end || _gapCoveredByFades(entries, run.end, m.start)) {
                run.end = std::max(run.end, m.end);
                run.movements.push_back(m);
            } else {
                runs.push_back(_withEdgeFades(std::move(run), entries));
                run = open(m);
            }
        }
        runs.push_back(_withEdgeFades(std::move(run), entries));
    }

    // QString compares UTF-16 code units, the order the runs are listed in.
    std::stable_sort(runs.begin(), runs.end(), [](const MovementRun& a, const MovementRun& b) {
        if (a.sourceTrackName != b.sourceTrackName)
            return a.sourceTrackName < b.sourceTrackName;
        if (a.targetTrackName != b.targetTrackName)
            return a.targetTrackName < b.targetTrackName;
        return a.start < b.start;
    });
    return runs;
}

} // namespace mirelo
