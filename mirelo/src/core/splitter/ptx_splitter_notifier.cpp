/*
 * Turns each edit into a whole new state: it copies the current outputs, alters the copy and
 * publishes it through setState. The outputs are proposed by sessionsForMode in init and on a mode
 * change, while the other edits work on the list already there and find their output by id.
 * Adding, deleting and toggling a category also set the mode to custom; edits of target, filename,
 * folder or template import leave the mode as it is.
 */
#include "core/splitter/ptx_splitter_notifier.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace mirelo {
namespace {

const CategorySet everyCategory(allCategories.begin(), allCategories.end());

// A category without an entry counts as 0, which covers the state before init, when the counts are
// still empty.
int countOf(const CategoryCounts& counts, Category category) {
    const int* count = counts.find(category);
    return count ? *count : 0;
}

// Reads the project name, the clip counts and the open-session flag from `state`, so these must be
// filled in before the call. Each output is built without an id and gets a new one, so ids kept
// from an earlier proposal no longer match.
QList<OutputSession> sessionsForMode(SplitMode mode, const PtxSplitterState& state) {
    QList<OutputSession> sessions;
    switch (mode) {
    case SplitMode::oneSession:
        sessions.append(OutputSession(state.projectName, everyCategory,
                                      state.openSessionAvailable ? SessionTarget::currentSession
                                                                 : SessionTarget::newPtx));
        break;
    case SplitMode::threeByCategory: {
        // Unknown and others go to no output in this mode; they count as skipped.
        constexpr std::array<std::pair<Category, const char*>, 3> suffixes{
            {{Category::speech, "DX"}, {Category::music, "MX"}, {Category::sfx, "FX"}}};
        for (const auto& [category, suffix] : suffixes) {
            // Clips decide here, not tracks: "Show" with 12 speech, 0 music and 3 sfx clips gives
            // "Show_DX" and "Show_FX". When all three counts are 0 the list stays empty.
            if (countOf(state.clipCounts, category) > 0)
                sessions.append(OutputSession(state.projectName + u'_' + QLatin1String(suffix),
                                              {category}, SessionTarget::newPtx));
        }
        break;
    }
    // Custom proposes nothing, so entering it through setMode empties the list, whereas the edits
    // that switch to custom keep the current outputs.
    case SplitMode::custom:
        break;
    }
    return sessions;
}

} // namespace

void PtxSplitterNotifier::init(CategoryCounts clipCounts, bool openSessionAvailable,
                               QString projectName, CategoryCounts trackCounts) {
    PtxSplitterState next;
    next.projectName = std::move(projectName);
    next.clipCounts = std::move(clipCounts);
    next.trackCounts = std::move(trackCounts);
    next.openSessionAvailable = openSessionAvailable;
    // Has to follow the assignments above, because the proposal reads the name and the flag from
    // `next`.
    next.sessions = sessionsForMode(SplitMode::oneSession, next);
    setState(std::move(next));
}

void PtxSplitterNotifier::clear() {
    setState(PtxSplitterState{});
}

void PtxSplitterNotifier::setMode(SplitMode mode) {
    if (mode == value().mode)
        return;
    // The new outputs have new ids, so an expanded id would name nothing. The present but empty
    // inner optional collapses the panel; leaving the field out would keep the old id.
    setState(value().copyWith({.mode = mode,
                               .sessions = sessionsForMode(mode, value()),
                               .expandedSessionId = std::optional<QString>()}));
}

void PtxSplitterNotifier::addCustomSession() {
    QList<OutputSession> sessions = value().sessions;
    // The number counts all outputs, not just custom ones: after "Show_DX" and "Show_MX" the new
    // one is "Show_custom_3". It starts without categories, so canExport stays false until
    // toggleCategory adds one.
    sessions.append(OutputSession(value().projectName + QStringLiteral("_custom_") +
                                      QString::number(sessions.size() + 1),
                                  {}, SessionTarget::newPtx));
    setState(value().copyWith({.mode = SplitMode::custom, .sessions = std::move(sessions)}));
}

void PtxSplitterNotifier::deleteSession(const QString& id) {
    QList<OutputSession> sessions = value().sessions;
    sessions.removeIf([&](const OutputSession& s) { return s.id() == id; });
    PtxSplitterState next =
        value().copyWith({.mode = SplitMode::custom, .sessions = std::move(sessions)});
    // Deleting some other output leaves the open panel alone; with nothing expanded the comparison
    // is simply false.
    if (next.expandedSessionId == id)
        next.expandedSessionId.reset();
    setState(std::move(next));
}

// One id is stored, so expanding an output closes the one open before. Both branches yield a
// present outer optional, since copyWith takes an absent one as "keep".
void PtxSplitterNotifier::toggleExpand(const QString& id) {
    setState(value().copyWith({.expandedSessionId = value().expandedSessionId == id
                                                        ? std::optional<QString>()
                                                        : std::optional<QString>(id)}));
}

// Leaves the mode and the expanded panel untouched, so it suits edits that do not turn the
// proposal into a custom one. The state is set even when no output matches, with an unchanged
// list.
template <class Change> void PtxSplitterNotifier::updateSession(const QString& id, Change change) {
    QList<OutputSession> sessions = value().sessions;
    for (OutputSession& s : sessions) {
        if (s.id() == id)
            s = change(s);
    }
    setState(value().copyWith({.sessions = std::move(sessions)}));
}

void PtxSplitterNotifier::setTarget(const QString& id, SessionTarget target) {
    updateSession(id, [&](const OutputSession& s) {
        OutputSessionChanges changes{.target = target};
        // Choosing another target later does not turn the import back on; that takes
        // setImportTemplateTracks.
        if (target == SessionTarget::fromTemplate)
            changes.importTemplateTracks = false;
        return s.copyWith(std::move(changes));
    });
}

void PtxSplitterNotifier::setExistingSession(const QString& id, const QString& path) {
    static const QRegularExpression ptxExtension(QStringLiteral("\\.ptx$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    name.remove(ptxExtension);
    // The change moves `name` away, so it can run for one output only, which holds as long as no
    // two outputs share the id.
    updateSession(id, [&](const OutputSession& s) {
        return s.copyWith({.existingPath = path,
                           .filename = std::move(name),
                           .target = SessionTarget::openExisting});
    });
}

// Written out instead of using updateSession because the mode has to change in the same setState
// as the outputs.
void PtxSplitterNotifier::toggleCategory(const QString& id, Category category) {
    QList<OutputSession> sessions = value().sessions;
    for (OutputSession& s : sessions) {
        if (s.id() != id)
            continue;
        CategorySet categories = s.includeCategories();
        // erase returns how many elements it removed, so 0 means the category was absent and is
        // now added. Removing the last one leaves an empty set, which hasOrphanSessions reports.
        if (!categories.erase(category))
            categories.insert(category);
        s = s.copyWith({.includeCategories = std::move(categories)});
    }
    setState(value().copyWith({.mode = SplitMode::custom, .sessions = std::move(sessions)}));
}

void PtxSplitterNotifier::setImportTemplateTracks(const QString& id, bool on) {
    updateSession(id,
                  [&](const OutputSession& s) { return s.copyWith({.importTemplateTracks = on}); });
}

void PtxSplitterNotifier::setSessionLocation(const QString& id, const QString& parentDir,
                                             const std::optional<QString>& filename) {
    QList<OutputSession> sessions = value().sessions;
    // The named output takes the folder whatever its target, and keeps its name when `filename` is
    // absent. With A and B both new sessions without a folder, setting A's also fills B's; a B
    // that already has one keeps it.
    for (OutputSession& s : sessions) {
        if (s.id() == id)
            s = s.copyWith({.filename = filename, .parentDir = parentDir});
        else if (isNewSession(s.target()) && (!s.parentDir() || s.parentDir()->isEmpty()))
            s = s.copyWith({.parentDir = parentDir});
    }
    setState(value().copyWith({.sessions = std::move(sessions)}));
}

void PtxSplitterNotifier::setFilename(const QString& id, const QString& filename) {
    updateSession(id, [&](const OutputSession& s) { return s.copyWith({.filename = filename}); });
}

} // namespace mirelo
