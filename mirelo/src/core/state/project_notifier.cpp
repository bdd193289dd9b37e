/*
 * Carries out the edits of the held project, among them clip moves, track order, names and
 * categories, together with undo and redo. An edit typically reads the current project, builds a
 * changed copy, saves a history step and then publishes the copy, which tells the listeners at
 * once. Clips are shared and changed in place, so a history step stores their editable fields
 * beside the project and the movement log. The movement log and the track names kept for Pro Tools
 * are shared state: when movements are cleared or tracks renamed there, the logs inside the
 * history steps change along with the live one.
 */
#include "core/state/project_notifier.h"

#include <algorithm>

namespace mirelo {

namespace {

// Gives the first match, or -1 for an unknown id; callers must test for -1 before they index.
qsizetype indexOfTrack(const QList<Track>& tracks, const TrackId& id) {
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks.at(i).id() == id)
            return i;
    }
    return -1;
}

// An empty string counts as no tag, the same as a missing one.
bool hasTag(const std::optional<QString>& tag) {
    return tag && !tag->isEmpty();
}

// The tag a clip takes on arriving at a track: the first tag there when every tagged clip
// there lives in one bucket, else none.
std::optional<QString> tagForTrack(const Project& project, const Track& target,
                                   const CategorySettings& settings) {
    std::optional<QString> candidate;
    std::optional<QString> commonHome;
    for (const PlacedClip& placed : target.clips()) {
        const auto clip = project.getClip(placed.clipId);
        // Clips missing from the project or without a tag have no say in the result.
        if (!clip || !hasTag(clip->subcategory()))
            continue;
        const QString home = settings.tagHomeOf(*clip->subcategory());
        // A tag without a home is skipped, so it neither becomes the candidate nor breaks the
        // agreement of the others.
        if (home.isEmpty())
            continue;
        // The first tag with a home sets both values. With tags a and b of home H the result is a;
        // a further tag of home K ends the search with none.
        if (!commonHome) {
            candidate = clip->subcategory();
            commonHome = home;
        } else if (home != *commonHome) {
            return std::nullopt;
        }
    }
    return candidate;
}

// A clip move worked out in full before anything changes.
struct PlannedMove {
    // The project as it is after the move; the project the plan was made from stays unchanged.
    Project project;
    ClipMovement movement;
    std::shared_ptr<Clip> clip;                           // null when the map lacks it
    std::optional<std::optional<QString>> newSubcategory; // set when the tag changes hands
};

// Gives none when both tracks are the same, when either is unknown, or when the clip is not on the
// source track. It changes neither the project nor the clip, so the caller can still capture the
// old state once the plan is known to work.
std::optional<PlannedMove> planClipMove(const Project& project, const ClipId& clipId,
                                        const TrackId& sourceId, const TrackId& targetId,
                                        const CategorySettings& settings) {
    if (sourceId == targetId)
        return std::nullopt;
    const qsizetype sourceIndex = indexOfTrack(project.tracks(), sourceId);
    const qsizetype targetIndex = indexOfTrack(project.tracks(), targetId);
    if (sourceIndex < 0 || targetIndex < 0)
        return std::nullopt;
    const Track& source = project.tracks().at(sourceIndex);
    const Track& target = project.tracks().at(targetIndex);

    const auto placedAt =
        std::find_if(source.clips().begin(), source.clips().end(),
                     [&](const PlacedClip& placed) { return placed.clipId == clipId; });
    if (placedAt == source.clips().end())
        return std::nullopt;
    // The placement is carried over as it is, so the clip keeps its timeline start on the new
    // track.
    const PlacedClip placed = *placedAt;
    const auto clip = project.getClip(clipId);

    // The tracks are recorded under their Pro Tools names, not the displayed ones, which may
    // already differ.
    ClipMovement movement{clipId,
                          project.getNameClip(clipId),
                          source.id(),
                          source.proToolsName(),
                          target.id(),
                          target.proToolsName(),
                          placed.timelineStartSamples,
                          QDateTime::currentDateTime()};

    // Two levels of optional: an empty outer one leaves the tag alone, while a set outer one with
    // an empty inner one removes it.
    std::optional<std::optional<QString>> newSubcategory;
    if (clip) {
        // Tags matter when either side has one. An untagged clip that arrives among untagged clips
        // keeps its fields as they are.
        const bool targetTagged =
            std::any_of(target.clips().begin(), target.clips().end(), [&](const PlacedClip& p) {
                const auto other = project.getClip(p.clipId);
                return other && hasTag(other->subcategory());
            });
        if (hasTag(clip->subcategory()) || targetTagged)
            newSubcategory = tagForTrack(project, target, settings);
    }

    QList<PlacedClip> sourceClips = source.clips();
    // The iterator belongs to the source's own list, so it is turned into an index that is valid
    // in the copy.
    sourceClips.removeAt(placedAt - source.clips().begin());

    // Keep the target in ascending start order: playback looks clips up by start time.
    QList<PlacedClip> targetClips = target.clips();
    // The upper bound puts the clip behind those with the same start: with starts 100, 200, 200,
    // 300 a clip at 200 goes in at index 3.
    const auto insertAt = std::upper_bound(
        targetClips.cbegin(), targetClips.cend(), placed.timelineStartSamples,
        [](Samples start, const PlacedClip& p) { return start < p.timelineStartSamples; });
    targetClips.insert(insertAt - targetClips.cbegin(), placed);

    // An empty target takes the channel count of its first clip; a target with clips, or a clip
    // missing from the project, leaves the count as it was.
    const int channelCount =
        target.clips().isEmpty() && clip ? clip->channelCount() : target.channelCount();

    QList<Track> tracks = project.tracks();
    // Writing to this copy detaches it from the project's list, so the references source and
    // target stay valid for both lines.
    tracks[sourceIndex] = source.copyWith({.clips = std::move(sourceClips)});
    tracks[targetIndex] =
        target.copyWith({.clips = std::move(targetClips), .channelCount = channelCount});

    return PlannedMove{project.copyWith({.tracks = std::move(tracks)}), std::move(movement), clip,
                       newSubcategory};
}

} // namespace

// The settings notifier is held by reference, so it must outlive this object.
ProjectNotifier::ProjectNotifier(const Notifier<ImportSettings>& importSettings, PrintFn print)
    : Notifier<LoadResult<Project>>({}), importSettings_(importSettings), print_(std::move(print)) {
}

// Points into the held state, or is null when no project is loaded. Once a new value is published
// the pointer no longer shows the old project, so whatever is needed later must be copied first.
const Project* ProjectNotifier::project() const {
    return value().data ? &*value().data : nullptr;
}

void ProjectNotifier::publish(Project project) {
    setState(LoadResult<Project>{std::move(project), std::nullopt});
}

// Needs a loaded project, as it dereferences without a test. The caller names the clips it is
// about to change, because their fields are edited in place and a copy of the project alone would
// not bring them back.
ProjectNotifier::HistoryStep
ProjectNotifier::captureCurrent(const std::vector<std::shared_ptr<Clip>>& clips) const {
    HistoryStep step{*project(), movements_, {}};
    for (const auto& clip : clips)
        step.clipFields.push_back({clip, clip->editableFields()});
    return step;
}

// Undo and redo use this to capture the same clips in the opposite step.
std::vector<std::shared_ptr<Clip>> ProjectNotifier::clipsOf(const HistoryStep& step) {
    std::vector<std::shared_ptr<Clip>> clips;
    for (const auto& snapshot : step.clipFields)
        clips.push_back(snapshot.clip);
    return clips;
}

// For new edits only: it clears the redo steps, which no longer follow from the new state.
void ProjectNotifier::pushUndoStep(HistoryStep step) {
    undoStack_.push_back(std::move(step));
    // Beyond the limit the oldest steps are dropped first.
    while (undoStack_.size() > maxUndoSteps)
        undoStack_.pop_front();
    redoStack_.clear();
}

// The log and the clip fields are put back before publishing, since listeners run inside publish
// and would otherwise see the old ones. The stacks are left to the caller.
void ProjectNotifier::restore(HistoryStep step) {
    movements_ = std::move(step.movements);
    for (const auto& snapshot : step.clipFields)
        snapshot.clip->setEditableFields(snapshot.fields);
    publish(std::move(step.project));
}

// Replaces the whole load result without adding a history step; the log is emptied beforehand when
// asked, so listeners already find it empty.
void ProjectNotifier::update(LoadResult<Project> result, MovementLog log) {
    if (log == MovementLog::clear)
        clearMovementLog();
    setState(std::move(result));
}

// Unlike update, this also drops the history, so nothing can be undone into a project that is
// gone.
void ProjectNotifier::clear() {
    movements_.clear();
    undoStack_.clear();
    redoStack_.clear();
    setState({});
}

// The logs inside the history steps are emptied too, otherwise an undo would bring the cleared
// movements back.
void ProjectNotifier::clearMovementLog() {
    movements_.clear();
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (HistoryStep& step : *stack)
            step.movements.clear();
    }
}

void ProjectNotifier::moveClipToTrack(const ClipId& clipId, const TrackId& sourceTrackId,
                                      const TrackId& targetTrackId) {
    const Project* current = project();
    if (!current)
        return;
    // The category settings are read at the time of the move, so a change to them counts from the
    // next move on.
    auto planned = planClipMove(*current, clipId, sourceTrackId, targetTrackId,
                                importSettings_.value().categorySettings);
    // A move that cannot happen leaves the history alone: nothing to undo.
    if (!planned)
        return;

    std::vector<std::shared_ptr<Clip>> touched;
    if (planned->clip)
        touched.push_back(planned->clip);
    // Must come before the tag is changed below, or the step would store the new tag as the old
    // one.
    pushUndoStep(captureCurrent(touched));

    // The clip is not null here, because the plan sets a new tag only when it found the clip.
    if (planned->newSubcategory)
        planned->clip->setSubcategory(*planned->newSubcategory);
    // Logged before publishing, so listeners see the project and its log in step; the movement is
    // copied because the message below still reads it.
    movements_.append(planned->movement);
    publish(std::move(planned->project));
    print_(QStringLiteral("Recorded movement: ") + planned->movement.toString());
}

// Plans each move on the result of the previous one, then publishes once and adds one undo step
// for the whole batch. Requests that cannot be carried out are skipped without stopping the rest.
void ProjectNotifier::moveClipsToTrack(const QList<ClipMoveRequest>& requests,
                                       const TrackId& targetTrackId) {
    const Project* current = project();
    if (!current || requests.isEmpty())
        return;

    // The clips' fields before any record runs, for the one undo step of the batch.
    std::vector<std::shared_ptr<Clip>> touched;
    for (const ClipMoveRequest& request : requests) {
        const auto clip = current->getClip(request.clipId);
        // A clip named by several requests is captured once.
        if (clip && std::find(touched.begin(), touched.end(), clip) == touched.end())
            touched.push_back(clip);
    }
    // Captured now because the loop changes tags in place, but pushed only after at least one move
    // has succeeded.
    HistoryStep before = captureCurrent(touched);

    const CategorySettings settings = importSettings_.value().categorySettings;
    Project working = *current;
    QList<ClipMovement> recorded;
    for (const ClipMoveRequest& request : requests) {
        // Planned on the working project, so a repeated request no longer finds a placement that
        // has already left its source track.
        auto planned =
            planClipMove(working, request.clipId, request.fromTrackId, targetTrackId, settings);
        if (!planned)
            continue;
        // Later records see the tags of earlier ones, as the moves are made one by one.
        if (planned->newSubcategory)
            planned->clip->setSubcategory(*planned->newSubcategory);
        recorded.append(planned->movement);
        working = std::move(planned->project);
    }

    print_(QStringLiteral("Moved %1 clip(s) to track (batch)").arg(recorded.size()));
    // With no move carried out no tag has changed either, so the captured step can be dropped.
    if (recorded.isEmpty())
        return;
    pushUndoStep(std::move(before));
    movements_.append(recorded);
    publish(std::move(working));
}

// The target index counts positions before the track is taken out: moving index 1 to 3 in A B C D
// gives A C B D.
void ProjectNotifier::reorderTrackByFullIndex(qsizetype from, qsizetype to) {
    reorderTracksByFullIndex({from}, to);
}

// Takes the indexes in any order. The target may equal the track count, which means the end of the
// list.
void ProjectNotifier::reorderTracksByFullIndex(const QList<qsizetype>& from, qsizetype to) {
    const Project* current = project();
    if (!current)
        return;
    const qsizetype count = current->tracks().size();
    QList<qsizetype> sorted = from;
    std::sort(sorted.begin(), sorted.end());
    // The empty test comes first because front and back need an element. Sorting puts repeated
    // indexes side by side; a repeat would take out a wrong track in the second round.
    const bool valid = !sorted.isEmpty() && sorted.front() >= 0 && sorted.back() < count &&
                       std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
                       to >= 0 && to <= count;
    if (!valid) {
        QStringList positions;
        for (const qsizetype index : from)
            positions.append(QString::number(index));
        print_(QStringLiteral("Cannot move track %1 to position %2 of %3")
                   .arg(positions.join(QStringLiteral(", ")))
                   .arg(to)
                   .arg(count));
        return;
    }
    pushUndoStep(captureCurrent({}));

    // The moved tracks keep their order among themselves and land together before `to`.
    QList<Track> tracks = current->tracks();
    QList<Track> moved;
    // Taken from the highest index down, so the lower indexes stay right; prepending restores the
    // ascending order.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
        moved.prepend(tracks.takeAt(*it));
    // Each moved track above the target shifts it up by one. For A B C D with indexes 0 and 2
    // moved to 3, two lie before it, so they go in at 1 and give B A C D.
    const qsizetype before =
        std::count_if(sorted.cbegin(), sorted.cend(), [to](qsizetype index) { return index < to; });
    const qsizetype at = to - before;
    for (qsizetype i = 0; i < moved.size(); ++i)
        tracks.insert(at + i, moved.at(i));
    // Dropped tracks join the category of the tracks around them: the one above, else the one
    // below. A video track has no category an audio track could take, so it is passed over.
    const qsizetype below = at + moved.size();
    // Also gives null outside the list, which covers a drop at the very top or bottom.
    const auto categoryGiver = [&tracks](qsizetype index) -> const Track* {
        if (index < 0 || index >= tracks.size() || tracks.at(index).mediaType() == MediaType::video)
            return nullptr;
        return &tracks.at(index);
    };
    const Track* neighbour = categoryGiver(at - 1);
    if (!neighbour)
        neighbour = categoryGiver(below);
    if (neighbour) {
        // Copied out first, because the neighbour points into the list that is written below.
        const Category category = neighbour->category();
        for (qsizetype i = at; i < below; ++i) {
            if (tracks.at(i).category() != category)
                tracks[i] = tracks.at(i).copyWith({.category = category});
        }
    }
    publish(current->copyWith({.tracks = std::move(tracks)}));
}

// Both checks come before the undo step, so a refused track leaves the history and the project
// alone.
void ProjectNotifier::addTrackInPosition(Track track, qsizetype index) {
    const Project* current = project();
    if (!current)
        return;
    // An index equal to the track count is allowed and appends the track.
    if (index < 0 || index > current->tracks().size()) {
        print_(QStringLiteral("Cannot add track \"%1\" at position %2 of %3")
                   .arg(track.name(), QString::number(index),
                        QString::number(current->tracks().size())));
        return;
    }
    // Tracks are looked up by id and the first match wins, so a second track with the same id
    // could not be reached.
    if (indexOfTrack(current->tracks(), track.id()) >= 0) {
        print_(QStringLiteral("Cannot add track \"%1\": its id is already in the project")
                   .arg(track.name()));
        return;
    }
    pushUndoStep(captureCurrent({}));
    // Kept for the message, since the track itself is moved into the list.
    const QString name = track.name();
    QList<Track> tracks = current->tracks();
    tracks.insert(index, std::move(track));
    publish(current->copyWith({.tracks = std::move(tracks)}));
    print_(QStringLiteral("Added track \"%1\" at position %2").arg(name, QString::number(index)));
}

void ProjectNotifier::updateTrackName(const TrackId& trackId, const QString& newName) {
    const Project* current = project();
    if (!current)
        return;
    pushUndoStep(captureCurrent({}));
    const qsizetype index = indexOfTrack(current->tracks(), trackId);
    if (index < 0)
        return;
    QList<Track> tracks = current->tracks();
    const QString proToolsName = tracks.at(index).proToolsName();
    // Only the displayed name changes; the Pro Tools name stays until the names are adopted or
    // reconciled.
    tracks[index] = tracks.at(index).copyWith({.name = newName});
    publish(current->copyWith({.tracks = std::move(tracks)}));
    print_(QStringLiteral("Renamed track \"%1\" -> \"%2\"").arg(proToolsName, newName));
}

// Ids without a track are ignored, and the whole batch is one undo step.
void ProjectNotifier::renameTracks(const QMap<TrackId, QString>& names) {
    const Project* current = project();
    if (!current || names.isEmpty())
        return;
    QList<Track> tracks = current->tracks();
    int renamed = 0;
    for (Track& track : tracks) {
        const auto it = names.constFind(track.id());
        if (it == names.cend())
            continue;
        // Outer spaces are cut before the comparison, so a name that differs only by them is no
        // change, and a blank one is ignored.
        const QString name = it.value().trimmed();
        if (name.isEmpty() || name == track.name())
            continue;
        track = track.copyWith({.name = name});
        ++renamed;
    }
    // Names that are all as they were are no edit: no undo step, nothing published.
    if (renamed == 0)
        return;
    pushUndoStep(captureCurrent({}));
    publish(current->copyWith({.tracks = std::move(tracks)}));
    print_(QStringLiteral("Batch-renamed %1 track(s)").arg(renamed));
}

void ProjectNotifier::deleteTracks(const QList<TrackId>& trackIds) {
    const Project* current = project();
    if (!current || trackIds.isEmpty())
        return;
    QList<Track> tracks = current->tracks();
    // Works on a copy, so when no id matches the project and its history stay untouched.
    const qsizetype removed =
        tracks.removeIf([&](const Track& track) { return trackIds.contains(track.id()); });
    if (removed == 0)
        return;
    pushUndoStep(captureCurrent({}));
    publish(current->copyWith({.tracks = std::move(tracks)}));
    QStringList ids;
    for (const TrackId& id : trackIds)
        ids.append(id.text());
    print_(
        QStringLiteral("Deleted %1 track(s): %2").arg(removed).arg(ids.join(QStringLiteral(", "))));
}

// True only when at least one track really changed category; tracks already in it are passed over.
bool ProjectNotifier::updateTracksCategory(const QList<TrackId>& trackIds, Category category) {
    const Project* current = project();
    if (!current || trackIds.isEmpty())
        return false;
    QList<Track> tracks = current->tracks();
    // Doubles as the record of changes: no lines means no undo step and nothing published.
    QStringList lines;
    for (Track& track : tracks) {
        if (!trackIds.contains(track.id()) || track.category() == category)
            continue;
        track = track.copyWith({.category = category});
        lines.append(QStringLiteral("Updated track \"%1\" category to %2")
                         .arg(track.name(), defaultDisplayName(category)));
    }
    if (lines.isEmpty())
        return false;
    pushUndoStep(captureCurrent({}));
    for (const QString& line : lines)
        print_(line);
    publish(current->copyWith({.tracks = std::move(tracks)}));
    return true;
}

void ProjectNotifier::updateTrackCategory(const TrackId& trackId, Category category) {
    updateTracksCategory({trackId}, category);
}

// Both values replace the old ones, so a missing scene or take clears that field.
void ProjectNotifier::updateClipMetadata(const ClipId& clipId, std::optional<QString> scene,
                                         std::optional<QString> take) {
    const Project* current = project();
    if (!current)
        return;
    const auto clip = current->getClip(clipId);
    if (!clip)
        return;
    ClipEditableFields next = clip->editableFields();
    next.scene = std::move(scene);
    next.take = std::move(take);
    // Only a real change earns an undo step, which has to be captured before the shared clip is
    // edited.
    if (next != clip->editableFields()) {
        pushUndoStep(captureCurrent({clip}));
        clip->setEditableFields(std::move(next));
    }
    // A fresh copy makes listeners redraw the clip.
    publish(current->copyWith());
}

// Without a project the log is still emptied, but nothing is published.
void ProjectNotifier::clearMovements() {
    clearMovementLog();
    adoptDisplayedNames();
}

// Drops just the replayed movements, from the live log and from the history, and renames the
// tracks in those that remain.
void ProjectNotifier::clearMovements(const QList<ClipMovement>& replayed) {
    // Track names are left out of the comparison, because reconciling may have rewritten them in
    // the log since.
    const auto same = [](const ClipMovement& a, const ClipMovement& b) {
        return a.clipId == b.clipId && a.sourceTrackId == b.sourceTrackId &&
               a.targetTrackId == b.targetTrackId && a.startSample == b.startSample &&
               a.timestamp == b.timestamp;
    };
    const auto dropReplayed = [&](QList<ClipMovement>& movements) {
        movements.removeIf([&](const ClipMovement& m) {
            return std::ranges::any_of(replayed, [&](const ClipMovement& r) { return same(m, r); });
        });
    };
    dropReplayed(movements_);
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (HistoryStep& step : *stack)
            dropReplayed(step.movements);
    }
    // The replay gave every track its displayed name; the movements left name them so too.
    QMap<QString, QString> renames;
    if (const Project* current = project())
        for (const Track& track : current->tracks())
            if (track.proToolsName() != track.name())
                renames.insert(track.proToolsName(), track.name());
    // Has to run before the names are adopted: it finds tracks and movements by their old Pro
    // Tools names, which adopting overwrites.
    reconcileTrackNames(renames);
    adoptDisplayedNames();
}

// Makes the displayed name of each track its Pro Tools name and publishes without an undo step.
void ProjectNotifier::adoptDisplayedNames() {
    const Project* current = project();
    if (!current)
        return;
    QList<Track> tracks = current->tracks();
    for (Track& track : tracks)
        track = track.copyWith({.proToolsName = track.name()});
    publish(current->copyWith({.tracks = std::move(tracks)}));
}

// Maps old Pro Tools names to new ones in the kept names, the logs and the tracks. An empty map
// does nothing and publishes nothing.
void ProjectNotifier::reconcileTrackNames(const QMap<QString, QString>& renames) {
    if (renames.isEmpty())
        return;
    // Each name is looked up once, so a swap works: with A to B and B to A, A becomes B and is not
    // turned back. Names not in the map stay.
    for (QString& name : originalTrackNames_)
        name = renames.value(name, name);

    auto renameMovements = [&](QList<ClipMovement>& movements) {
        for (ClipMovement& movement : movements) {
            movement.sourceTrackName =
                renames.value(movement.sourceTrackName, movement.sourceTrackName);
            movement.targetTrackName =
                renames.value(movement.targetTrackName, movement.targetTrackName);
        }
    };
    renameMovements(movements_);
    // Steps restore their movement log, which must name the tracks as Pro Tools now does.
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (HistoryStep& step : *stack)
            renameMovements(step.movements);
    }

    const Project* current = project();
    if (!current)
        return;
    QList<Track> tracks = current->tracks();
    for (Track& track : tracks) {
        // Matched by Pro Tools name, and a match sets both names, so a differing displayed name is
        // replaced.
        const auto it = renames.constFind(track.proToolsName());
        if (it != renames.cend())
            track = track.copyWith({.name = it.value(), .proToolsName = it.value()});
    }
    publish(current->copyWith({.tracks = std::move(tracks)}));
}

// Needs a project as well as a step, because the present state is captured for redo.
void ProjectNotifier::undo() {
    if (undoStack_.empty() || !project())
        return;
    HistoryStep step = std::move(undoStack_.back());
    undoStack_.pop_back();
    // Captures the present fields of the same clips before restore overwrites them. It pushes
    // straight onto the redo stack, as pushUndoStep would clear it.
    redoStack_.push_back(captureCurrent(clipsOf(step)));
    restore(std::move(step));
    print_(QStringLiteral("Undo performed. Undo stack: %1, Redo stack: %2")
               .arg(undoStack_.size())
               .arg(redoStack_.size()));
}

// The mirror of undo: the step moves from one stack to the other, so the two together do not grow.
void ProjectNotifier::redo() {
    if (redoStack_.empty() || !project())
        return;
    HistoryStep step = std::move(redoStack_.back());
    redoStack_.pop_back();
    // Not through pushUndoStep, which would throw away the redo steps still waiting.
    undoStack_.push_back(captureCurrent(clipsOf(step)));
    restore(std::move(step));
    print_(QStringLiteral("Redo performed. Undo stack: %1, Redo stack: %2")
               .arg(undoStack_.size())
               .arg(redoStack_.size()));
}

} // namespace mirelo
