/*
 * Keeps a two-level tree of track and clip rows in line with a project that is replaced as a whole
 * on every edit. Project and settings changes both arrive at refresh(), which rebuilds the rows or
 * lets applyEdit() turn the old ones into the new: plan first, then tracks, then clips, then
 * values. A track's index carries a null internal pointer and a clip's index the address of its
 * TrackNode, so nodes are moved by pointer and keep their addresses. The row numbers stored in
 * them are renewed before each end...Rows() call.
 */
#include "ui/common/track_list_model.h"

#include "ui/common/notifier_bridge.h"
#include "ui/common/track_colors.h"

#include <QColor>
#include <QSet>

#include <algorithm>
#include <utility>

namespace mirelo {

// One clip row, owned by the clips list of its track. An edit hands over the unique_ptr instead of
// copying the node, so the raw pointers in Plan stay usable while the clip changes place or track.
struct TrackListModel::ClipNode {
    ClipId id;
    std::shared_ptr<const Clip> clip; // null when the project's clip map lacks the id
    Samples start = 0;
    std::optional<QString> tag; // the sub-category the colour was worked out from
    Color color;
    // The track whose list owns this node; moveClip() switches it together with the ownership.
    TrackNode* track = nullptr;
    // Moved to another track since its values were last told: category and colour follow it.
    bool changedTrack = false;
    // Must equal the node's position in track->clips, as moveClip() and placeClips() use it as an
    // index.
    int row = 0;
};

// One track row. Its address is the internal pointer in the indexes of its clips, so it has to
// stay put for as long as a view may hold such an index.
struct TrackListModel::TrackNode {
    TrackId id;
    QString name;
    Category category = Category::unknown;
    MediaType mediaType = MediaType::audio;
    Color color;
    // The clip list the children match; while the next project shares it, they still do.
    QList<PlacedClip> placed;
    std::vector<std::unique_ptr<ClipNode>> clips;
    int row = 0;
};

// What one edit changes, worked out before the first signal, keyed by id text.
struct TrackListModel::Plan {
    QSet<QString> nextTrackIds;
    // Per track of the next project: the shown row, or null for a track to insert.
    std::vector<TrackNode*> shown;
    // Per track of the next project: whether it is new to the rows.
    std::vector<bool> inserted;
    // Per track of the next project: whether its clip list differs from the shown one.
    std::vector<bool> clipsChanged;
    // The clips of the changed and inserted tracks: where each goes (null: into an inserted
    // track, which brings its own rows).
    QHash<QString, TrackNode*> clipDestination;
    // The shown clips of the changed tracks, and every clip row made during the edit.
    QHash<QString, ClipNode*> clipRows;
};

namespace {

// Which items of a sequence of distinct numbers form one longest increasing subsequence:
// the rows that keep their place while the others move around them.
std::vector<bool> longestIncreasingRun(const std::vector<int>& values) {
    // Patience method: each value replaces the first tail that is not smaller, or lengthens the
    // list. For {2, 0, 1} the tails hold index 0, then 1, then 1 and 2, so the result is {false,
    // true, true}: rows 0 and 1 stay and only row 2 has to move.
    std::vector<int> tails; // index into values of the smallest tail of each length
    std::vector<int> previous(values.size(), -1);
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        // The values behind the tails rise from left to right, which is what allows a binary
        // search here.
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), values[i],
                             [&](int index, int value) { return values[index] < value; });
        // Links the item to the end of the best run that is one shorter; -1 marks the start of a
        // run.
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> member(values.size(), false);
    // Walks the links back from the end of the longest run. Empty input starts at -1 and marks
    // nothing.
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[i])
        member[i] = true;
    return member;
}

QColor toQColor(Color color) {
    return QColor::fromRgba(color.argb);
}

} // namespace

// The bridges are children of the model and turn notifier changes into Qt signals. A project that
// is already there is built without reset signals, because no view can be attached during
// construction.
TrackListModel::TrackListModel(ProjectNotifier& project, Notifier<ImportSettings>& settings,
                               QObject* parent)
    : QAbstractItemModel(parent), project_(project), settings_(settings),
      projectBridge_(new NotifierBridge(project, this)),
      settingsBridge_(new NotifierBridge(settings, this)) {
    connect(projectBridge_, &NotifierBridge::changed, this, &TrackListModel::refresh);
    connect(settingsBridge_, &NotifierBridge::changed, this, &TrackListModel::refreshColors);
    if (const Project* shown = project_.project())
        buildRows(*shown);
}

TrackListModel::~TrackListModel() = default;

QModelIndex TrackListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0)
        return {};
    // An invalid parent means the top level, where the null pointer marks the index as a track.
    if (!parent.isValid()) {
        return row < static_cast<int>(tracks_.size()) ? createIndex(row, 0, nullptr)
                                                      : QModelIndex();
    }
    // Clips have no children.
    if (parent.internalPointer() || parent.column() != 0 ||
        parent.row() >= static_cast<int>(tracks_.size()))
        return {};
    // The clip index stores its track and not the clip itself, which lets parent() answer without
    // a search. The clip is found again through the row.
    TrackNode* track = tracks_[parent.row()].get();
    return row < static_cast<int>(track->clips.size()) ? createIndex(row, 0, track) : QModelIndex();
}

QModelIndex TrackListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || !child.internalPointer())
        return {};
    // Relies on TrackNode::row being current, which is why rows are renumbered before views are
    // told that a change is complete.
    return trackIndex(*static_cast<const TrackNode*>(child.internalPointer()));
}

int TrackListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(tracks_.size());
    // A non-null pointer means the parent is a clip, and clips are leaves.
    if (parent.internalPointer() || parent.column() != 0 ||
        parent.row() >= static_cast<int>(tracks_.size()))
        return 0;
    return static_cast<int>(tracks_[parent.row()]->clips.size());
}

int TrackListModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (!index.internalPointer()) {
        // Start and length exist for clips only; a track answers these roles with an invalid
        // QVariant through the default case.
        if (index.row() >= static_cast<int>(tracks_.size()))
            return {};
        const TrackNode& track = *tracks_[index.row()];
        switch (role) {
        case IdRole:
            return track.id.text();
        case Qt::DisplayRole:
        case NameRole:
            return track.name;
        case CategoryRole:
            return QVariant::fromValue(track.category);
        case ColorRole:
            return toQColor(track.color);
        default:
            return {};
        }
    }
    const auto& track = *static_cast<const TrackNode*>(index.internalPointer());
    if (index.row() >= static_cast<int>(track.clips.size()))
        return {};
    const ClipNode& clip = *track.clips[index.row()];
    switch (role) {
    case IdRole:
        return clip.id.text();
    case Qt::DisplayRole:
    case NameRole:
        // A placed clip whose id is not in the clip map still has a row, with an empty name and a
        // length of 0.
        return clip.clip ? clip.clip->clipName() : QString();
    case CategoryRole:
        return QVariant::fromValue(track.category);
    case ColorRole:
        return toQColor(clip.color);
    case StartRole:
        return static_cast<qint64>(clip.start);
    case LengthRole:
        return static_cast<qint64>(clip.clip ? clip.clip->durationSamples() : 0);
    default:
        return {};
    }
}

QHash<int, QByteArray> TrackListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(NameRole, "name");
    names.insert(CategoryRole, "category");
    names.insert(ColorRole, "color");
    names.insert(StartRole, "start");
    names.insert(LengthRole, "length");
    return names;
}

// Single entry for project and settings changes. It decides between no work, a reset and an edit
// in place.
void TrackListModel::refresh() {
    // A listener of ours may edit the project while we are telling views about the last
    // edit; that edit is applied once this one is complete.
    if (updating_) {
        pending_ = true;
        return;
    }
    updating_ = true;
    // Several nested changes collapse into one further pass, since that pass reads the value
    // current at that time.
    do {
        // Cleared before the project is read, so a change that arrives during this pass sets it
        // again and is not lost.
        pending_ = false;
        // A copy (cheap: its lists are shared), as a nested edit replaces the notifier's.
        const std::optional<Project> next = project_.value().data;
        // Matching by id needs a project on both sides and unique ids in the shown one. With no
        // project before or after, nothing is signalled.
        if (!next || !showing_ || !matchable_) {
            if (next || showing_)
                reset(next ? &*next : nullptr);
        } else {
            applyEdit(*next);
        }
    } while (pending_);
    updating_ = false;
}

void TrackListModel::refreshColors() {
    // Stays set if a refresh is already running; the pending pass then picks it up. With an
    // unchanged project the lists are still shared, so the edit finds no rows to move and goes on
    // to the colours.
    recolor_ = true;
    refresh();
}

// trackById_ holds raw pointers into tracks_, so both are emptied together, between the begin and
// end signals.
void TrackListModel::reset(const Project* project) {
    beginResetModel();
    tracks_.clear();
    trackById_.clear();
    shownClips_ = {};
    showing_ = false;
    if (project)
        buildRows(*project);
    endResetModel();
}

void TrackListModel::buildRows(const Project& project) {
    // Rows made here take their colours from the current settings, so an outstanding recolouring
    // is done with.
    recolor_ = false;
    matchable_ = true;
    QSet<QString> clipIds;
    clipIds.reserve(project.clips().size());
    tracks_.reserve(project.tracks().size());
    for (const Track& track : project.tracks()) {
        auto node = makeTrack(track, project.clips());
        node->row = static_cast<int>(tracks_.size());
        // With a repeated track id the map can name just one of the rows, so the next project must
        // not be matched through it.
        if (trackById_.contains(track.id().text()))
            matchable_ = false;
        trackById_.insert(track.id().text(), node.get());
        for (const auto& clip : node->clips) {
            // The set does not grow when the id is already in it. This covers clips repeated
            // within one track as well as across tracks.
            const qsizetype before = clipIds.size();
            clipIds.insert(clip->id.text());
            if (clipIds.size() == before)
                matchable_ = false;
        }
        tracks_.push_back(std::move(node));
    }
    shownClips_ = project.clips();
    showing_ = true;
}

// Builds a track with all its clips but does not add it to the model. The caller sets its row and
// enters it in tracks_ and trackById_.
std::unique_ptr<TrackListModel::TrackNode> TrackListModel::makeTrack(const Track& track,
                                                                     const ClipMap& clips) const {
    auto node = std::make_unique<TrackNode>();
    node->id = track.id();
    node->name = track.name();
    node->category = track.category();
    node->mediaType = track.mediaType();
    // Sharing the list, not just equal content, is what later lets applyEdit() skip this track
    // cheaply.
    node->placed = track.clips();
    node->clips.reserve(track.clips().size());
    std::vector<std::optional<QString>> tags;
    tags.reserve(track.clips().size());
    for (const PlacedClip& placed : track.clips()) {
        auto clip = makeClip(placed, clips, node.get());
        clip->row = static_cast<int>(node->clips.size());
        tags.push_back(clip->tag);
        node->clips.push_back(std::move(clip));
    }
    // Comes last because the palette works the track's colour out from the tags of all its clips.
    node->color = trackColor(node->mediaType, node->category, tags, settings_.value());
    return node;
}

std::unique_ptr<TrackListModel::ClipNode>
TrackListModel::makeClip(const PlacedClip& placed, const ClipMap& clips, TrackNode* track) const {
    auto node = std::make_unique<ClipNode>();
    node->id = placed.clipId;
    // Gives a null pointer for an id the map lacks; the tag then stays empty and the colour is
    // worked out without one.
    node->clip = clips.value(placed.clipId);
    node->start = placed.timelineStartSamples;
    if (node->clip)
        node->tag = node->clip->subcategory();
    node->color = clipColor(track->mediaType, track->category, node->tag, settings_.value());
    // The row is still 0 here. makeTrack() sets it, and placeClips() does so by renumbering after
    // the insertion.
    node->track = track;
    return node;
}

// Works in two halves: everything up to removeTracks() only reads and fills the plan, so a project
// that cannot be matched goes to reset() before any row signal has been sent. The second half
// changes the rows.
void TrackListModel::applyEdit(const Project& next) {
    Plan plan;
    const QList<Track>& nextTracks = next.tracks();
    plan.nextTrackIds.reserve(nextTracks.size());
    plan.shown.reserve(nextTracks.size());
    plan.inserted.reserve(nextTracks.size());
    plan.clipsChanged.reserve(nextTracks.size());
    bool anyShared = false;
    for (const Track& track : nextTracks) {
        const qsizetype before = plan.nextTrackIds.size();
        plan.nextTrackIds.insert(track.id().text());
        if (plan.nextTrackIds.size() == before)
            return reset(&next);
        TrackNode* node = trackById_.value(track.id().text(), nullptr);
        anyShared = anyShared || node;
        plan.shown.push_back(node);
        plan.inserted.push_back(!node);
        // Compares the list's storage, not its items. An equal list with its own storage counts as
        // changed, which costs a comparison of the rows but moves none of them.
        plan.clipsChanged.push_back(!node || !node->placed.isSharedWith(track.clips()));
    }
    // Nothing in common with what is shown: another session, not an edit of this one.
    if (!anyShared && !nextTracks.isEmpty() && !tracks_.empty())
        return reset(&next);

    for (qsizetype i = 0; i < nextTracks.size(); ++i) {
        if (!plan.clipsChanged[i])
            continue;
        // A clip placed twice within the changed tracks has no single destination, so the rows are
        // rebuilt.
        for (const PlacedClip& placed : nextTracks[i].clips()) {
            if (plan.clipDestination.contains(placed.clipId.text()))
                return reset(&next);
            plan.clipDestination.insert(placed.clipId.text(), plan.shown[i]);
        }
        if (TrackNode* node = plan.shown[i]) {
            // Only tracks that live on are entered. The clips of a removed track are destroyed
            // with it, so no pointer to them may be in the plan; such a clip gets a new row if it
            // was moved elsewhere.
            for (const auto& clip : node->clips)
                plan.clipRows.insert(clip->id.text(), clip.get());
        }
    }

    // Removal comes first, so tracks are placed among surviving rows only. Clips that have to go
    // then leave every track before any track is arranged, while clips bound for another shown
    // track wait in their old one until placeClips() fetches them.
    removeTracks(plan);
    placeTracks(next, plan);
    removeClips(plan);
    for (std::size_t i = 0; i < plan.shown.size(); ++i) {
        // Inserted tracks came with their clips.
        if (plan.clipsChanged[i] && !plan.inserted[i])
            placeClips(*plan.shown[i], nextTracks[static_cast<qsizetype>(i)], next.clips(), plan);
    }
    // Only a project that places a clip twice can leave rows that do not match it.
    if (!rowsMatch(next, plan))
        return reset(&next);
    // The flag is taken before the signals go out, so a settings change made by a listener sets it
    // anew for the next pass.
    updateValues(next, std::exchange(recolor_, false));
}

// Has to hold before updateValues() runs, because that method pairs rows with the next project's
// tracks and clips by position alone.
bool TrackListModel::rowsMatch(const Project& next, const Plan& plan) const {
    const QList<Track>& nextTracks = next.tracks();
    if (tracks_.size() != static_cast<std::size_t>(nextTracks.size()))
        return false;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const TrackNode& track = *tracks_[i];
        const QList<PlacedClip>& placed = nextTracks[static_cast<qsizetype>(i)].clips();
        if (track.id != nextTracks[static_cast<qsizetype>(i)].id() ||
            track.clips.size() != static_cast<std::size_t>(placed.size()))
            return false;
        // For a list that is still shared, the length is all that is checked.
        if (!plan.clipsChanged[i])
            continue;
        for (std::size_t row = 0; row < track.clips.size(); ++row) {
            if (track.clips[row]->id != placed[static_cast<qsizetype>(row)].clipId)
                return false;
        }
    }
    return true;
}

void TrackListModel::removeTracks(const Plan& plan) {
    // Goes from the bottom up so that rows still to be visited keep their numbers, and joins
    // neighbours into one signal. If rows 1, 2 and 4 of five go, views hear of 4 to 4 and then of
    // 1 to 2.
    for (int last = static_cast<int>(tracks_.size()) - 1; last >= 0; --last) {
        if (plan.nextTrackIds.contains(tracks_[last]->id.text()))
            continue;
        int first = last;
        while (first > 0 && !plan.nextTrackIds.contains(tracks_[first - 1]->id.text()))
            --first;
        beginRemoveRows({}, first, last);
        // The nodes live until the views have been told: their indexes point at them.
        std::vector<std::unique_ptr<TrackNode>> removed(
            std::make_move_iterator(tracks_.begin() + first),
            std::make_move_iterator(tracks_.begin() + last + 1));
        tracks_.erase(tracks_.begin() + first, tracks_.begin() + last + 1);
        for (const auto& node : removed)
            trackById_.remove(node->id.text());
        // Done before endRemoveRows(), as views may call parent() from that signal and it answers
        // with TrackNode::row.
        renumberTracks(first);
        endRemoveRows();
        last = first;
    }
}

// Tracks that keep their order stay; every other track is moved (or inserted) right after
// the track that precedes it in the next project, in that project's order. A track placed
// after its predecessor stays next to it, so the result is the next project's order with
// as few moves as the kept order allows.
void TrackListModel::placeTracks(const Project& next, Plan& plan) {
    // Rows of the surviving tracks in the next project's order. If A, C, D are shown and D, A, C
    // comes next, this is {2, 0, 1}: A and C stay, and D alone moves to row 0.
    std::vector<int> shownRows;
    for (TrackNode* node : plan.shown) {
        if (node)
            shownRows.push_back(node->row);
    }
    const std::vector<bool> stays = longestIncreasingRun(shownRows);
    // Counts shown tracks only, as stays has no entry for an inserted one.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < plan.shown.size(); ++i) {
        // Read afresh in each round, because earlier moves and insertions shift the predecessor's
        // row.
        const int destination = i == 0 ? 0 : plan.shown[i - 1]->row + 1;
        if (TrackNode* node = plan.shown[i]) {
            if (!stays[kept++])
                moveTrack(node->row, destination);
            continue;
        }
        auto node = makeTrack(next.tracks()[static_cast<qsizetype>(i)], next.clips());
        // Fills the gap so that the next track can be placed after this one. From here on
        // plan.inserted is what tells new tracks apart.
        plan.shown[i] = node.get();
        beginInsertRows({}, destination, destination);
        trackById_.insert(node->id.text(), node.get());
        tracks_.insert(tracks_.begin() + destination, std::move(node));
        renumberTracks(destination);
        endInsertRows();
    }
}

void TrackListModel::removeClips(Plan& plan) {
    for (std::size_t i = 0; i < plan.shown.size(); ++i) {
        if (!plan.clipsChanged[i] || plan.inserted[i])
            continue;
        TrackNode& track = *plan.shown[i];
        // A clip stays while it belongs to a shown track; into an inserted track, it has
        // its row there already.
        auto leaves = [&](const ClipNode& clip) {
            // A missing entry and a null one both read as null: the clip is gone from the changed
            // tracks, or it went into an inserted track.
            return plan.clipDestination.value(clip.id.text(), nullptr) == nullptr;
        };
        for (int last = static_cast<int>(track.clips.size()) - 1; last >= 0; --last) {
            if (!leaves(*track.clips[last]))
                continue;
            int first = last;
            while (first > 0 && leaves(*track.clips[first - 1]))
                --first;
            beginRemoveRows(trackIndex(track), first, last);
            std::vector<std::unique_ptr<ClipNode>> removed(
                std::make_move_iterator(track.clips.begin() + first),
                std::make_move_iterator(track.clips.begin() + last + 1));
            track.clips.erase(track.clips.begin() + first, track.clips.begin() + last + 1);
            // The nodes are destroyed at the end of this block, and placeClips() must not find
            // them in the plan afterwards.
            for (const auto& clip : removed)
                plan.clipRows.remove(clip->id.text());
            renumberClips(track, first);
            endRemoveRows();
            last = first;
        }
    }
}

// The same placing as for tracks, within one track; a clip that comes from another track
// is moved across, so its selection follows it.
void TrackListModel::placeClips(TrackNode& track, const Track& next, const ClipMap& clips,
                                Plan& plan) {
    // Clips that still wait here for a later track are left out. They may sit between the others
    // for now, but the order is right once they have been fetched.
    std::vector<int> rowsHere;
    for (const PlacedClip& placed : next.clips()) {
        const ClipNode* clip = plan.clipRows.value(placed.clipId.text(), nullptr);
        if (clip && clip->track == &track)
            rowsHere.push_back(clip->row);
    }
    const std::vector<bool> stays = longestIncreasingRun(rowsHere);
    // Advances only for clips already in this track, since the || below skips it for clips from
    // elsewhere. That keeps it in step with rowsHere.
    std::size_t here = 0;
    const ClipNode* previous = nullptr;
    for (const PlacedClip& placed : next.clips()) {
        // Each clip goes directly behind the one handled before it, and the first goes to row 0.
        const int destination = previous ? previous->row + 1 : 0;
        ClipNode* clip = plan.clipRows.value(placed.clipId.text(), nullptr);
        if (!clip) {
            auto made = makeClip(placed, clips, &track);
            clip = made.get();
            plan.clipRows.insert(placed.clipId.text(), clip);
            beginInsertRows(trackIndex(track), destination, destination);
            track.clips.insert(track.clips.begin() + destination, std::move(made));
            renumberClips(track, destination);
            endInsertRows();
        } else if (clip->track != &track || !stays[here++]) {
            moveClip(*clip, track, destination);
        }
        previous = clip;
    }
}

void TrackListModel::moveTrack(int from, int destination) {
    // Qt counts the destination before the row is taken out and refuses a move that changes
    // nothing, such as row 1 to destination 2. In that case the rows are left alone.
    if (from == destination || !beginMoveRows({}, from, from, {}, destination))
        return;
    auto node = std::move(tracks_[from]);
    tracks_.erase(tracks_.begin() + from);
    // Taking the node out shifts the rows below it up by one: from 1 to destination 4 means
    // inserting at 3, while from 3 to destination 1 inserts at 1.
    const int to = from < destination ? destination - 1 : destination;
    tracks_.insert(tracks_.begin() + to, std::move(node));
    renumberTracks(std::min(from, to));
    endMoveRows();
}

void TrackListModel::moveClip(ClipNode& clip, TrackNode& to, int destination) {
    TrackNode& from = *clip.track;
    const int row = clip.row;
    if (&from == &to && row == destination)
        return;
    if (!beginMoveRows(trackIndex(from), row, row, trackIndex(to), destination))
        return;
    auto node = std::move(from.clips[row]);
    from.clips.erase(from.clips.begin() + row);
    // The shift applies within one track only; in another track nothing was taken out above the
    // destination.
    const int at = &from == &to && row < destination ? destination - 1 : destination;
    to.clips.insert(to.clips.begin() + at, std::move(node));
    clip.track = &to;
    // Once set, it stays set until updateValues() has told the category and checked the colour.
    clip.changedTrack = clip.changedTrack || &from != &to;
    // Within one track the numbers change from the upper of the two places on. Across tracks, the
    // old one closes a gap at row and the new one opens a place at at.
    renumberClips(from, &from == &to ? std::min(row, at) : row);
    if (&from != &to)
        renumberClips(to, at);
    endMoveRows();
}

void TrackListModel::renumberTracks(int from) {
    for (int row = from; row < static_cast<int>(tracks_.size()); ++row)
        tracks_[row]->row = row;
}

void TrackListModel::renumberClips(TrackNode& track, int from) {
    for (int row = from; row < static_cast<int>(track.clips.size()); ++row)
        track.clips[row]->row = row;
}

QModelIndex TrackListModel::trackIndex(const TrackNode& track) const {
    return createIndex(track.row, 0, nullptr);
}

// Needs rows that already match next one to one. New values are stored before the signal that
// tells them, so a view that reads back from it gets the new ones.
void TrackListModel::updateValues(const Project& next, bool recolor) {
    const ImportSettings& settings = settings_.value();
    // While the map is shared, the ids lead to the same objects, so lookups are needed only for
    // tracks whose clip list changed.
    const bool newClipMap = !next.clips().isSharedWith(shownClips_);
    shownClips_ = next.clips();
    const QList<Track>& nextTracks = next.tracks();
    for (qsizetype i = 0; i < nextTracks.size(); ++i) {
        const Track& source = nextTracks[i];
        TrackNode& track = *tracks_[static_cast<std::size_t>(i)];
        const QModelIndex parent = trackIndex(track);
        QList<int> trackRoles;
        if (track.name != source.name()) {
            track.name = source.name();
            trackRoles << Qt::DisplayRole << NameRole;
        }
        const bool categoryChanged = track.category != source.category();
        if (categoryChanged) {
            track.category = source.category();
            trackRoles << CategoryRole;
        }
        // Must be asked before the next line takes over the list. An inserted track took it in
        // makeTrack() and so counts as unchanged here.
        const bool clipsChanged = !track.placed.isSharedWith(source.clips());
        track.placed = source.clips();

        // Changed clips are told in runs of neighbouring rows.
        bool tagsChanged = false;
        int runStart = -1;
        QList<int> runRoles;
        // end is the first row after the run: with rows 2 and 3 changed and 4 not, flush(4) tells
        // 2 to 3. The roles are the union over the run, so a row may be told a role that changed
        // only in its neighbour.
        auto flush = [&](int end) {
            if (runStart >= 0)
                Q_EMIT dataChanged(index(runStart, 0, parent), index(end - 1, 0, parent), runRoles);
            runStart = -1;
            runRoles.clear();
        };
        const QList<PlacedClip>& placedClips = source.clips();
        const std::optional<QString> noTag;
        for (int row = 0; row < static_cast<int>(placedClips.size()); ++row) {
            const PlacedClip& placed = placedClips[row];
            ClipNode& clip = *track.clips[static_cast<std::size_t>(row)];
            QList<int> roles;
            if (newClipMap || clipsChanged) {
                auto object = next.clips().value(placed.clipId);
                // Compares the objects' addresses. A different object counts as a changed name and
                // length without comparing the two.
                if (object != clip.clip) {
                    clip.clip = std::move(object);
                    roles << Qt::DisplayRole << NameRole << LengthRole;
                }
            }
            if (clip.start != placed.timelineStartSamples) {
                clip.start = placed.timelineStartSamples;
                roles << StartRole;
            }
            // Reads and clears the mark in one step, so a move is told once.
            const bool changedTrack = std::exchange(clip.changedTrack, false);
            if (categoryChanged || changedTrack)
                roles << CategoryRole;
            // Sub-categories change on the shared clip objects, so they are read each time.
            const std::optional<QString>& tag = clip.clip ? clip.clip->subcategory() : noTag;
            const bool tagChanged = tag != clip.tag;
            if (tagChanged) {
                clip.tag = tag;
                tagsChanged = true;
            }
            // These are the inputs of clipColor() that can differ from last time; the role is
            // added only if the colour really comes out different.
            if (recolor || categoryChanged || changedTrack || tagChanged) {
                const Color color = clipColor(track.mediaType, track.category, clip.tag, settings);
                if (color != clip.color) {
                    clip.color = color;
                    roles << ColorRole;
                }
            }
            if (roles.isEmpty()) {
                flush(row);
                continue;
            }
            if (runStart < 0)
                runStart = row;
            for (int role : roles) {
                if (!runRoles.contains(role))
                    runRoles << role;
            }
        }
        flush(static_cast<int>(placedClips.size()));

        // A changed clip list counts even when no tag did, because the track's colour depends on
        // which clips it holds and in which order.
        if (recolor || categoryChanged || tagsChanged || clipsChanged) {
            std::vector<std::optional<QString>> tags;
            tags.reserve(track.clips.size());
            for (const auto& clip : track.clips)
                tags.push_back(clip->tag);
            const Color color = trackColor(track.mediaType, track.category, tags, settings);
            if (color != track.color) {
                track.color = color;
                trackRoles << ColorRole;
            }
        }
        if (!trackRoles.isEmpty())
            Q_EMIT dataChanged(parent, parent, trackRoles);
    }
}

} // namespace mirelo
