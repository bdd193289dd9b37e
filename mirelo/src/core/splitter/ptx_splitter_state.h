#pragma once

#include "core/splitter/category_utils.h"
#include "core/splitter/output_session.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirelo {

struct PtxSplitterStateChanges {
    std::optional<SplitMode> mode = std::nullopt;
    std::optional<QList<OutputSession>> sessions = std::nullopt;
    // Absent keeps the expanded output; a present none collapses it.
    std::optional<std::optional<QString>> expandedSessionId = std::nullopt;
};

// The whole splitter model: the outputs a split run will produce and what they were proposed
// from. An immutable value; the checks that decide whether a run may start are derived on every
// read, so they can never disagree with the outputs.
struct PtxSplitterState {
    SplitMode mode = SplitMode::oneSession;
    QList<OutputSession> sessions = {};
    std::optional<QString> expandedSessionId = std::nullopt; // the one output whose panel is open
    QString projectName = QStringLiteral("Untitled");
    CategoryCounts clipCounts = {}; // empty until the screen first hands in the counts
    CategoryCounts trackCounts = {};
    bool openSessionAvailable = true;

    // Mode, outputs and expansion replaced; the counts, the name and the open-session flag kept.
    PtxSplitterState copyWith(PtxSplitterStateChanges changes) const;

    // Some output receives no category.
    bool hasOrphanSessions() const;
    // Two outputs that do not target the current session share a filename, ignoring case and
    // the blanks around it.
    bool hasDuplicateFilenames() const;
    // An existing-session output has no path.
    bool hasUnresolvedExisting() const;
    // A new-session output has no folder.
    bool hasUnresolvedLocation() const;
    bool canExport() const;

    int totalClips() const;
    CategorySet routedCategories() const;
    int routedClipsCount() const;
    int skippedClips() const;
};

} // namespace mirelo
