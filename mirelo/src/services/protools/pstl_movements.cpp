// Replaying the recorded clip moves in the open Pro Tools session, and the range moves it is
// built from.

#include "services/protools/pstl_service.h"

#include "services/protools/movement_batches.h"
#include "services/protools/spot_mapping.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#include "common/text.hpp"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// Both titles go to options.onStep through step(). The applying title is reported twice, by
// validate() with done false and by verify() with done true, so the two calls have to pass the
// same string for a listener to pair them.
const std::string kPreparingTracks = "Preparing tracks";
const std::string kApplyingMovements = "Applying movements";

// Builds one border line of the log banner: the given corner followed by 54 bars. The bar takes
// three bytes in UTF-8, so it is appended as a string; the fill constructor of std::string repeats
// a single char and could not produce it.
std::string rule(std::string_view corner) {
    std::string line(corner);
    for (int i = 0; i < 54; ++i)
        line += "\u2550";
    return line;
}

// A cut whose clips could neither be pasted nor put back: trying the move again would cut
// once more and lose them from the clipboard too.
struct ClipboardHeld : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A rename still to be done in Pro Tools. start() fills newName from the project's track name and
// oldName from the name Pro Tools has for that track, so applyRenames() goes from oldName to
// newName.
struct Rename {
    std::string newName;
    std::string oldName;
};

// The track names Pro Tools has, also under their names without " (Stereo)"/" (Mono)".
struct ExistingTracks {
    // Holds the same names as the set below, but in the order they were added. add() is what keeps
    // the two in step, so new names have to go through it.
    std::vector<std::string> listed; // for the log and the validation, in order
    std::set<std::string> names;
    std::map<std::string, std::string> aliases; // key -> the track's full name

    // The insert into the set decides whether the name is new, so adding a name twice leaves one
    // entry in the list.
    void add(const std::string& name) {
        if (names.insert(name).second)
            listed.push_back(name);
    }
    // Turns a recorded track name into the name to use in Pro Tools. A name without an alias comes
    // back unchanged, which also covers tracks created during this replay: they are added to names
    // but get no alias.
    std::string aliasOr(const std::string& name) const {
        const auto it = aliases.find(name);
        return it == aliases.end() ? name : it->second;
    }
};

// One movement to be placed by clip id. m.start is the position on the target, while clear is the
// range to empty on the source afterwards. src and dst are the recorded names and still have to go
// through aliasOr() before they are sent to Pro Tools.
struct SpotItem {
    ValidatedMovement m;
    Span clear;
    std::string src, dst, id;
};

// The sample-accurate pieces one cut-and-paste run took along, and whether it moved.
struct CarriedPieces {
    // The recorded track names, not their aliases: settlePieces() compares them with the names in
    // the skipped movements, so storing the resolved names here would break the match.
    std::string source, target;
    std::vector<ClipEntry> pieces;
    bool moved = false;
};

} // namespace

// One replay's working state; each phase is one function.
struct MovementReplay {
    // The phases depend on the order in which applyClipMovements() awaits them, because each
    // leaves its results in the fields that later ones read. validate(), for example, needs both
    // session snapshots, the existing tracks and the offset, and the move phases need its
    // validation result.
    MovementReplay(PstlService& service, QList<ClipMovement> m, Project p, bool skip,
                   ApplyMovementOptions o)
        : S(service), movements(std::move(m)), project(std::move(p)), skipReorder(skip),
          options(std::move(o)) {}

    // Held by reference, so the service has to outlive the replay. The replay itself lives in the
    // frame of applyClipMovements(), which awaits each phase directly, so the phases can use their
    // this pointer across suspensions.
    PstlService& S;
    QList<ClipMovement> movements;
    Project project;
    bool skipReorder = false;
    ApplyMovementOptions options;

    QElapsedTimer stopwatch;
    std::vector<Rename> renames;
    Samples aafOffset = 0;
    // The session as it was before this replay created or reordered tracks. It is kept apart from
    // preparedSession, which is read after those changes, because validateMovements() takes both.
    SessionInfo firstSession;
    SessionInfo preparedSession;
    ExistingTracks existing;
    ValidationResult validation;
    // Built up across the phases. Its replayed, failed, duplicated and unconfirmed lists hold
    // movementIndex values, not positions in the validated list or in a run.
    ClipMovementOutcome outcome;
    // Filled by cutAndPaste() for runs that have pieces, whether they moved, failed or were never
    // tried, and read by settlePieces().
    std::vector<CarriedPieces> carried;

    // The callback is optional; without one, progress reports do nothing.
    void step(const std::string& title, bool done) const {
        if (options.onStep)
            options.onStep(title, done);
    }
    // Prepares Pro Tools as a best effort: an exception is caught and the caller goes on. A
    // non-empty prefix gets the error logged behind it, while an empty one keeps the failure
    // silent, as in firstLook().
    QCoro::Task<void> prepareIgnoringFailure(std::string failurePrefix) {
        std::exception_ptr failure;
        try {
            co_await S.ui().prepareProTools();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !failurePrefix.empty())
            S.log(failurePrefix + errorText(failure));
    }
    // Cuts `from` on one track and pastes it at `to` on another (or the same), answering the
    // dialog a paste can raise; the waits of the range moves.
    static QCoro::Task<void> cutThenPaste(PstlService& service, PtslClient& client,
                                          std::string fromTrack, Span from, std::string toTrack,
                                          Span to, std::chrono::milliseconds afterPaste) {
        OrderedJson selection = rangeMoveSelection(from.start, from.end);
        co_await client.setTimelinetoSelection(selection);
        co_await service.pause(50ms);
        co_await client.selectTrack(fromTrack);
        co_await service.pause(50ms);
        co_await client.cut();
        co_await service.pause(200ms);
        // The selection is moved to the destination before the paste, because the paste lands at
        // the current timeline selection. When from and to are equal, the clips change track and
        // keep their position.
        selection = rangeMoveSelection(to.start, to.end);
        co_await client.setTimelinetoSelection(selection);
        co_await service.pause(50ms);
        co_await client.selectTrack(toTrack);
        co_await service.pause(50ms);
        co_await client.paste();
        co_await service.pause(afterPaste);
        // Runs after the pause that follows the paste, so that a dialog raised by the paste has
        // had time to appear before it is answered.
        co_await service.ui().dismissAutomationMismatch();
    }
    // Opens its own connection on each call, so a retry after withRetry() has reset the connection
    // does not go on with the earlier client. The strings are taken by value because the task can
    // outlive the lambda call that made it.
    QCoro::Task<void> spotById(std::string id, std::string target, Samples at) {
        auto client = co_await S.startConnection();
        co_await client->spotClipById(std::move(id), std::move(target), at);
    }
    // Gives the alias that validation recorded for a clip, or the recorded name when there is
    // none. The result is used for log texts and labels, not to select anything.
    std::string clipAlias(const QString& clipName) const {
        const std::string name = clipName.toStdString();
        const auto it = validation.aliases.find(name);
        return it == validation.aliases.end() ? name : it->second;
    }

    // Start: the renames noted and the AAF's offset. False: nothing to do at all.
    bool start() {
        // Started before the early return and read at the end of cutAndPaste(), so the logged time
        // covers track preparation and validation as well as the moves.
        stopwatch.start();
        // A track whose Pro Tools name is empty has nothing to rename from, and one whose names
        // already agree needs no rename; both are left out.
        for (const auto& track : project.tracks())
            if (!track.proToolsName().isEmpty() && track.proToolsName() != track.name())
                renames.push_back({track.name().toStdString(), track.proToolsName().toStdString()});
        // An empty movement list is not enough to stop: pending renames or a wanted reorder still
        // need the session. For example, no movements and no renames with skipReorder false goes
        // on and reorders the tracks.
        if (movements.isEmpty() && renames.empty() && skipReorder)
            return false;
        aafOffset = timecodeToSamples(project.timecodeStart().toStdString(), project.sampleRate(),
                                      project.fps());
        return true;
    }

    // Takes the snapshot before anything is changed in the session. An exception from reading the
    // text is not caught here and ends the whole replay, whereas a failure of the preparation is
    // ignored.
    QCoro::Task<void> firstLook() {
        auto client = co_await S.startConnection();
        const std::string text = co_await client->getSessionAsText();
        co_await S.pause(500ms);
        firstSession = SessionParser::parse(text);
        co_await prepareIgnoringFailure({});
        step(kPreparingTracks, true);
    }

    // Channels of the track a target name is created as: the project's target track's, else
    // the widest of the tracks the clips come from (a clip keeps its width when it moves).
    std::vector<std::pair<std::string, int>> targetChannels() const {
        // Kept as a vector so that tracks are created in the order in which the movements first
        // name them; the map beside it gives the position of a target already listed.
        std::vector<std::pair<std::string, int>> targets;
        std::map<std::string, std::size_t> at;
        std::map<std::string, bool> fromProject;
        for (const auto& m : movements) {
            const std::string target = m.targetTrackName.toStdString();
            int fromTarget = 0, fromSource = 0;
            for (const auto& t : project.tracks()) {
                if (t.id() == m.targetTrackId)
                    fromTarget = t.channelCount();
                if (t.id() == m.sourceTrackId)
                    fromSource = t.channelCount();
            }
            auto it = at.find(target);
            if (it == at.end()) {
                at[target] = targets.size();
                // Remembers whether the count came from the project's own target track. Such a
                // count is final, and later sources no longer widen it.
                fromProject[target] = fromTarget > 0;
                // The floor of 1 covers a movement whose source track is not in the project
                // either, so a new track is not asked for with zero channels.
                targets.emplace_back(target, fromTarget > 0 ? fromTarget : std::max(fromSource, 1));
            } else if (!fromProject[target]) {
                // Without a project track the widest source wins. With sources of 1, 2 and 1
                // channels going to the same unknown target, the count starts at 1, rises to 2 and
                // stays there.
                targets[it->second].second = std::max(targets[it->second].second, fromSource);
            }
        }
        return targets;
    }

    QCoro::Task<void> prepareTargetTracks() {
        {
            auto client = co_await S.startConnection();
            const OrderedJson reply = co_await client->getAllTracks();
            const std::vector<std::string> names = S.trackNames(reply);
            // Exact names map to themselves. Both loops use emplace, which keeps an existing key,
            // so the order of the two passes decides who owns a name.
            for (const auto& name : names) {
                existing.add(name);
                existing.aliases.emplace(name, name);
            }
            // Exact names first, so that no shortened name takes an exact name's key.
            for (const auto& name : names) {
                const std::string shortName = shortenTrackName(name);
                // With just "Music (Stereo)" in the session, "Music" becomes an alias of it and
                // counts as existing, so no second track is made. If "Music" also exists, its key
                // is taken and the alias is not added. When two long names shorten to the same
                // one, the first in session order gets it.
                if (shortName != name && existing.aliases.emplace(shortName, name).second)
                    existing.add(shortName);
            }
        }
        for (const auto& [name, count] : targetChannels()) {
            if (existing.names.contains(name)) {
                S.log("Track " + common::in_quotes(name) + " already exists, skipping creation");
                continue;
            }
            S.log("Creating new track " + common::in_quotes(name) + " with " +
                  std::to_string(count) + " channel(s)...");
            // A failed creation is logged and the loop goes on with the next target. The name is
            // then not added to existing, so validateMovements() receives a track list without it.
            std::exception_ptr failure;
            try {
                auto client = co_await S.startConnection();
                co_await client->selectTracks({});
                co_await client->createNewTrack(name, count);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                S.log("\u2717 Failed to create track " + common::in_quotes(name) + ": " +
                      errorText(failure));
                continue;
            }
            existing.add(name);
            S.log("\u2713 Created " + name + ", channels: " + std::to_string(count));
        }
        // Runs after the creation loop, so the new tracks are in the session when the order is
        // set. An exception from the reorder is not caught here and ends the replay before any
        // clip has been moved.
        if (!skipReorder) {
            std::vector<std::string> desired;
            for (const auto& t : project.tracks())
                desired.push_back(t.proToolsName().toStdString());
            co_await S.reorderTracksInProTools(std::move(desired));
        }
        step(kPreparingTracks, true);
        co_await S.pause(500ms);
    }

    // Writes a summary of the raw session text to the log before it is parsed, so the clip counts
    // can be compared with what the parser makes of it. It changes no state.
    void logTrackSections(const std::string& text) const {
        std::vector<std::string> sections;
        std::size_t from = 0;
        while (true) {
            // Sections are separated by two blank lines, that is three newlines in a row. Parts
            // without a track name, such as the session header, are dropped; the part after the
            // last separator is still examined before the loop ends.
            const std::size_t at = text.find("\n\n\n", from);
            std::string section =
                text.substr(from, at == std::string::npos ? std::string::npos : at - from);
            if (section.find("TRACK NAME:") != std::string::npos)
                sections.push_back(std::move(section));
            if (at == std::string::npos)
                break;
            from = at + 3;
        }
        S.log("[DEBUG] getSessionAsText returned " + std::to_string(sections.size()) +
              " track sections");
        static const std::regex trackName(R"(TRACK NAME:\s*(.+))");
        for (const auto& section : sections) {
            std::smatch match;
            std::string name = "?";
            if (std::regex_search(section, match, trackName))
                name = std::string(common::trim(match[1].str(), common::ascii_white_space));
            std::size_t lines = 0;
            std::size_t begin = 0;
            // The comparison includes the end, so the text after the last newline is visited even
            // when it is empty. For "a\nb", of size 3, begin takes the values 0 and 2 and then 4,
            // which ends the loop.
            while (begin <= section.size()) {
                std::size_t stop = section.find('\n', begin);
                if (stop == std::string::npos)
                    stop = section.size();
                const std::string_view line(section.data() + begin, stop - begin);
                // A line counts as a clip when it is not blank, holds no colon and is not the
                // column heading. The colon test removes the "KEY: value" lines of the section
                // header.
                if (!common::trim(line, common::ascii_white_space).empty() &&
                    line.find(':') == std::string_view::npos &&
                    line.find("CHANNEL") == std::string_view::npos)
                    ++lines;
                begin = stop + 1;
            }
            S.log("[DEBUG]   " + common::in_quotes(name) + " \u2192 " + std::to_string(lines) +
                  " clip lines");
        }
    }

    // Reads the session again because the tracks may have been created and reordered since
    // firstLook(). Validation works on this state together with the first one.
    QCoro::Task<void> readPreparedSession() {
        auto client = co_await S.startConnection();
        const std::string text = co_await client->getSessionAsText();
        logTrackSections(text);
        preparedSession = SessionParser::parse(text);
        S.log("\n" + rule("\u2554"));
        S.log("\u2551 POST-IMPORT SESSION STATE");
        S.log("\u2551 Session start TC: " + preparedSession.session_start_timecode);
        S.log("\u2551 AAF project start TC: " + project.timecodeStart().toStdString());
        S.log("\u2551 sessionStartOffset (samples): " + std::to_string(aafOffset));
        S.log("\u2551 Sample rate: " + std::to_string(project.sampleRate()) +
              ", Frame rate: " + QString::number(project.fps()).toStdString());
        S.log(rule("\u2560"));
    }

    // Locates every movement, printing the tables, the banner of moves, the offset vote and
    // the validation in that order.
    void validate() {
        step(kApplyingMovements, false);
        ValidationOptions vo;
        vo.aafOffset = aafOffset;
        vo.fallbackOffset = options.fallbackOffset;
        vo.expectedPtPosition = options.expectedPtPosition;
        // Makes the decisions for the later phases: validated is what they try to move, skipped is
        // what they leave, and tables supplies the clip lists from which the runs are built. The
        // call hands its log lines back in separate lists so that they can be printed around the
        // banner below.
        validation = validateMovements(movements, firstSession, preparedSession, existing.listed,
                                       project, vo);
        for (const auto& line : validation.tableLog)
            S.log(line);
        S.log(rule("\u2560"));
        // Counts the recorded movements, including those that validation skipped, so it can be
        // larger than the total in the later summaries.
        S.log("\u2551 MOVEMENTS TO APPLY: " + std::to_string(movements.size()));
        // Groups the movements by source and target for the log. A vector with a linear search
        // keeps the pairs in order of first appearance, which a map would not.
        std::vector<std::pair<std::string, std::size_t>> pairs;
        std::vector<bool> sourceKnown;
        for (const auto& m : movements) {
            const std::string pair = common::in_quotes(m.sourceTrackName.toStdString()) +
                                     " \u2192 " +
                                     common::in_quotes(m.targetTrackName.toStdString());
            auto it = std::find_if(pairs.begin(), pairs.end(),
                                   [&](const auto& p) { return p.first == pair; });
            if (it != pairs.end()) {
                ++it->second;
                continue;
            }
            pairs.emplace_back(pair, 1);
            // Runs just when a new pair is added, so that both vectors stay the same length and
            // share an index. The mark tells whether the source track was found in the session
            // tables.
            sourceKnown.push_back(validation.tables.contains(m.sourceTrackName.toStdString()));
        }
        for (std::size_t i = 0; i < pairs.size(); ++i)
            S.log("\u2551   " + std::string(sourceKnown[i] ? "\u2713" : "\u2717") + " " +
                  pairs[i].first + " (" + std::to_string(pairs[i].second) + " clips)");
        S.log("\u2551 PT session tracks: " + common::bracketed(validation.tables.keys));
        S.log("\u2551 Existing PT tracks: " + common::bracketed(existing.listed));
        S.log(rule("\u255a") + "\n");
        for (const auto& line : validation.offsetLog)
            S.log(line);
        for (const auto& line : validation.validationLog)
            S.log(line);
        // A copy: settlePieces() later takes entries out of the outcome's list, while
        // validation.skipped keeps the full result.
        outcome.skipped = validation.skipped;
    }

    // Spots single clips that Pro Tools' clip list names without doubt, then clears their
    // run's range from the source. Answers the movements left for cut and paste, or none when
    // the clip list cannot be read.
    QCoro::Task<std::optional<std::vector<ValidatedMovement>>> _trySpotMovements() {
        const auto& validated = validation.validated;
        // Collects what this phase does not settle. An empty vector means that nothing is left for
        // cut and paste, while nullopt means that nothing was spotted and the caller must use the
        // whole validated list; the two must not be confused.
        std::vector<ValidatedMovement> cutPaste;
        if (validated.empty())
            co_return cutPaste;
        std::vector<OrderedJson> clipList;
        std::exception_ptr failure;
        try {
            auto client = co_await S.startConnection();
            clipList = co_await client->getClipList();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            S.log("[Spot] GetClipList unavailable (PT < 2025.06?) \u2014 using cut/paste for "
                  "all movements: " +
                  errorText(failure));
            co_return std::nullopt;
        }
        // Keyed by movementIndex because the runs regroup the movements, so a position in the
        // validated list would no longer find the right clip.
        std::map<std::size_t, std::string> idOf;
        for (const auto& spot : mapMovementsToClipIds(validated, clipList).spots)
            idOf[spot.validated.movementIndex] = spot.clipId;

        std::vector<SpotItem> items;
        for (const auto& run : buildMovementRuns(validated, validation.tables.clipLists)) {
            // A run that takes pieces along moves them only by cut and paste.
            const auto id = run.movements.size() == 1 && run.pieces.empty()
                                ? idOf.find(run.movements.front().movementIndex)
                                : idOf.end();
            // Spotting needs a run of exactly one movement, no pieces and a known clip id. A run
            // of three adjacent clips goes to cut and paste whole, even when each clip has an id,
            // because its clips are moved there as one range.
            if (id == idOf.end()) {
                cutPaste.insert(cutPaste.end(), run.movements.begin(), run.movements.end());
                continue;
            }
            items.push_back({run.movements.front(),
                             {run.start, run.end},
                             run.sourceTrackName.toStdString(),
                             run.targetTrackName.toStdString(),
                             id->second});
        }
        S.log("[Spot] clip list: " + std::to_string(clipList.size()) + " bin clips \u2014 " +
              std::to_string(items.size()) + " singleton run(s) via spot, " +
              std::to_string(cutPaste.size()) + " movement(s) via cut/paste");
        if (items.empty())
            co_return cutPaste;
        // Done after the check for an empty list, so Pro Tools is not prepared for nothing. A
        // failure is logged and the loop still runs.
        co_await prepareIgnoringFailure("[Spot] prepareProTools failed (source cuts may miss): ");

        std::size_t spotted = 0;
        for (std::size_t k = 0; k < items.size(); ++k) {
            // The check is made before items 25, 50 and so on, not before the first. If it fails,
            // the current item and those after it go to cutPaste, so none of them drops out of the
            // result; cutAndPaste() prepares Pro Tools again before it tries them.
            if (k > 0 && k % 25 == 0 && !co_await S.healthCheck(5)) {
                S.log("[Spot] Pro Tools unresponsive \u2014 sending remaining " +
                      std::to_string(items.size() - k) + " movements to cut/paste");
                for (std::size_t j = k; j < items.size(); ++j)
                    cutPaste.push_back(items[j].m);
                break;
            }
            const SpotItem& item = items[k];
            const std::string target = existing.aliasOr(item.dst);
            const std::string source = existing.aliasOr(item.src);
            const std::string display =
                item.m.foundName.value_or(item.m.movement.clipName.toStdString());
            const std::string number = std::to_string(k + 1);
            S.log("[Spot " + number + "/" + std::to_string(items.size()) + "] " +
                  common::in_quotes(display) + " " + common::in_quotes(source) + " \u2192 " +
                  common::in_quotes(target) + " @ " + std::to_string(item.m.start));
            // Cleared for each item, since a failure left from the item before would send this one
            // to cut and paste although its spot succeeded.
            failure = nullptr;
            try {
                // The lambda is no coroutine itself: it calls spotById() and returns the task. It
                // captures copies, so withRetry() can call it a second time with the same values.
                std::function<QCoro::Task<void>()> spot = [this, id = item.id, target,
                                                           at = item.m.start]() {
                    return spotById(id, target, at);
                };
                co_await S.withRetry(std::move(spot), "spot " + common::in_quotes(display));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                S.log("[Spot " + number + "] \u2717 spot FAILED " + common::in_quotes(display) +
                      " \u2014 will cut/paste: " + errorText(failure));
                // The source has not been cleared at this point, so the clip is still there to be
                // cut and the movement can be tried the other way.
                cutPaste.push_back(item.m);
                continue;
            }
            // The source is cleared after the clip stands on the target. In this order an error
            // between the two steps leaves the clip on both tracks rather than on neither.
            try {
                std::function<QCoro::Task<void>()> clear = [this, source, span = item.clear]() {
                    return S._clearClipRange(source, span.start, span.end);
                };
                co_await S.withRetry(std::move(clear), "clear " + common::in_quotes(display));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // Placed on the target but maybe still on the source: not a clean move.
                S.log("[Spot " + number + "] \u26a0 placed on " + common::in_quotes(target) +
                      " but source clear failed \u2014 clip may be DUPLICATED on " +
                      common::in_quotes(source) + ": " + errorText(failure));
                // Recorded in both lists and not handed to cutPaste: the clip is already on the
                // target, so another move is not attempted. duplicated tells the caller which
                // failures may have left a second copy.
                outcome.failed.push_back(item.m.movementIndex);
                outcome.duplicated.push_back(item.m.movementIndex);
                continue;
            }
            outcome.replayed.push_back(item.m.movementIndex);
            ++spotted;
        }
        outcome.spotted = spotted;
        S.log("[Spot] " + std::to_string(spotted) + " moved via spot, " +
              std::to_string(cutPaste.size()) + " via cut/paste");
        co_return cutPaste;
    }

    QCoro::Task<void> cutAndPaste(std::vector<ValidatedMovement> remaining) {
        // The totals start with the results of the spot phase. If 10 movements are validated, 4
        // spotted, 1 failed to clear and 1 of the remaining 5 fails here, the log reports 8
        // succeeded (4 spotted, 4 cut/paste) and 2 failed out of 10.
        std::size_t succeeded = outcome.spotted;
        std::size_t failed = outcome.failed.size();
        if (!remaining.empty()) {
            co_await prepareIgnoringFailure("\u2717 prepareProTools before movements failed: ");
            // The runs are built afresh from the movements that are left, since the spot phase has
            // taken some out and added others whose spot failed.
            const auto runs = buildMovementRuns(remaining, validation.tables.clipLists);
            if (runs.size() != remaining.size())
                S.log("[Moves] batched " + std::to_string(remaining.size()) + " movements into " +
                      std::to_string(runs.size()) + " run(s)");
            int consecutive = 0;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                // Before every tenth run, and after three failures in a row, Pro Tools is checked
                // before more is cut. If runs 0, 1 and 2 fail, it is prepared again before run 3
                // and the counter restarts, so it takes three more failures to trigger this again.
                if (i > 0 && (i % 10 == 0 || consecutive >= 3)) {
                    if (consecutive >= 3) {
                        S.log("[Move] " + std::to_string(consecutive) +
                              " consecutive failures \u2014 re-preparing PT...");
                        co_await prepareIgnoringFailure({});
                        consecutive = 0;
                    }
                    if (!co_await S.healthCheck(5)) {
                        std::size_t left = 0;
                        for (std::size_t j = i; j < runs.size(); ++j) {
                            // The runs that are not tried count as failed, starting with the
                            // current one, so each of their movements still appears in the
                            // outcome.
                            for (const auto& vm : runs[j].movements) {
                                outcome.failed.push_back(vm.movementIndex);
                                ++left;
                            }
                            // The pieces of an untried run are noted as not moved. Without this
                            // entry settlePieces() would find no run for them and report them as
                            // touching no moving clip.
                            if (!runs[j].pieces.empty())
                                carried.push_back({runs[j].sourceTrackName.toStdString(),
                                                   runs[j].targetTrackName.toStdString(),
                                                   runs[j].pieces, false});
                        }
                        S.log("[Move] Pro Tools unresponsive \u2014 aborting remaining " +
                              std::to_string(left) + " moves");
                        failed += left;
                        break;
                    }
                }
                const MovementRun& run = runs[i];
                const std::size_t count = run.movements.size();
                const std::string display = clipAlias(run.movements.front().movement.clipName);
                const std::string label = count == 1 ? common::in_quotes(display)
                                                     : std::to_string(count) + " adjacent clips (" +
                                                           common::in_quotes(display) + ", \u2026)";
                // The aliases are used for the commands sent to Pro Tools, while the log and the
                // carried entries keep the recorded names.
                const std::string source = existing.aliasOr(run.sourceTrackName.toStdString());
                const std::string target = existing.aliasOr(run.targetTrackName.toStdString());
                const std::string number = std::to_string(i + 1);
                co_await S.pause(10ms);
                S.log("[Move " + number + "/" + std::to_string(runs.size()) + "] " + label +
                      " from " + common::in_quotes(run.sourceTrackName.toStdString()) + " \u2192 " +
                      common::in_quotes(run.targetTrackName.toStdString()) + " (samples: " +
                      std::to_string(run.start) + "\u2013" + std::to_string(run.end) + ")");
                if (!run.pieces.empty())
                    S.log("[Move " + number + "] takes " + std::to_string(run.pieces.size()) +
                          " sample-accurate piece(s) along");
                std::exception_ptr failure;
                try {
                    // One cut and paste moves the whole range, with the adjacent clips and the
                    // pieces in it. That is why the run has a single outcome, which is given to
                    // all its movements below.
                    co_await S.moveClipInProTools(count == 1 ? display : label, source, target,
                                                  run.start, run.end);
                } catch (...) {
                    failure = std::current_exception();
                }
                for (const auto& vm : run.movements)
                    (failure ? outcome.failed : outcome.replayed).push_back(vm.movementIndex);
                // Recorded after success and failure alike; settlePieces() needs the failed runs
                // too, to tell a piece whose move failed from one that no run took.
                if (!run.pieces.empty())
                    carried.push_back({run.sourceTrackName.toStdString(),
                                       run.targetTrackName.toStdString(), run.pieces, !failure});
                if (failure) {
                    S.log("[Move " + number + "] \u2717 FAILED (" + std::to_string(count) +
                          " clip(s)): " + errorText(failure));
                    failed += count;
                    ++consecutive;
                } else {
                    S.log("[Move " + number + "] \u2713 Done (" + std::to_string(count) +
                          " clip(s))");
                    succeeded += count;
                    consecutive = 0;
                }
            }
        }
        S.log("[Moves] " + std::to_string(succeeded) + " succeeded (" +
              std::to_string(outcome.spotted) + " spotted, " +
              std::to_string(succeeded - outcome.spotted) + " cut/paste), " +
              std::to_string(failed) + " failed out of " +
              std::to_string(validation.validated.size()) + " in " +
              std::to_string(stopwatch.elapsed()) + "ms");
    }

    // The moved sample-accurate pieces that validation left out as too short to select: a
    // piece that a run took along shares that run's fate; one that no run took is reported as
    // left behind on its source track, by name and position.
    void settlePieces() {
        std::vector<SkippedMovement> stillSkipped;
        for (const SkippedMovement& skip : outcome.skipped) {
            // Other skip reasons, and entries without a span to match on, pass through unchanged.
            if (skip.reason != SkipReason::tooShort || !skip.span) {
                stillSkipped.push_back(skip);
                continue;
            }
            const std::string source = skip.movement.sourceTrackName.toStdString();
            const std::string target = skip.movement.targetTrackName.toStdString();
            const std::string name = skip.movement.clipName.toStdString();
            const std::string where = common::in_quotes(name) + " on " + common::in_quotes(source) +
                                      " at " + std::to_string(skip.span->start) + "–" +
                                      std::to_string(skip.span->end);
            // A piece is matched by recorded source track and exact start; its end is not
            // compared. A skipped piece at 48000–48010 on "A" belongs to the run from "A" that
            // lists a piece starting at 48000.
            const auto run = std::find_if(carried.begin(), carried.end(), [&](auto& c) {
                return c.source == source &&
                       std::any_of(c.pieces.begin(), c.pieces.end(),
                                   [&](const ClipEntry& p) { return p.start == skip.span->start; });
            });
            if (run == carried.end()) {
                S.log("[Moves] ⚠ sample-accurate piece " + where +
                      " left behind: no clip that moves touches it");
                // The piece is entered in leftBehind and also stays in skipped. In the other
                // branches it leaves skipped and becomes either failed or replayed.
                outcome.leftBehind.push_back({skip.movementIndex, source, name, *skip.span});
                stillSkipped.push_back(skip);
            } else if (!run->moved) {
                S.log("[Moves] ✗ sample-accurate piece " + where +
                      " not moved: the move of its clip failed");
                outcome.failed.push_back(skip.movementIndex);
            } else if (run->target != target) {
                // The piece did move, but with its run to another track than its own movement
                // asked for, so it counts as failed.
                S.log("[Moves] ✗ sample-accurate piece " + where + " went with its clip to " +
                      common::in_quotes(run->target) + ", not to " + common::in_quotes(target));
                outcome.failed.push_back(skip.movementIndex);
            } else {
                S.log("[Moves] ✓ sample-accurate piece " + where + " went with its clip");
                outcome.replayed.push_back(skip.movementIndex);
            }
        }
        outcome.skipped = std::move(stillSkipped);
    }

    // Compares the session with the validated movements, whatever the move phases reported for
    // them. A movement already listed as failed is looked up too and can end up in unconfirmed as
    // well.
    QCoro::Task<void> verifyOnce() {
        S.log("\n[Verify] Re-reading session after movements...");
        auto client = co_await S.startConnection();
        const SessionInfo after = SessionParser::parse(co_await client->getSessionAsText());
        S.log("[Verify] POST-MOVE SESSION STATE:");
        for (const auto& t : after.tracks) {
            if (t.clips.empty())
                continue;
            S.log("[Verify]   Track " + common::in_quotes(t.track_name) + ": " +
                  std::to_string(t.clips.size()) + " clips");
            for (const auto& c : t.clips)
                S.log("[Verify]     " + common::in_quotes(c.clip_name) + " start=" +
                      std::to_string(c.start_time) + " end=" + std::to_string(c.end_time));
        }
        static const std::regex wavEnd(R"(\.wav$)", std::regex::icase);
        static const std::regex merged(R"( \(\+\d+ merged\))");
        std::size_t confirmed = 0, missing = 0;
        for (const auto& vm : validation.validated) {
            const std::string target = vm.movement.targetTrackName.toStdString();
            const std::string clipName = vm.movement.clipName.toStdString();
            // The moves went to the full name of a target known by its shortened name.
            const std::string lowerTarget = common::ascii_lower(target);
            const std::string lowerFull = common::ascii_lower(existing.aliasOr(target));
            const auto track = std::find_if(after.tracks.begin(), after.tracks.end(), [&](auto& t) {
                const std::string name = common::ascii_lower(t.track_name);
                return name == lowerTarget || name == lowerFull;
            });
            bool found = false;
            if (track == after.tracks.end()) {
                S.log("[Verify] \u2717 Target track " + common::in_quotes(target) +
                      " not found in post-move session");
            } else {
                // The file suffix is removed first and the merge note second, so "Boom (+2
                // merged).wav" becomes "Boom (+2 merged)" and then "Boom". The order matters
                // because the suffix pattern matches only at the end of the name.
                const std::string wanted =
                    std::regex_replace(std::regex_replace(clipName, wavEnd, ""), merged, "");
                // Either sign is enough: a clip on the target whose name contains the wanted one,
                // wherever it stands, or a clip of any name that starts less than
                // kPositionMatchSamples from the expected position on either side.
                found = std::any_of(track->clips.begin(), track->clips.end(), [&](auto& c) {
                    const Samples d = c.start_time - vm.start;
                    return c.clip_name.find(wanted) != std::string::npos ||
                           (d > -kPositionMatchSamples && d < kPositionMatchSamples);
                });
                if (!found)
                    S.log("[Verify] \u2717 Clip " + common::in_quotes(clipName) + " NOT found on " +
                          common::in_quotes(target) + " after move");
            }
            if (found) {
                ++confirmed;
            } else {
                ++missing;
                outcome.unconfirmed.push_back(vm.movementIndex);
            }
        }
        S.log("[Verify] Summary: " + std::to_string(confirmed) + " confirmed, " +
              std::to_string(missing) + " missing out of " +
              std::to_string(validation.validated.size()) + " moves\n");
        // Set after the loop, so it is true only when every validated movement has been looked up.
        outcome.verified = true;
    }

    QCoro::Task<void> verify() {
        std::exception_ptr failure;
        try {
            co_await verifyOnce();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // An exception may have come halfway through, and a partial list would look like a
            // complete result. It is emptied, and verified set to false tells the caller that no
            // statement can be made. The moves themselves keep their recorded outcome.
            outcome.unconfirmed.clear();
            outcome.verified = false;
            S.log("[Verify] \u26a0 post-move verification failed (movements already applied, "
                  "continuing): " +
                  errorText(failure));
        }
        step(kApplyingMovements, true);
    }

    // Comes last because the moves and the verification find tracks by the names read before;
    // renaming earlier would make those names and their aliases stale.
    QCoro::Task<void> applyRenames() {
        std::set<std::string> current;
        std::exception_ptr failure;
        try {
            for (const auto& t : co_await S.getProToolsTracks())
                current.insert(t.name);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // An empty set switches off the check for taken names below, so when the tracks cannot
            // be read the renames are still attempted.
            current.clear();
            S.log("\u26a0 could not read session tracks before renames: " + errorText(failure));
        }
        for (const auto& r : renames) {
            if (!current.empty() && current.contains(r.newName)) {
                S.log("\u26a0 SKIPPING rename " + common::in_quotes(r.oldName) + " \u2192 " +
                      common::in_quotes(r.newName) +
                      " \u2014 a track with that name already exists in the session (Pro Tools "
                      "would silently refuse it)");
                continue;
            }
            S.log("Renaming track " + common::in_quotes(r.oldName) + " \u2192 " +
                  common::in_quotes(r.newName));
            failure = nullptr;
            try {
                co_await S.renameTracks(r.oldName, r.newName);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                S.log("\u2717 Failed to rename " + common::in_quotes(r.oldName) + ": " +
                      errorText(failure));
                continue;
            }
            // Keeps the set in step with the session while the renames run. After "A" has become
            // "B", a later rename of "C" to "A" is allowed, but another one to "B" is skipped. In
            // the other order "C" to "A" would be skipped, as "A" is still taken.
            current.erase(r.oldName);
            current.insert(r.newName);
        }
        S.log("Finished applying clip movements");
    }
};

// Runs the replay from snapshot to renames. Exceptions from the first three phases leave this
// coroutine, and at that point no clip has been moved. From the moves on, failures of single
// clips, of the verification and of single renames are recorded or logged and the replay
// continues.
QCoro::Task<ClipMovementOutcome> PstlService::applyClipMovements(QList<ClipMovement> movements,
                                                                 Project project, bool skipReorder,
                                                                 ApplyMovementOptions options) {
    MovementReplay replay(*this, std::move(movements), std::move(project), skipReorder,
                          std::move(options));
    if (!replay.start())
        co_return ClipMovementOutcome{};
    co_await replay.firstLook();
    co_await replay.prepareTargetTracks();
    co_await replay.readPreparedSession();
    replay.validate();
    // A filled result is moved into the list for cut and paste. Otherwise the validated list is
    // copied and not moved from, because cutAndPaste() reads its size and verifyOnce() walks
    // through it later.
    auto spotResult = co_await replay._trySpotMovements();
    // Without the clip list every located movement goes by cut and paste.
    std::vector<ValidatedMovement> remaining =
        spotResult ? std::move(*spotResult) : replay.validation.validated;
    co_await replay.cutAndPaste(std::move(remaining));
    // Needs the carried entries of cutAndPaste(), and adds to replayed and failed, so it has to
    // run before the two lists are sorted.
    replay.settlePieces();
    co_await replay.verify();
    co_await replay.applyRenames();
    // The spot phase, the runs and the pieces append their indices in their own order; sorting
    // puts them back in the order of the recorded movements.
    std::sort(replay.outcome.replayed.begin(), replay.outcome.replayed.end());
    std::sort(replay.outcome.failed.begin(), replay.outcome.failed.end());
    // The explicit move is needed because outcome is a member of a local and not a local itself,
    // so it would otherwise be copied.
    co_return std::move(replay.outcome);
}

// Runs the action at most twice. Only the first failure is caught here; the second one goes to the
// caller. The action is started from the beginning again, so it must leave a state from which it
// can be repeated, or throw ClipboardHeld, which is passed on without a retry.
QCoro::Task<void> PstlService::withRetry(std::function<QCoro::Task<void>()> action,
                                         std::string label) {
    std::exception_ptr failure;
    try {
        co_await action();
        co_return;
    } catch (const ClipboardHeld&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    log("[Retry] " + label + " attempt 1 failed: " + errorText(failure) +
        " \u2014 retrying in 500ms");
    // The actions used here open their connection inside, so the second attempt asks for a new one
    // after this reset.
    co_await resetConnection();
    co_await pause(500ms);
    co_await action();
}

// Moves whatever lies in the range to the same position on another track. The caller sees one of
// three results: done, an ordinary exception that may be retried, or ClipboardHeld when another
// cut must not follow.
QCoro::Task<void> PstlService::moveClip(std::string source, std::string target, Samples start,
                                        Samples end) {
    auto client = co_await startConnection();
    log("  [moveClip] setTimelineSelection: in=" + std::to_string(start) +
        " out=" + std::to_string(end));
    OrderedJson selection = rangeSelection(start, end);
    co_await client->setTimelinetoSelection(selection);
    co_await pause(100ms);
    log("  [moveClip] selectTrack(" + common::in_quotes(source) + ")");
    co_await client->selectTrack(source);
    co_await pause(100ms);
    log("  [moveClip] cut()");
    co_await client->cut();
    co_await pause(150ms);
    log("  [moveClip] selectTrack(" + common::in_quotes(target) + ")");
    // Only the track selection changes between cut and paste. The timeline selection stays at
    // start and end, and this keeps the clips at their old position on the target.
    co_await client->selectTrack(target);
    co_await pause(100ms);
    log("  [moveClip] paste()");
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // range is put back after the handler has ended.
    std::exception_ptr failure;
    try {
        co_await client->paste();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The clips are on the clipboard only: put them back where they were, so that a
        // failed move loses nothing and the retry starts from the same state.
        log("  [moveClip] paste failed \u2014 putting the range back on " +
            common::in_quotes(source));
        try {
            // The timeline and track selection are set again in full, since the source track was
            // deselected for the paste and the state after a failed paste is not assumed.
            selection = rangeSelection(start, end);
            co_await client->setTimelinetoSelection(selection);
            co_await client->selectTrack(source);
            co_await client->paste();
        } catch (const std::exception& e) {
            // Cutting again would replace the clipboard, the only place the clips are now.
            throw ClipboardHeld("paste failed and the range could not be put back on " +
                                common::in_quotes(source) + " (" + e.what() +
                                "); its clips are on the clipboard: " + errorText(failure));
        }
        // The clips are back on the source, so the original error is passed on and withRetry() may
        // run the whole move again.
        std::rethrow_exception(failure);
    }
    co_await pause(50ms);
    log("  [moveClip] done");
}

// Adds the retry around moveClip(). The label appears in log texts only; for a run of several
// clips it is a description and not a clip name.
QCoro::Task<void> PstlService::moveClipInProTools(std::string label, std::string source,
                                                  std::string target, Samples start, Samples end) {
    log("Moving clip " + common::in_quotes(label) + " to track " + common::in_quotes(target) +
        "...");
    // Captures copies of the names and positions, so a second call starts with the same values as
    // the first.
    std::function<QCoro::Task<void>()> move = [=, this]() {
        return moveClip(source, target, start, end);
    };
    co_await withRetry(std::move(move), "moveClip " + common::in_quotes(label));
}

// Empties the range by cutting it, which also replaces what is on the clipboard. It must therefore
// not run between the cut and the paste of another move.
QCoro::Task<void> PstlService::_clearClipRange(std::string track, Samples start, Samples end) {
    auto client = co_await startConnection();
    OrderedJson selection = rangeSelection(start, end);
    co_await client->setTimelinetoSelection(selection);
    co_await pause(60ms);
    co_await client->selectTrack(track);
    co_await pause(60ms);
    co_await client->cut();
    co_await pause(120ms);
}

// Moves the spans one after the other over a single connection, each to its own position on the
// target. An empty list returns before a connection is opened. An exception ends the loop, and the
// spans before it stay moved.
QCoro::Task<void> PstlService::moveClipRangesToTrack(std::string source, std::string target,
                                                     std::vector<Span> spans) {
    if (spans.empty())
        co_return;
    auto client = co_await startConnection();
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span span = spans[i];
        log("  [moveRanges] " + common::in_quotes(source) + " \u2192 " + common::in_quotes(target) +
            " range " + std::to_string(i + 1) + "/" + std::to_string(spans.size()) + ": " +
            std::to_string(span.start) + ".." + std::to_string(span.end));
        co_await MovementReplay::cutThenPaste(*this, *client, source, span, target, span, 200ms);
    }
}

// Shifts a range along its own track by cutting it and pasting it at the moved selection. With
// start 48000, end 96000 and an offset of -24000 it is pasted at 24000 to 72000. The two ranges
// may overlap, because the cut is finished before the paste.
QCoro::Task<void> PstlService::shiftClipsOnTrack(std::string track, Samples start, Samples end,
                                                 Samples offset) {
    auto client = co_await startConnection();
    co_await MovementReplay::cutThenPaste(*this, *client, track, Span{start, end}, track,
                                          Span{start + offset, end + offset}, 300ms);
}

} // namespace mirelo
