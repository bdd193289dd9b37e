#pragma once

#include "core/model/categories.h"
#include "core/model/clip.h"
#include "core/model/placed_clip.h"
#include "core/model/track.h"

#include <QList>
#include <QStringList>

#include <set>

namespace mirelo {

// Queries over the model, kept outside Project so that it stays a plain value.

using CategorySet = std::set<Category>;

// Production fields a speech clip lacks ("scene", "take"); empty for other categories.
QStringList missingMetadataFields(const Clip& clip, Category trackCategory);

// The rows to show when mono pairs of the given categories are displayed as one stereo row.
QList<Track> stereoDisplayTracks(const QList<Track>& tracks, const CategorySet& categories);

// The track's id followed by its stereo partner's id, or the id alone.
QList<TrackId> stereoGroupIds(const TrackId& trackId, const QList<Track>& tracks,
                              const CategorySet& categories);

// A pair of mono tracks to be combined into one stereo track in Pro Tools.
struct ProjectStereoPair {
    QString base; // the left track's name without its side suffix
    Category category;
    QString left; // Pro Tools names of the two tracks
    QString right;
};

// The stereo pairs of the project's tracks (video tracks aside): the tracks that classification
// paired, then the tracks whose names pair ("Amb L" + "Amb R").
QList<ProjectStereoPair> stereoPairsFromTracks(const QList<Track>& tracks);

// Index of the last clip starting at or before the position in a list in ascending start
// order; -1 when there is none.
qsizetype lastClipIndexStartingAtOrBefore(const QList<PlacedClip>& clips, Samples position);

} // namespace mirelo
