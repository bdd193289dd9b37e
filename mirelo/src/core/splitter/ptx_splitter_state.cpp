/*
 * Copies the splitter state with changes and derives what can be read from it. The four has...
 * checks each look for one obstacle in the outputs, and canExport joins them. The clip figures
 * combine the counts with the categories the outputs receive. Nothing is cached, so each call
 * walks the current lists again.
 */
#include "core/splitter/ptx_splitter_state.h"

#include "core/support/copy_with.h"

#include <QSet>

#include <algorithm>

namespace mirelo {
namespace {

// An empty string is treated like an absent path or folder.
bool isBlank(const std::optional<QString>& text) {
    return !text || text->isEmpty();
}

} // namespace

PtxSplitterState PtxSplitterState::copyWith(PtxSplitterStateChanges changes) const {
    PtxSplitterState next = *this;
    replaceIfGiven(next.mode, changes.mode);
    replaceIfGiven(next.sessions, changes.sessions);
    // The outer optional tells whether to change the field; the inner one is stored as it is, even
    // when it holds none.
    if (changes.expandedSessionId)
        next.expandedSessionId = std::move(*changes.expandedSessionId);
    return next;
}

bool PtxSplitterState::hasOrphanSessions() const {
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const OutputSession& s) { return s.includeCategories().empty(); });
}

bool PtxSplitterState::hasDuplicateFilenames() const {
    QSet<QString> seen;
    for (const OutputSession& s : sessions) {
        if (s.target() == SessionTarget::currentSession)
            continue;
        // "Mix" and " mix " both give the key "mix" and so clash. Outputs that open an existing
        // session take part as well.
        const QString key = s.filename().trimmed().toLower();
        if (seen.contains(key))
            return true;
        seen.insert(key);
    }
    return false;
}

bool PtxSplitterState::hasUnresolvedExisting() const {
    return std::any_of(sessions.begin(), sessions.end(), [](const OutputSession& s) {
        return s.target() == SessionTarget::openExisting && isBlank(s.existingPath());
    });
}

bool PtxSplitterState::hasUnresolvedLocation() const {
    return std::any_of(sessions.begin(), sessions.end(), [](const OutputSession& s) {
        return isNewSession(s.target()) && isBlank(s.parentDir());
    });
}

bool PtxSplitterState::canExport() const {
    // The emptiness test is needed because the four checks find nothing wrong in an empty list.
    return !sessions.isEmpty() && !hasOrphanSessions() && !hasDuplicateFilenames() &&
           !hasUnresolvedExisting() && !hasUnresolvedLocation();
}

int PtxSplitterState::totalClips() const {
    int total = 0;
    for (const auto& [category, count] : clipCounts)
        total += count;
    return total;
}

CategorySet PtxSplitterState::routedCategories() const {
    CategorySet routed;
    for (const OutputSession& s : sessions)
        routed.insert(s.includeCategories().begin(), s.includeCategories().end());
    return routed;
}

// The categories are merged into a set first, so one sent to two outputs is counted once. With
// speech 10, music 4 and sfx 2, outputs {speech} and {speech, music} route 14 clips and leave 2
// skipped.
int PtxSplitterState::routedClipsCount() const {
    const CategorySet routed = routedCategories();
    int total = 0;
    for (const auto& [category, count] : clipCounts) {
        if (routed.contains(category))
            total += count;
    }
    return total;
}

int PtxSplitterState::skippedClips() const {
    return totalClips() - routedClipsCount();
}

} // namespace mirelo
