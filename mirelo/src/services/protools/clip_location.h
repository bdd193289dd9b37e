// Where each recorded clip move finds its clip in the open Pro Tools session, before anything
// is moved: the session's clips per track with the other names they may go by, the offset
// between the project's timeline and Pro Tools' (a majority vote), and per move a search by
// name, by position and by duration, with the rules for very short clips and for spans that
// begin on a fade. Pure: the only outside call is the caller's expected-position function;
// the diagnostic lines come back with the result for the caller to print.
#pragma once

#include "core/model/clip_movement.h"
#include "core/model/project.h"
#include "services/protools/movement_batches.h"

#include "session_text_parser.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mirelo {

// Farthest a clip may start from where it is looked for and still be found by position.
inline constexpr Samples kPositionMatchSamples = 4800;

// The track name without a final "(Stereo)" and then without a final "(Mono)", each with the
// white space before it, as Pro Tools decorates the tracks it makes.
std::string shortenTrackName(std::string_view trackName);

// Session clip name by the names a recorded clip may carry: each clip name maps to itself,
// and its name without a final "-<digits>" to the first clip name that gave it.
using ClipNameAliases = std::unordered_map<std::string, std::string>;

ClipNameAliases buildClipNameAliases(const SessionInfo& session);

// A track's clips by name and alias key (a later clip of the same name wins).
using ClipNameTable = std::unordered_map<std::string, Span>;

// The session's clips per track: a name table and the clip lines, under the track's name and
// also under its shortened name when no track has that name itself.
struct ClipTables {
    std::vector<std::string> keys; // in the order they were first added
    std::map<std::string, ClipNameTable, std::less<>> names;
    ClipLists clipLists;

    bool contains(std::string_view key) const { return names.find(key) != names.end(); }
    // Null for a key that is not there.
    const std::vector<ClipEntry>* clipList(std::string_view key) const;
};

// Appends the table's diagnostic lines ("║ PT Track: ...") to `log`.
ClipTables buildClipTables(const SessionInfo& session, std::vector<std::string>& log);

// Where the offset between the project's timeline and Pro Tools' came from.
enum class OffsetSource { majorityVote, fallbackOffset, aafOffset };

// The reason text of the offset line.
std::string_view offsetReason(OffsetSource source);

struct EffectiveOffset {
    Samples samples = 0;
    OffsetSource source = OffsetSource::aafOffset;
    friend bool operator==(const EffectiveOffset&, const EffectiveOffset&) = default;
};

// The difference between where Pro Tools has a moved clip and where the project had it,
// most often voted for among the clips found by name (the first voted wins a tie); without
// votes the caller's fallback, else the AAF's start offset. Appends the "[Offset]" lines.
EffectiveOffset voteOffset(const QList<ClipMovement>& movements, const ClipTables& tables,
                           const ClipNameAliases& aliases, std::optional<Samples> fallbackOffset,
                           Samples aafOffset, std::vector<std::string>& log);

// Consumed clip instances: "<source track name>::<start>".
using ConsumedClips = std::unordered_set<std::string>;

// The span of the first name-table key among the clip's alias, the name itself, the name
// without "-<digits>", either of those with ".wav" added, and the name without ".wav".
std::optional<Span> _findClipByName(const ClipNameTable& names, const ClipNameAliases& aliases,
                                    std::string_view clipName);
// Every clip line (in order) that goes by one of the names the clip may carry, allowing for
// a "-<digits>" or ".wav" ending on either side.
std::vector<ClipEntry> _findClipInstancesByName(const std::vector<ClipEntry>* clips,
                                                const ClipNameAliases& aliases,
                                                std::string_view clipName);
// The unconsumed clip line starting nearest to the position, at most 4800 samples away
// (the first of equally near ones).
std::optional<ClipEntry> _findClipByPosition(const std::vector<ClipEntry>* clips, Samples position,
                                             const ConsumedClips& consumed,
                                             std::string_view sourceTrackName);

// Where the caller expects a clip (its id and start on the project timeline) to lie in the
// Pro Tools session, in samples; none when it has no opinion.
using ExpectedPtPosition =
    std::function<std::optional<Samples>(const ClipId& clipId, Samples startSample)>;

struct ValidationOptions {
    Samples aafOffset = 0;                 // the project's start timecode in samples
    std::optional<Samples> fallbackOffset; // when the session gives no evidence of its own
    ExpectedPtPosition expectedPtPosition; // empty: none
};

enum class SkipReason {
    sourceTrackMissing, // the session has no track of the source name
    targetTrackMissing, // Pro Tools has no track of the target name
    noMatch,            // not found, and no project duration to place it by
    tooShort,           // one frame or less, even with its fades
    onlyFade,           // the span begins on a fade that leads into no clip
};

struct SkippedMovement {
    ClipMovement movement;
    std::size_t movementIndex = 0;
    SkipReason reason = SkipReason::noMatch;
    // Where its clip was found when it was left out for what lies there (too short, only a
    // fade); none when it was not found.
    std::optional<Span> span;
};

struct ValidationResult {
    ClipNameAliases aliases; // from the first session
    ClipTables tables;       // from the prepared session
    EffectiveOffset offset;
    std::vector<ValidatedMovement> validated; // in the order of the movements
    std::vector<SkippedMovement> skipped;     // in the order of the movements
    // Diagnostic lines in three parts, so that the caller can print its own lines between
    // them: the clip tables, the offset vote, and the validation with its summary.
    std::vector<std::string> tableLog;
    std::vector<std::string> offsetLog;
    std::vector<std::string> validationLog;
};

// Locates every movement: the aliases come from the session as first read, the clip tables
// from the session after the target tracks were prepared; `existingTracks` are the track
// names Pro Tools has (in the order they are listed in the log). An exception thrown by the
// expected-position function passes through.
ValidationResult validateMovements(const QList<ClipMovement>& movements,
                                   const SessionInfo& firstSession,
                                   const SessionInfo& preparedSession,
                                   const std::vector<std::string>& existingTracks,
                                   const Project& project, const ValidationOptions& options);

} // namespace mirelo
