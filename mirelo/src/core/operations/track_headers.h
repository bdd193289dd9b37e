// The rules behind the track headers of the timeline and their menu: which tracks a menu action
// reaches, how its entries count them, what the channel indicator says, how a long name is cut,
// the strip colour, where a new track goes and how a folded stereo row is renamed.
#pragma once

#include "core/model/categories_settings.h"
#include "core/model/color.h"
#include "core/model/import_settings.h"
#include "core/model/track.h"
#include "core/operations/project_utils.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirelo {

// The number of distinct stereo groups among the selected ids: a left/right pair of a stereo
// category counts once, whether one or both of its tracks are selected.
int headerMenuRowCount(const QList<TrackId>& selected, const CategorySet& stereoCategories,
                       const QList<Track>& tracks);

// The tracks a menu action of the header of `trackId` reaches: the selection when it holds two
// or more ids and includes the track, else the track alone, each with its stereo partner, in
// that order and without repeats.
QList<TrackId> headerMenuTargets(const TrackId& trackId, const QList<TrackId>& selected,
                                 const CategorySet& stereoCategories, const QList<Track>& tracks);

// The count the menu's entries show: 1 unless the selection holds two or more ids and includes
// the track, then the selection's row count.
int headerMenuCount(const TrackId& trackId, const QList<TrackId>& selected,
                    const CategorySet& stereoCategories, const QList<Track>& tracks);
QString renameEntryText(int count);
QString deleteEntryText(int count);

// What the channel indicator shows: a badge for more than two channels, else one or two rings;
// its label is also its tooltip.
struct ChannelIndicatorLook {
    bool badge = false;
    bool stereo = false;
    QString label;

    friend bool operator==(const ChannelIndicatorLook&, const ChannelIndicatorLook&) = default;
};
ChannelIndicatorLook channelIndicatorLook(int channelCount, const std::optional<QString>& channel,
                                          bool monoToStereo);

// The header's name: its first 11 characters and "..." when longer. A cut name has the whole
// name as its tooltip; a whole one has none.
inline constexpr int headerNameLimit = 11;
QString headerNameText(const QString& styledName);
std::optional<QString> headerNameTooltip(const QString& shownName, const QString& trackName);

// The header's strip: green for video; for audio by the colour style: blue, the common colour
// of the clips' buckets (else the category's), or black.
inline constexpr std::uint32_t videoStripColor = 0xFF2E7D32;
inline constexpr std::uint32_t defaultStyleStripColor = 0xFF2196F3;
Color headerStripColor(ColorStyle style, MediaType mediaType, const CategorySettings& categories,
                       Category category, const std::vector<std::optional<QString>>& clipTags);

// Where a new track goes: right under the first selected track, else at the end.
qsizetype addTrackPosition(const QList<Track>& tracks, const std::optional<TrackId>& selected);

// The batch dialog's start number: the trimmed text as an integer, 1 when it does not read.
std::int64_t batchStartNumber(const QString& text);

// The renames of a header row named `newName` (trimmed): a folded stereo row renames both of
// its tracks, each keeping its side suffix ("Dialog_L" and "Dialog_R" become "Dx_L" and
// "Dx_R"); any other row renames its own track. Tracks whose name would not change are left
// out, so an unchanged or empty name gives nothing to do.
QMap<TrackId, QString> headerRowRenames(const TrackId& rowTrackId, const QString& newName,
                                        const QList<Track>& tracks,
                                        const CategorySet& stereoCategories);

// The batch form of the same: each row's new name spread over its folded tracks.
QMap<TrackId, QString> headerRowsRenames(const QMap<TrackId, QString>& rowNames,
                                         const QList<Track>& tracks,
                                         const CategorySet& stereoCategories);

// The rows a batch rename of the selection covers: the shown rows (a folded stereo pair is one)
// that hold a selected audio track, in project order.
QList<Track> batchRenameRows(const QList<TrackId>& selected, const QList<Track>& tracks,
                             const CategorySet& stereoCategories);
// The names the batch must not take: those of every track that no row of it stands for.
QSet<QString> batchTakenNames(const QList<Track>& rows, const QList<Track>& tracks,
                              const CategorySet& stereoCategories);

// The tracks a category change reaches: the targets that are audio tracks, in project order.
QList<TrackId> categoryChangeIds(const QList<TrackId>& targets, const QList<Track>& tracks);

} // namespace mirelo
