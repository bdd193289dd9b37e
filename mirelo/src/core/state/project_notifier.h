#pragma once

#include "core/model/clip_movement.h"
#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/state/notifier.h"
#include "core/support/load_result.h"
#include "core/support/print.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mirelo {

// One clip of a batch move and the track it leaves.
struct ClipMoveRequest {
    ClipId clipId;
    TrackId fromTrackId;
};

enum class MovementLog { keep, clear };

// Holds the project the application shows and is the only place it is edited. Every edit
// builds a whole new Project and publishes it once, or changes nothing. Undoable edits
// push a history step first; a step restores the project, the movement log and the clip
// fields (scene, take, sub-category) that the edit changed, so undo puts back everything
// the edit did and a redo re-applies it. The history holds at most 50 steps.
class ProjectNotifier : public Notifier<LoadResult<Project>> {
public:
    static constexpr size_t maxUndoSteps = 50;

    // The import settings are read at the moment of a move (the sub-category rule).
    explicit ProjectNotifier(const Notifier<ImportSettings>& importSettings,
                             PrintFn print = printToStdout);

    // The shown project, or null without one.
    const Project* project() const;

    // Publishes a loaded project or an error text; the history is kept.
    void update(LoadResult<Project> result, MovementLog log = MovementLog::keep);
    // Back to nothing loaded, without history or movements.
    void clear();

    void moveClipToTrack(const ClipId& clipId, const TrackId& sourceTrackId,
                         const TrackId& targetTrackId);
    // One undo step for the whole batch; records that fail are skipped.
    void moveClipsToTrack(const QList<ClipMoveRequest>& requests, const TrackId& targetTrackId);
    // Indexes count every track; `to` is the insertion point before the track is taken out.
    void reorderTrackByFullIndex(qsizetype from, qsizetype to);
    // Moves several tracks (a stereo pair shown as one row) in one undo step: they keep their
    // order among themselves, land together before `to` and all take the new neighbour's
    // category.
    void reorderTracksByFullIndex(const QList<qsizetype>& from, qsizetype to);
    void addTrackInPosition(Track track, qsizetype index);
    void updateTrackName(const TrackId& trackId, const QString& newName);
    // One undo step for the names that change; none when every name stays as it was.
    void renameTracks(const QMap<TrackId, QString>& names);
    void deleteTracks(const QList<TrackId>& trackIds);
    // False when no track changed (each already had the category): then no undo step either.
    bool updateTracksCategory(const QList<TrackId>& trackIds, Category category);
    void updateTrackCategory(const TrackId& trackId, Category category);
    // None clears a value.
    void updateClipMetadata(const ClipId& clipId, std::optional<QString> scene,
                            std::optional<QString> take);

    // Empties the movement log once Pro Tools has replayed it; Pro Tools names then equal
    // the displayed names. Undo never brings replayed movements back.
    void clearMovements();
    // The same for a replay that carried out only some movements: those in `replayed` leave
    // the log (and the logs the history would restore); the others stay for a later replay,
    // naming the tracks as Pro Tools now does.
    void clearMovements(const QList<ClipMovement>& replayed);
    // Applies track renames made in Pro Tools (old Pro Tools name to new name) to the
    // original names, the movement log (history included) and the tracks.
    void reconcileTrackNames(const QMap<QString, QString>& renames);

    QList<ClipMovement> clipMovements() const { return movements_; }
    // Appends moves made outside the edits here (classification's) to the log, without an
    // undo step and without publishing.
    void recordMovements(const QList<ClipMovement>& movements) { movements_.append(movements); }

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    size_t undoDepth() const { return undoStack_.size(); }
    size_t redoDepth() const { return redoStack_.size(); }
    void undo();
    void redo();

    const QString& aafPath() const { return aafPath_; }
    void setAafPath(QString path) { aafPath_ = std::move(path); }
    const QStringList& originalTrackNames() const { return originalTrackNames_; }
    void setOriginalTrackNames(QStringList names) { originalTrackNames_ = std::move(names); }

private:
    struct ClipFieldsSnapshot {
        std::shared_ptr<Clip> clip;
        ClipEditableFields fields;
    };
    struct HistoryStep {
        Project project;
        QList<ClipMovement> movements;
        std::vector<ClipFieldsSnapshot> clipFields;
    };

    HistoryStep captureCurrent(const std::vector<std::shared_ptr<Clip>>& clips) const;
    void pushUndoStep(HistoryStep step);
    void restore(HistoryStep step);
    void publish(Project project);
    // Empties the log and the logs the history would restore.
    void clearMovementLog();
    // The Pro Tools names become the displayed names, as a replay leaves them.
    void adoptDisplayedNames();
    static std::vector<std::shared_ptr<Clip>> clipsOf(const HistoryStep& step);

    const Notifier<ImportSettings>& importSettings_;
    PrintFn print_;
    QList<ClipMovement> movements_;
    std::deque<HistoryStep> undoStack_;
    std::deque<HistoryStep> redoStack_;
    QString aafPath_;
    QStringList originalTrackNames_;
};

// Whether the shown project came from AAF files rather than the open Pro Tools session.
class IsFromAafNotifier : public Notifier<bool> {
public:
    IsFromAafNotifier() : Notifier<bool>(true) {}
    bool setValue(bool value) {
        setState(value);
        return value;
    }
};

// Whether the timeline shows the tracks as read, before classification.
class ShowingOriginalNotifier : public Notifier<bool> {
public:
    ShowingOriginalNotifier() : Notifier<bool>(false) {}
    bool toggle() {
        setState(!value());
        return value();
    }
    void reset() { setState(false); }
};

// The project's notifiers, made once for the application and handed to whoever needs them.
struct ProjectProviders {
    explicit ProjectProviders(const Notifier<ImportSettings>& importSettings,
                              PrintFn print = printToStdout)
        : project(importSettings, std::move(print)) {}

    ProjectNotifier project;
    IsFromAafNotifier isFromAaf;
    ShowingOriginalNotifier showingOriginal;
};

} // namespace mirelo
