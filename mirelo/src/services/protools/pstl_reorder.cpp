// Track reordering: plan the fewest group moves over a longest common subsequence of the
// current and the desired order, carry them out through the scripted folder trick, check the
// order and run one more plan when it is still wrong.

#include "common/text.hpp"
#include "services/protools/pstl_service.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <set>

namespace mirelo {
namespace {

// The names of `names` that `within` holds, in the order of `names`.
std::vector<std::string> keepOnly(const std::vector<std::string>& names,
                                  const std::vector<std::string>& within) {
    // The set only answers membership, so a name that occurs twice in `names` is kept twice.
    const std::set<std::string> allowed(within.begin(), within.end());
    std::vector<std::string> kept;
    for (const auto& n : names)
        if (allowed.contains(n))
            kept.push_back(n);
    return kept;
}

// Pro Tools moves the selected tracks in their session order. A group whose desired order
// differs from it is carried as runs that keep it: every run above the anchor in turn, or the
// first below the anchor and each next one below the run before.
std::vector<PstlService::Move> carriedInRuns(const PstlService::Move& move,
                                             const std::vector<std::string>& current) {
    std::map<std::string, std::size_t> position;
    // emplace keeps the first index of a name that occurs more than once.
    for (std::size_t i = 0; i < current.size(); ++i)
        position.emplace(current[i], i);
    auto at = [&position](const std::string& name) {
        auto it = position.find(name);
        // A name that `current` lacks has no position, so it never starts a new run by itself and
        // joins the one before it.
        return it == position.end() ? std::optional<std::size_t>() : it->second;
    };
    // With current A B C D and the group C A D, A sits before C and opens a new run, which gives
    // [C] and [A, D]. Above X, moving C and then A D yields C A D X; below X, C goes under X and A
    // D under C.
    std::vector<std::vector<std::string>> runs;
    for (const auto& name : move.group) {
        if (runs.empty() ||
            (at(name) && at(runs.back().back()) && *at(name) < *at(runs.back().back())))
            runs.emplace_back();
        runs.back().push_back(name);
    }
    std::vector<PstlService::Move> moves;
    for (std::size_t k = 0; k < runs.size(); ++k)
        moves.push_back(
            {move.moveAbove || k == 0 ? move.anchor : runs[k - 1].back(), runs[k], move.moveAbove});
    return moves;
}

} // namespace

// A reply without a track list reads as no tracks, and entries without a text name are passed
// over.
std::vector<std::string> PstlService::trackNames(const OrderedJson& trackListReply) {
    std::vector<std::string> names;
    auto list = trackListReply.find("track_list");
    if (list == trackListReply.end() || !list->is_array())
        return names;
    for (const auto& t : *list) {
        if (!t.is_object())
            continue;
        auto name = t.find("name");
        if (name != t.end() && name->is_string())
            names.push_back(name->get<std::string>());
    }
    return names;
}

std::vector<std::string> PstlService::_lcs(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b) {
    const std::size_t rows = a.size() + 1, columns = b.size() + 1;
    // Row 0 and column 0 stay zero, standing for an empty prefix, so the lookups at i - 1 and j -
    // 1 need no bounds check.
    std::vector<std::size_t> table(rows * columns, 0);
    auto cell = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return table[i * columns + j];
    };
    for (std::size_t i = 1; i < rows; ++i)
        for (std::size_t j = 1; j < columns; ++j)
            cell(i, j) = a[i - 1] == b[j - 1]              ? cell(i - 1, j - 1) + 1
                         : cell(i - 1, j) > cell(i, j - 1) ? cell(i - 1, j)
                                                           : cell(i, j - 1);
    std::vector<std::string> common;
    // Walks back from the full lengths and collects matches last to first, hence the reverse
    // below. For A B C and B C A it drops the final A of b, then takes C and B, and returns B C.
    for (std::size_t i = a.size(), j = b.size(); i > 0 && j > 0;) {
        if (a[i - 1] == b[j - 1]) {
            common.push_back(a[i - 1]);
            --i;
            --j;
        } else if (cell(i - 1, j) > cell(i, j - 1)) {
            --i;
        } else {
            --j; // on a tie the walk steps back in b
        }
    }
    std::reverse(common.begin(), common.end());
    return common;
}

// Tracks in the common subsequence stay put and serve as anchors; the others move in groups. For
// current A B C and desired C A B, A and B stay and C moves above A; for desired B C A, A moves
// below C.
std::vector<PstlService::Move>
PstlService::computeReorderMoves(const std::vector<std::string>& current,
                                 const std::vector<std::string>& desired) {
    // Both lists are cut down to the names they share, so a desired track the session lacks, or a
    // session track nobody asked about, takes no part in the plan.
    const std::vector<std::string> target = keepOnly(desired, current);
    const std::vector<std::string> present = keepOnly(current, desired);
    const std::vector<std::string> common = _lcs(present, target);
    const std::set<std::string> kept(common.begin(), common.end());

    std::vector<Move> moves;
    for (std::size_t a = 0; a < target.size();) {
        if (kept.contains(target[a])) {
            ++a;
            continue;
        }
        std::size_t i = a;
        // Neighbouring names that have to move travel as one group, up to the next track that
        // stays.
        while (i < target.size() && !kept.contains(target[i]))
            ++i;
        std::vector<std::string> group(target.begin() + static_cast<std::ptrdiff_t>(a),
                                       target.begin() + static_cast<std::ptrdiff_t>(i));
        // The anchor is a track that stays, so no other move of the plan shifts it. At the end of
        // the list there is none after the group, and the one just before it serves instead.
        if (i < target.size())
            moves.push_back({target[i], std::move(group), true});
        else if (a > 0)
            moves.push_back({target[a - 1], std::move(group), false});
        a = i;
    }
    return moves;
}

QCoro::Task<void> PstlService::moveTracksProTools(std::vector<std::string> group,
                                                  std::string anchor, bool moveAbove) {
    // An empty group returns before any connection is made.
    if (group.empty())
        co_return;
    auto client = co_await startConnection();
    co_await client->moveTrack(moveAbove, std::move(anchor), std::move(group), scriptedUi());
}

QCoro::Task<bool> PstlService::reorderTracksInProTools(std::vector<std::string> desired) {
    auto readOrder = [this]() -> QCoro::Task<std::vector<std::string>> {
        auto client = co_await startConnection();
        co_return trackNames(co_await client->getAllTracks());
    };
    // The captures live in the lambda object, not in the task, so the lambda is a named local that
    // outlasts every task it starts.
    auto executePlan = [this, &desired](std::vector<std::string> current) -> QCoro::Task<void> {
        for (const Move& move : computeReorderMoves(current, desired)) {
            log("[Reorder] Moving " + common::bracketed(move.group) + " " +
                (move.moveAbove ? "above" : "below") + " \"" + move.anchor + "\"");
            // A failure skips the remaining runs of this group only. Later groups are still tried,
            // and the order read afterwards decides the result, not the failures.
            std::string failure;
            try {
                for (const Move& run : carriedInRuns(move, current))
                    co_await moveTracksProTools(run.group, run.anchor, run.moveAbove);
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "unknown error";
            }
            if (!failure.empty())
                log("[Reorder] \u2717 Failed to move group " + common::bracketed(move.group) +
                    ": " + failure);
        }
    };

    const std::vector<std::string> first = co_await readOrder();
    co_await executePlan(first);
    // Names the session lacks are left out, so a missing track does not count as a wrong order.
    std::vector<std::string> expected = keepOnly(desired, first);
    std::vector<std::string> now = co_await readOrder();
    if (keepOnly(now, desired) == expected)
        co_return true;

    log("[Reorder] order still wrong \u2014 retrying once");
    // The second plan starts from the order just read, since the first one may have been carried
    // out in part.
    co_await executePlan(now);
    now = co_await readOrder();
    // Worked out again from the latest reading, because tracks may have been added or removed
    // since the first.
    expected = keepOnly(desired, now);
    const std::vector<std::string> filtered = keepOnly(now, desired);
    if (filtered == expected)
        co_return true;
    log("[Reorder] \u2717 order still wrong after retry: current=" + common::bracketed(filtered) +
        ", desired=" + common::bracketed(expected));
    co_return false;
}

} // namespace mirelo
