#pragma once

#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/model/media_type.h"
#include "core/model/track.h"
#include "core/support/id.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirelo {

// Where one source track of an AAF went in the merged project.
struct MultiAafTrackPlacement {
    QString sourceTrackName; // Pro Tools name in its source project
    QString mergedTrackName; // Pro Tools name of the merged track

    friend bool operator==(const MultiAafTrackPlacement&, const MultiAafTrackPlacement&) = default;
};

// One analysed AAF of a merged project.
struct MultiAafManifestEntry {
    QString aafPath;
    QString name;
    Samples startSample = 0; // snapped to a whole frame, at the target rate, absolute
    int sampleRate = 48000;  // the AAF's own
    double fps = 25.0;       // the AAF's own
    QString timecodeStart;
    // Audio track names in extraction order; a track's raw index is its position here.
    QStringList rawTrackNames;
    // Pro Tools name of a parsed audio track -> its raw index.
    QMap<QString, int> rawIndexByTrack;
    QList<MultiAafTrackPlacement> placements;
    // Merged clip id -> Pro Tools name of the track holding it in the AAF as imported.
    QMap<ClipId, QString> trackOfClip;

    friend bool operator==(const MultiAafManifestEntry&, const MultiAafManifestEntry&) = default;
};

// The clip's entry and its track in that entry's AAF.
struct ClipOrigin {
    int entryIndex = 0;
    QString sourceTrackName;

    friend bool operator==(const ClipOrigin&, const ClipOrigin&) = default;
};

// What a multi-AAF import needs to bring each AAF in as it is and then move every clip to
// the merged track the merged project shows it on. Made once per analysis, never changed.
struct MultiAafManifest {
    // One per analysed AAF in arrangement order; AAFs that failed are absent, so an entry
    // index is a position in this list.
    QList<MultiAafManifestEntry> entries;
    int sampleRate = 48000;   // target rate of the merged project
    double fps = 25.0;        // target frame rate of the merged project
    Samples originSample = 0; // the earliest entry start: position 0 of the merged project
    MultiAafImportMode importMode = MultiAafImportMode::preserved;

    // The first entry whose clips hold the merged clip, with the clip's source track.
    std::optional<ClipOrigin> originOf(const ClipId& clipId) const;
    std::optional<int> entryOf(const ClipId& clipId) const;
    // The entry of the first of the track's clips that has one. Keeps the tracks of one AAF
    // together when a preserved project is sorted.
    std::optional<int> entryOfTrack(const Track& track) const;

    friend bool operator==(const MultiAafManifest&, const MultiAafManifest&) = default;
};

} // namespace mirelo
