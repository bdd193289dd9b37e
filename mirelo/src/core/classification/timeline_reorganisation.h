// Reorganising the classified timeline by category: clips whose category differs from their
// track's move to new tracks made for that category (pairs for stereo halves, one track per
// scene for speech), except where an editor would not want them torn apart; speech tracks
// get a display name after their scene; and, on request, source tracks are renamed after
// their category. All of it works in place on the typed session description.
#pragma once

#include "core/classification/timeline_support.h"
#include "core/support/print.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mirelo {

// The two tracks of a stereo pair, by their places in the track list: names are labels that
// two tracks may share.
struct StereoPairTracks {
    std::size_t l = 0;
    std::size_t r = 0;
};

// Which pair a track belongs to and on which side.
struct StereoPairSide {
    QString base; // the pair's key
    bool isLeft = false;
};

// The stereo pairs of a track list as the reorganising stages see them: pairs by key ("name:"
// and the lower-cased base name, or "id:" and a `stereo_pair_id`) in insertion order, and the
// side of every paired track by its place in the list. A track is in one pair at most, and
// two tracks of one name are no pair on that ground.
struct OrganizerStereoPairs {
    std::vector<std::pair<QString, StereoPairTracks>> pairs;
    QHash<std::size_t, StereoPairSide> sides;

    const StereoPairSide* sideOf(std::size_t track) const;
};

OrganizerStereoPairs organizerStereoPairs(const std::vector<DescribedTrack>& tracks);

// Whether the clip overlaps any clip of the list; clips that only touch do not. Every clip
// involved needs an integer start and duration.
bool checkCollision(const DescribedClip& clip, const std::vector<DescribedClip>& clips);

// A new track of the category, such as "SFX 2" for the ordinal 2, marked as created here.
DescribedTrack createNewTrack(const QString& category, std::int64_t trackNumber,
                              std::int64_t channelCount, std::int64_t ordinal);

// The scene of a clip from its recorder metadata (`SCENE`, else the zSCENE= line of the
// broadcast description), trimmed; none when it names none.
std::optional<QString> extractSceneName(const DescribedClip& clip);

// Every piece between runs of white space with its first character upper-cased and the rest
// lower-cased, joined by single spaces.
QString titleCase(const QString& text);

// A name the category renaming gives, such as "SFX", "MUSIC 4" or "SPEECH 2_L".
bool isCategoryTrackName(const QString& name);

// Moves the clips of foreign categories to new category tracks and names speech tracks after
// their scene.
void reorganizeTimeline(SessionDescription& session, const PrintFn& print = printToStdout);
// The same with the stereo pairs of the session's tracks as they are now, for a caller that
// has them already.
void reorganizeTimeline(SessionDescription& session, const OrganizerStereoPairs& stereo,
                        const PrintFn& print = printToStdout);

// Renames every source audio track after its category (SFX 3, MUSIC 1_L), keeping the old
// name as the Pro Tools name.
void renameOriginalTrackWithCategories(SessionDescription& session,
                                       const PrintFn& print = printToStdout);

} // namespace mirelo
