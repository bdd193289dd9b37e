#include "services/protools/movement_batches.h"

#include <algorithm>
#include <set>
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

// Whether the entries that `bridges` accepts cover every sample of [from, to): each step goes
// to the farthest end among those covering the point.
template <class Bridges>
bool bridgesGap(const std::vector<ClipEntry>& entries, Samples from, Samples to, Bridges bridges) {
    Samples point = from;
    while (point < to) {
        const ClipEntry* reach = nullptr;
        for (const ClipEntry& e : entries)
            if (bridges(e) && e.start <= point && e.end > point &&
                (reach == nullptr || e.end > reach->end))
                reach = &e;
        if (reach == nullptr)
            return false;
        point = reach->end; // strictly beyond the point, so the walk ends
    }
    return true;
}

// Which sample-accurate pieces of the source tracks are still free to be taken along: not a
// moved clip's own span, and not taken by an earlier run.
class PieceClaims {
public:
    explicit PieceClaims(const std::vector<ValidatedMovement>& movements) {
        for (const ValidatedMovement& v : movements)
            spans_[v.movement.sourceTrackName.toStdString()].push_back(Span{v.start, v.end});
        for (auto& [source, spans] : spans_) {
            std::sort(spans.begin(), spans.end(),
                      [](const Span& a, const Span& b) { return a.start < b.start; });
            std::vector<Samples>& reach = reach_[source];
            for (const Span& s : spans)
                reach.push_back(reach.empty() ? s.end : std::max(reach.back(), s.end));
        }
    }

    bool free(const std::string& source, const ClipEntry& e) const {
        if (!isSampleAccuratePiece(e))
            return false;
        if (const auto t = taken_.find(source); t != taken_.end() && t->second.contains(e.start))
            return false;
        const auto s = spans_.find(source);
        if (s == spans_.end())
            return true;
        // Among the spans that start before the piece ends, does any reach past its start?
        const auto after =
            std::lower_bound(s->second.begin(), s->second.end(), e.end,
                             [](const Span& span, Samples at) { return span.start < at; });
        if (after == s->second.begin())
            return true;
        const std::size_t last = static_cast<std::size_t>(after - s->second.begin()) - 1;
        return reach_.at(source)[last] <= e.start;
    }

    void take(const std::string& source, const ClipEntry& e, MovementRun& run) {
        taken_[source].insert(e.start);
        run.pieces.push_back(e);
    }

private:
    std::map<std::string, std::vector<Span>> spans_;
    std::map<std::string, std::vector<Samples>> reach_; // greatest end up to each span
    std::map<std::string, std::set<Samples>> taken_;    // by start: one entry per channel
};

// The run widened over its edge fades and the free pieces at its edges, in any chain; the
// pieces it holds come out in order of their start.
MovementRun widenRun(MovementRun run, const std::vector<ClipEntry>& entries, PieceClaims& claims) {
    const std::string source = run.sourceTrackName.toStdString();
    for (bool changed = true; changed;) {
        const Span before{run.start, run.end};
        run = _withEdgeFades(std::move(run), entries);
        changed = Span{run.start, run.end} != before;
        // A fade at an edge is left to a neighbour that meets it, unless all that meets it
        // are free pieces: those belong to this clip, and go with the fade.
        for (const ClipEntry& fade : entries) {
            if (!_isFade(fade.name))
                continue;
            const bool leading = fade.end == run.start && fade.start < run.start;
            const bool trailing = fade.start == run.end && fade.end > run.end;
            if (!leading && !trailing)
                continue;
            bool onlyPieces = true, any = false;
            for (const ClipEntry& x : entries) {
                const bool meets = leading ? x.end == fade.start && x.start < fade.start
                                           : x.start == fade.end && x.end > fade.end;
                if (!meets || _isFade(x.name))
                    continue;
                any = true;
                onlyPieces = onlyPieces && claims.free(source, x);
            }
            if (!any || !onlyPieces)
                continue;
            (leading ? run.start : run.end) = leading ? fade.start : fade.end;
            changed = true;
        }
        for (const ClipEntry& e : entries) {
            if (!claims.free(source, e))
                continue;
            if (e.end == run.start && e.start < run.start) {
                run.start = e.start;
            } else if (e.start == run.end && e.end > run.end) {
                run.end = e.end;
            } else {
                continue;
            }
            claims.take(source, e, run);
            changed = true;
        }
    }
    // The pieces inside the range (in a bridged gap) go with the cut as well.
    for (const ClipEntry& e : entries)
        if (e.start >= run.start && e.end <= run.end && claims.free(source, e))
            claims.take(source, e, run);
    std::sort(run.pieces.begin(), run.pieces.end(),
              [](const ClipEntry& a, const ClipEntry& b) { return a.start < b.start; });
    return run;
}

} // namespace

bool isSampleAccuratePiece(const ClipEntry& entry) {
    return !_isFade(entry.name) && entry.end > entry.start &&
           entry.end - entry.start <= kShortClipSamples;
}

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
    return bridgesGap(entries, from, to, [](const ClipEntry& e) { return _isFade(e.name); });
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
    PieceClaims claims(movements);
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
                               {first},
                               {}};
        };
        const std::string source = members.front().movement.sourceTrackName.toStdString();
        auto bridges = [&](const ClipEntry& e) {
            return _isFade(e.name) || claims.free(source, e);
        };
        MovementRun run = open(members.front());
        for (std::size_t i = 1; i < members.size(); ++i) {
            const ValidatedMovement& m = members[i];
            if (m.start <= run.end || bridgesGap(entries, run.end, m.start, bridges)) {
                run.end = std::max(run.end, m.end);
                run.movements.push_back(m);
            } else {
                runs.push_back(widenRun(std::move(run), entries, claims));
                run = open(m);
            }
        }
        runs.push_back(widenRun(std::move(run), entries, claims));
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
