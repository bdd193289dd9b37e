/*
 * Answers what the timeline's track headers and their menu need to know, from the tracks,
 * selection and settings passed in; it keeps no state and returns renames instead of applying
 * them. Ids are widened through stereoGroupIds, so that a folded pair is counted, reached and
 * renamed as one row. For a batch rename, batchRenameRows gives the rows, batchTakenNames the
 * names to avoid, and headerRowsRenames turns the chosen row names into names per track.
 */
#include "core/operations/track_headers.h"

#include "core/operations/stereo_side.h"

#include <QSet>

#include <algorithm>

namespace mirelo {
namespace {

// The pointer leads into `tracks` and holds only while that list is alive and unchanged; it is
// null for an unknown id.
const Track* findTrack(const QList<Track>& tracks, const TrackId& id) {
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const Track& track) { return track.id() == id; });
    return found == tracks.end() ? nullptr : &*found;
}

bool actsOnSelection(const TrackId& trackId, const QList<TrackId>& selected) {
    return selected.size() >= 2 && selected.contains(trackId);
}

// The name's side suffix as written ("_L", " Right"), or none.
std::optional<QString> sideSuffix(const QString& name) {
    const auto side = stereoSideOfName(name);
    if (!side)
        return std::nullopt;
    const QString trimmed = trimmedRight(name);
    // The side's base is the front part of the name, so its length is where the suffix starts:
    // with base "Dialog", "Dialog_L" is cut at 6 and leaves "_L". Blanks after the suffix are
    // dropped first and do not end up in a new name.
    return trimmed.mid(side->base.size());
}

} // namespace

int headerMenuRowCount(const QList<TrackId>& selected, const CategorySet& stereoCategories,
                       const QList<Track>& tracks) {
    QSet<QString> groups;
    for (const TrackId& id : selected) {
        QStringList members;
        for (const TrackId& member : stereoGroupIds(id, tracks, stereoCategories))
            members.append(member.text());
        // Sorting gives both halves of a pair the same key: "a" and "b" each yield "a|b", which
        // the set holds once.
        members.sort();
        groups.insert(members.join(u'|'));
    }
    return int(groups.size());
}

QList<TrackId> headerMenuTargets(const TrackId& trackId, const QList<TrackId>& selected,
                                 const CategorySet& stereoCategories, const QList<Track>& tracks) {
    // A track outside the selection acts alone, and the selection is left out of it.
    const QList<TrackId> base = actsOnSelection(trackId, selected) ? selected : QList{trackId};
    QList<TrackId> targets;
    for (const TrackId& id : base)
        for (const TrackId& member : stereoGroupIds(id, tracks, stereoCategories))
            if (!targets.contains(member))
                targets.append(member);
    return targets;
}

int headerMenuCount(const TrackId& trackId, const QList<TrackId>& selected,
                    const CategorySet& stereoCategories, const QList<Track>& tracks) {
    return actsOnSelection(trackId, selected)
               ? headerMenuRowCount(selected, stereoCategories, tracks)
               : 1;
}

QString renameEntryText(int count) {
    return count < 2 ? QStringLiteral("Rename")
                     : QStringLiteral("Rename %1 Tracks\u2026").arg(count);
}

QString deleteEntryText(int count) {
    return count < 2 ? QStringLiteral("Delete") : QStringLiteral("Delete %1 Tracks").arg(count);
}

ChannelIndicatorLook channelIndicatorLook(int channelCount, const std::optional<QString>& channel,
                                          bool monoToStereo) {
    if (channelCount > 2) {
        // Six and eight channels have names of their own; another count is spelled out, so 4 reads
        // "4 ch".
        const QString label = channelCount == 6   ? QStringLiteral("5.1")
                              : channelCount == 8 ? QStringLiteral("7.1")
                                                  : QStringLiteral("%1 ch").arg(channelCount);
        return {.badge = true, .stereo = false, .label = label};
    }
    const bool pairMember =
        channel && (*channel == QLatin1String("left") || *channel == QLatin1String("right") ||
                    *channel == QLatin1String("stereo"));
    // Two channels are stereo whatever the other arguments say. A track with fewer needs both a
    // pair channel and `monoToStereo`; with the channel alone it stays mono, and the label says
    // that the pair is not united.
    const bool stereo = channelCount == 2 || (pairMember && monoToStereo);
    if (stereo)
        return {.stereo = true,
                .label = channelCount == 2 ? QStringLiteral("Stereo")
                                           : QStringLiteral("Stereo \u00B7 united L/R pair")};
    return {.label = pairMember ? QStringLiteral("Mono \u00B7 L/R pair not united")
                                : QStringLiteral("Mono")};
}

QString headerNameText(const QString& styledName) {
    if (styledName.size() <= headerNameLimit)
        return styledName;
    // The dots come on top of the limit, so a cut name is 14 characters long.
    return styledName.left(headerNameLimit) + QStringLiteral("...");
}

std::optional<QString> headerNameTooltip(const QString& shownName, const QString& trackName) {
    // Whenever the shown name is cut, so that no cut name is unreadable.
    if (shownName.size() <= headerNameLimit)
        return std::nullopt;
    return trackName;
}

Color headerStripColor(ColorStyle style, MediaType mediaType, const CategorySettings& categories,
                       Category category, const std::vector<std::optional<QString>>& clipTags) {
    // Tested before the style, so that a video strip looks the same in each of them.
    if (mediaType == MediaType::video)
        return {videoStripColor};
    switch (style) {
    case ColorStyle::defaultColoryStyle:
        return {defaultStyleStripColor};
    case ColorStyle::colorPalette:
        return categories.colorOfTrackClips(category, clipTags);
    case ColorStyle::none:
        return {0xFF000000};
    }
    // Reached only by a style value outside the cases above.
    return {0xFF000000};
}

qsizetype addTrackPosition(const QList<Track>& tracks, const std::optional<TrackId>& selected) {
    if (selected)
        for (qsizetype i = 0; i < tracks.size(); ++i)
            if (tracks[i].id() == *selected)
                return i + 1;
    // Also the answer when the selected id is not in the list.
    return tracks.size();
}

std::int64_t batchStartNumber(const QString& text) {
    bool read = false;
    // Text such as "12a", an empty field or a number too large for 64 bits does not read and gives
    // 1; "-3" reads and is kept.
    const qlonglong value = text.trimmed().toLongLong(&read);
    return read ? value : 1;
}

QMap<TrackId, QString> headerRowRenames(const TrackId& rowTrackId, const QString& newName,
                                        const QList<Track>& tracks,
                                        const CategorySet& stereoCategories) {
    QMap<TrackId, QString> renames;
    const QString name = newName.trimmed();
    if (name.isEmpty())
        return renames;
    const QList<TrackId> group = stereoGroupIds(rowTrackId, tracks, stereoCategories);
    // A pair folded by its names: each half keeps its own suffix. A pair joined otherwise has
    // one name to give, to the track of the row.
    bool bothSided = group.size() == 2;
    for (const TrackId& id : group) {
        const Track* track = findTrack(tracks, id);
        // One missing track or one name without a suffix turns this off for the whole group. When
        // it holds, each half is known to have a suffix, which the dereference in the next loop
        // relies on.
        bothSided = bothSided && track && sideSuffix(track->name());
    }
    for (const TrackId& id : bothSided ? group : QList{rowTrackId}) {
        const Track* track = findTrack(tracks, id);
        if (!track)
            continue;
        const QString next = bothSided ? name + *sideSuffix(track->name()) : name;
        // Compared with the full new name, suffix included, so one half may be renamed while the
        // other is left out.
        if (next != track->name())
            renames.insert(id, next);
    }
    return renames;
}

QMap<TrackId, QString> headerRowsRenames(const QMap<TrackId, QString>& rowNames,
                                         const QList<Track>& tracks,
                                         const CategorySet& stereoCategories) {
    QMap<TrackId, QString> renames;
    for (auto it = rowNames.cbegin(); it != rowNames.cend(); ++it)
        renames.insert(headerRowRenames(it.key(), it.value(), tracks, stereoCategories));
    return renames;
}

QList<Track> batchRenameRows(const QList<TrackId>& selected, const QList<Track>& tracks,
                             const CategorySet& stereoCategories) {
    QList<Track> rows;
    for (const Track& row : stereoDisplayTracks(tracks, stereoCategories)) {
        if (row.mediaType() == MediaType::video)
            continue;
        const QList<TrackId> members = stereoGroupIds(row.id(), tracks, stereoCategories);
        // The selection may hold only the half that has no row, so the whole group is checked and
        // not just the row's own id.
        if (std::any_of(members.begin(), members.end(),
                        [&](const TrackId& id) { return selected.contains(id); }))
            rows.append(row);
    }
    return rows;
}

QSet<QString> batchTakenNames(const QList<Track>& rows, const QList<Track>& tracks,
                              const CategorySet& stereoCategories) {
    QList<TrackId> inBatch;
    // Both halves of a row leave the taken names, as the batch is about to replace them; a batch
    // may therefore reuse its own old names.
    for (const Track& row : rows)
        inBatch.append(stereoGroupIds(row.id(), tracks, stereoCategories));
    QSet<QString> taken;
    for (const Track& track : tracks)
        if (!inBatch.contains(track.id()))
            taken.insert(track.name());
    return taken;
}

QList<TrackId> categoryChangeIds(const QList<TrackId>& targets, const QList<Track>& tracks) {
    QList<TrackId> ids;
    // Walking the tracks instead of the targets gives project order and drops repeated or unknown
    // ids.
    for (const Track& track : tracks)
        if (track.mediaType() != MediaType::video && targets.contains(track.id()))
            ids.append(track.id());
    return ids;
}

} // namespace mirelo
