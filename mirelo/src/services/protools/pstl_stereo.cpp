// Stereo combining: each left and right mono track pair becomes one stereo track. The clips of
// both channels are cut over their whole span and pasted onto a temporary stereo track made
// above the left track; the mono tracks go only once they are empty, and a paste that did not
// land puts the clips back where they were.

#include "services/protools/pstl_service.h"
#include "services/protools/stereo_combine_plan.h"


#include <algorithm>
#include <exception>
#include <map>
#include <optional>

#include "common/text.hpp"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// Used just for the log line that introduces a pair. The switch has no default, so a compiler that
// checks enum switches can point out a category added later; the return after it covers a value
// outside the enumerators.
const char* categoryLabel(Category category) {
    switch (category) {
    case Category::speech:
        return "DX";
    case Category::music:
        return "MX";
    case Category::sfx:
        return "FX";
    case Category::unknown:
        return "Unknown";
    case Category::others:
        return "Others";
    case Category::video:
        return "Video";
    }
    return "Others";
}

// The stretch of the timeline to cut, the same for both tracks of a pair. Built only from readings
// where `out` is not before `in`, so the union of two spans keeps that order too.
struct SelectionSpan {
    std::int64_t in = 0;
    std::int64_t out = 0;
};

// Clip rows per track name, as the session text lists them now. A track the text does not list
// is absent: nothing is known of its clips.
using ClipCounts = std::map<std::string, std::size_t>;

} // namespace

// An integer is taken as it is; a string is trimmed and then parsed, so "48000 " gives 48000. A
// number with a fraction part in the JSON, even 48000.0, is neither and gives none, as does a null
// or a reply that is not an object.
std::optional<std::int64_t> selectionPoint(const OrderedJson& reply, const char* key) {
    auto it = reply.find(key);
    if (it == reply.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_string())
        return common::parse_int64(common::trim(it->get<std::string>(), common::ascii_white_space));
    return std::nullopt;
}

// The 2 is the channel count. The place comes from `anchor`, passed by name, so clearing the
// selection does not lose it.
QCoro::Task<void> PstlService::createNewTracksAbove(std::string name, std::string anchor) {
    auto client = co_await startConnection();
    co_await client->selectTracks(std::vector<std::string>{});
    co_await client->createNewTrackAbove(std::move(name), 2, std::move(anchor));
}

QCoro::Task<void> PstlService::selectTrack(std::string name) {
    auto client = co_await startConnection();
    co_await client->selectTrack(std::move(name));
}

// Works from one track list and one plan made before the first edit. For each pair it makes a
// temporary track T, cuts both channels in one go, pastes them onto T, counts the clips again,
// deletes the emptied mono tracks and at last renames T. The rename comes last because the final
// name may still belong to one of the mono tracks until they are gone.
QCoro::Task<PstlService::MergedNames>
PstlService::combineStereoTracks(Project project, std::set<Category> categories,
                                 QList<ProjectStereoPair> explicitPairs,
                                 std::set<std::string> preExistingNames) {
    // This connection, the track list and the first reading of the session text stand outside any
    // try block, so their failures reach the caller while the session is still unchanged.
    auto client = co_await startConnection();
    const std::vector<std::string> sessionNames = trackNames(co_await client->getAllTracks());
    const std::set<std::string> inSession(sessionNames.begin(), sessionNames.end());

    std::map<std::string, Category> categoryByName;
    for (const auto& track : project.tracks())
        categoryByName[track.name().toStdString()] = track.category();
    const StereoCombinePlan plan =
        planStereoCombine(sessionNames, categoryByName, explicitPairs, categories);
    for (const auto& [left, right] : plan.notInSession)
        log("[StereoMerge] Explicit pair skipped \u2014 not in session: " +
            common::in_quotes(left) + " + " + common::in_quotes(right));
    // Leaves before the session text is requested; the caller gets an empty list, not an error.
    if (!plan.anyPair) {
        log("No stereo pairs found.");
        co_return MergedNames{};
    }

    // The session text is read now and again right before anything is deleted or after a
    // paste, so that no track that still holds clips is ever deleted.
    auto readSession = [this, client]() -> QCoro::Task<SessionInfo> {
        // Only track names and clip counts are used from the parse, so `exists` can answer false
        // throughout, and whatever the parser prints goes to the service's log.
        const std::string text = co_await client->getSessionAsText();
        SessionParser::Options options;
        options.exists = [](const std::string&) { return false; };
        options.print = [this](std::string_view line) { log(std::string(line)); };
        co_return SessionParser::parse(text, "", options);
    };
    // This lambda and `readSession` are coroutines whose captures live in the lambda objects, not
    // in the coroutine frames. They must therefore stay named locals that outlive each awaited
    // call; a temporary that died while its task was suspended would leave dangling captures.
    auto clipCountsNow = [&readSession]() -> QCoro::Task<ClipCounts> {
        const SessionInfo session = co_await readSession();
        ClipCounts counts;
        for (const auto& track : session.tracks)
            counts[track.track_name] = track.clips.size();
        co_return counts;
    };
    // The names that are listed without clips; each one that holds clips gets a line.
    auto emptyOnes = [this](const ClipCounts& counts, const std::vector<std::string>& names) {
        std::vector<std::string> empty;
        for (const auto& name : names) {
            auto it = counts.find(name);
            // A track missing from the text is neither returned nor logged: its clips are unknown,
            // so it must not be offered for deletion.
            if (it == counts.end())
                continue;
            if (it->second > 0)
                log("[StereoMerge] " + common::in_quotes(name) + " still holds " +
                    std::to_string(it->second) + " clips \u2014 not deleting it");
            else
                empty.push_back(name);
        }
        return empty;
    };

    // Starts as the session's names and grows with each temporary and merged name, whereas
    // `inSession` stays as first read. Generated names are tested against this set, so a later
    // pair cannot be given a name an earlier one took.
    std::set<std::string> taken(sessionNames.begin(), sessionNames.end());
    // Numbers from 1 to the first free name: with "Rain.1" taken, "Rain" gives "Rain.2". The name
    // is not reserved here; the caller adds it to `taken` once it is in use.
    auto uniquifyMergedName = [&taken](const std::string& base) {
        for (int n = 1;; ++n)
            if (std::string name = base + "." + std::to_string(n); !taken.contains(name))
                return name;
    };

    // A snapshot from before the first pair. It decides which branch a pair takes and which sides
    // are measured for the cut; deletions rely on a later count.
    ClipCounts clipCounts;
    {
        const SessionInfo session = co_await readSession();
        log("[StereoMerge] Session clip counts:");
        for (const auto& track : session.tracks) {
            clipCounts[track.track_name] = track.clips.size();
            if (!track.clips.empty())
                log("[StereoMerge]   " + common::in_quotes(track.track_name) + ": " +
                    std::to_string(track.clips.size()) + " clips");
        }
    }
    auto countOf = [&clipCounts](const std::string& name) -> std::size_t {
        auto it = clipCounts.find(name);
        // An unlisted track counts as 0 here, so a pair of unlisted tracks enters the branch for
        // empty pairs. Nothing is lost there, since `emptyOnes` passes over names the text does
        // not list.
        return it == clipCounts.end() ? 0 : it->second;
    };

    MergedNames result;
    for (const auto& pair : plan.pairs) {
        const std::string& B = pair.base;
        const std::string& L = pair.left;
        const std::string& R = pair.right;
        const Category category = pair.category;

        const std::size_t KL = countOf(L), KR = countOf(R);
        const std::vector<std::string> monoTracks{L, R};
        log("\n[StereoMerge] Pair: " + common::in_quotes(L) + " (" + std::to_string(KL) +
            " clips) + " + common::in_quotes(R) + " (" + std::to_string(KR) + " clips) \u2192 " +
            common::in_quotes(B) + " (" + categoryLabel(category) + ")");

        if (KL == 0 && KR == 0) {
            log("[StereoMerge] Both tracks empty \u2014 deleting without creating stereo track");
            std::string failure;
            try {
                // Counted again because the snapshot may be out of date. If L has gained a clip
                // since, only R is returned and deleted, and the line reporting a deleted pair is
                // not written.
                const std::vector<std::string> empty =
                    emptyOnes(co_await clipCountsNow(), monoTracks);
                if (!empty.empty()) {
                    // `deleteTrack` takes no name and works on the selection, so the right tracks
                    // must be selected, and the selection given time to apply, before it is
                    // called.
                    co_await client->selectTracks(empty);
                    co_await pause(100ms);
                    co_await ui().deleteTrack();
                }
                if (empty.size() == 2)
                    log("[StereoMerge] \u2713 Deleted empty pair " + common::in_quotes(L) + " + " +
                        common::in_quotes(R));
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            if (!failure.empty())
                log("[StereoMerge] \u2717 Failed to delete empty pair: " + failure);
            // No stereo track was made, so the pair has no entry in the result.
            continue;
        }

        std::string failure;
        try {
            // The merged name, and room for it where a track already bears the base.
            std::string T = B + "_stereo_merge";
            if (taken.contains(T))
                T = uniquifyMergedName(T); // never paste over an older track of that name
            std::string N = B;
            // A base equal to L or R is no obstacle: that track belongs to the pair and is due for
            // deletion before the rename. Only a third track with that name needs one of the
            // measures below.
            if (inSession.contains(B) && B != L && B != R) {
                if (preExistingNames.contains(B)) {
                    // With an older "Rain" to be kept, the merged track becomes "Rain.1". The
                    // result still lists it under the base "Rain", so callers can find it.
                    N = uniquifyMergedName(B);
                    log("[StereoMerge] " + common::in_quotes(B) +
                        " is a pre-existing session track \u2014 leaving it untouched, merged "
                        "track will be " +
                        common::in_quotes(N));
                } else {
                    // A track the session text does not list is renamed, never deleted.
                    const ClipCounts now = co_await clipCountsNow();
                    // Being absent and having 0 clips are different cases, although W is 0 in
                    // both: only a track that is listed and has no clips may be deleted.
                    auto it = now.find(B);
                    const std::size_t W = it == now.end() ? 0 : it->second;
                    if (it != now.end() && W < 1) {
                        log("[StereoMerge] " + common::in_quotes(B) +
                            " exists but empty \u2014 deleting");
                        co_await client->selectTrack(B);
                        co_await pause(50ms);
                        co_await ui().deleteTrack();
                        co_await pause(100ms);
                    } else {
                        log("[StereoMerge] " + common::in_quotes(B) + " has " + std::to_string(W) +
                            " clips \u2014 renaming to " + common::in_quotes(B + " (Stereo)") +
                            " before merge");
                        co_await renameTracks(B, B + " (Stereo)");
                        co_await pause(100ms);
                    }
                }
            }

            log("[StereoMerge] Creating stereo track " + common::in_quotes(T) + " above " +
                common::in_quotes(L) + "...");
            co_await selectTrack(L);
            co_await createNewTracksAbove(T, L);
            taken.insert(T);
            log("[StereoMerge] \u2713 Created stereo track " + common::in_quotes(T));

            // The cut spans every clip of both tracks: from the earliest start to the latest
            // end over L and R, whichever holds them.
            log("[StereoMerge] selectAllClipsOnTrack(" + common::in_quotes(L) + ")...");
            std::optional<SelectionSpan> span;
            const std::vector<std::pair<std::string, std::size_t>> sides{{L, KL}, {R, KR}};
            for (const auto& [track, count] : sides) {
                // A side without clips has no extent to add. Since a pair with both sides empty
                // was handled above, at least one side is measured.
                if (count == 0)
                    continue;
                co_await client->selectAllClipsOnTrack(track);
                co_await pause(100ms);
                const OrderedJson selection = co_await client->getTimelineSelection();
                const auto in = selectionPoint(selection, "in_time");
                const auto out = selectionPoint(selection, "out_time");
                // Equal ends are accepted, reversed or missing ones are not. Throwing at this
                // point comes before the cut, so the clips are still on L and R.
                if (!in || !out || *out < *in)
                    throw std::runtime_error("unreadable timeline selection of " +
                                             common::in_quotes(track) + ": " + selection.dump());
                // With L at 48000 to 96000 and R at 24000 to 72000, the span becomes 24000 to
                // 96000. One shared range keeps the offset between the channels through cut and
                // paste.
                span = span ? SelectionSpan{std::min(span->in, *in), std::max(span->out, *out)}
                            : SelectionSpan{*in, *out};
            }
            if (!span)
                throw std::runtime_error("no clip range to cut");
            OrderedJson range = rangeMoveSelection(span->in, span->out);
            co_await client->setTimelinetoSelection(range);
            co_await pause(100ms);

            log("[StereoMerge] selectTracks([" + L + ", " + R + "]) + cut...");
            // Both tracks are selected for a single cut, so the clipboard holds the two channels
            // together. Two separate cuts would leave only the second one there.
            co_await client->selectTracks(monoTracks);
            co_await pause(100ms);
            co_await client->cut();
            co_await pause(100ms);

            log("[StereoMerge] selectTrack(" + common::in_quotes(T) + ") + paste...");
            // The clipboard onto the tracks at the selection's start; the failure text, or "".
            auto pasteOnto = [this,
                              client](std::vector<std::string> tracks) -> QCoro::Task<std::string> {
                // Errors become text instead of leaving the lambda, because a call can fail after
                // the clips have landed, for instance while the mismatch dialog is being
                // dismissed. The caller must get as far as counting them.
                try {
                    co_await client->selectTracks(std::move(tracks));
                    co_await pause(100ms);
                    co_await client->paste();
                    co_await pause(100ms);
                    co_await ui().dismissAutomationMismatch();
                } catch (...) {
                    co_return errorText(std::current_exception());
                }
                co_return std::string();
            };
            const std::vector<std::string> stereoTrack{T};
            std::string pasteFailure = co_await pasteOnto(stereoTrack);
            // Whether the clips landed decides, not what the calls answered.
            ClipCounts now = co_await clipCountsNow();
            // Without this check, `now[T]` below would insert a 0 for an unlisted track, and a
            // paste of unknown outcome would be treated as one that failed.
            if (!now.contains(T))
                throw std::runtime_error("the session text does not list " + common::in_quotes(T));
            if (now[T] == 0) {
                if (pasteFailure.empty())
                    pasteFailure = "no clip landed on " + common::in_quotes(T);
                log("[StereoMerge] \u2717 Paste to " + common::in_quotes(T) +
                    " failed: " + pasteFailure + " \u2014 keeping L/R tracks");
                // The cut clips are still on the clipboard: back onto L and R at their place.
                // When the cut left clips there, the clipboard is not theirs to paste over them.
                if (now[L] == 0 && now[R] == 0) {
                    // The paste lands at the start of the timeline selection, so the original
                    // range is set again to bring the clips back to their old position.
                    OrderedJson back = rangeMoveSelection(span->in, span->out);
                    co_await client->setTimelinetoSelection(back);
                    co_await pause(100ms);
                    if (const std::string failed = co_await pasteOnto(monoTracks); !failed.empty())
                        log("[StereoMerge] \u2717 Putting the clips back failed: " + failed);
                    now = co_await clipCountsNow();
                    // Success needs clips on L or R and none on T. In any other case T may be the
                    // only place that holds them, so it is kept.
                    if (now[L] + now[R] == 0 || now[T] != 0) {
                        log("[StereoMerge] \u2717 The clips could not be put back on " +
                            common::in_quotes(L) + " + " + common::in_quotes(R) +
                            " \u2014 keeping temp track " + common::in_quotes(T));
                        continue;
                    }
                    log("[StereoMerge] Clips put back on " + common::in_quotes(L) + " + " +
                        common::in_quotes(R));
                }
                log("[StereoMerge] Cleaning up temp track " + common::in_quotes(T) + "...");
                // T was counted as empty, so a failed deletion costs no clips and leaves just a
                // spare track; the error is dropped for that reason.
                try {
                    co_await client->selectTrack(T);
                    co_await ui().deleteTrack();
                } catch (...) {
                }
                continue;
            }
            if (!pasteFailure.empty())
                log("[StereoMerge] paste answered " + pasteFailure + " \u2014 the clips are on " +
                    common::in_quotes(T));

            log("[StereoMerge] Deleting " + common::in_quotes(L) + " + " + common::in_quotes(R) +
                "...");
            // Uses the count taken after the paste. If R still holds 2 clips and L none, only L is
            // deleted; if both still hold clips, `gone` starts out true and the loop is skipped.
            const std::vector<std::string> empty = emptyOnes(now, monoTracks);
            bool gone = empty.empty();
            for (int attempt = 1; attempt <= 3 && !gone; ++attempt) {
                std::string attemptFailure;
                try {
                    co_await client->selectTracks(empty);
                    co_await pause(100ms);
                    co_await ui().deleteTrack();
                    co_await pause(150ms);
                    const std::vector<std::string> names =
                        trackNames(co_await client->getAllTracks());
                    // The track list read afterwards decides whether the deletion worked, not the
                    // return of the interface call. One remaining name is enough for another
                    // attempt.
                    gone = std::none_of(names.begin(), names.end(), [&empty](const auto& n) {
                        return std::find(empty.begin(), empty.end(), n) != empty.end();
                    });
                } catch (...) {
                    attemptFailure = errorText(std::current_exception());
                }
                if (!attemptFailure.empty())
                    log("[StereoMerge] delete attempt " + std::to_string(attempt) +
                        " error: " + attemptFailure);
                else if (!gone)
                    log("[StereoMerge] delete attempt " + std::to_string(attempt) +
                        ": L/R still present \u2014 retrying");
            }
            if (!gone)
                log("[StereoMerge] \u2717 Could not delete " + common::in_quotes(L) + "/" +
                    common::in_quotes(R) +
                    " after 3 attempts \u2014 empty leftovers remain (clips safe on stereo "
                    "track)");

            log("[StereoMerge] Renaming " + common::in_quotes(T) + " \u2192 " +
                common::in_quotes(N));
            std::string merged = N;
            // The connection is requested again, as the shared client may have been replaced
            // during the edits. The temporary pointer lives until the whole awaited expression
            // ends, which keeps the referenced client alive during the rename. A refusal does not
            // fail the pair: the clips are on T, so T is reported as the final name.
            if (!co_await renamedOrRefused(*co_await startConnection(), T, N)) {
                log("[StereoMerge] \u2717 Pro Tools kept the name " + common::in_quotes(T));
                merged = T;
            }
            // A base appears once in the result. When two pairs share one, the later name replaces
            // the earlier and the entry keeps its first position.
            if (auto it = std::find_if(result.begin(), result.end(),
                                       [&B](const auto& entry) { return entry.first == B; });
                it != result.end())
                it->second = merged;
            else
                result.emplace_back(B, merged);
            taken.insert(merged);
            log("[StereoMerge] \u2713 Done with pair " + common::in_quotes(B) + " \u2192 " +
                common::in_quotes(merged));
        } catch (...) {
            // Ends this pair only; the loop goes on with the next. The text is carried out of the
            // handler, where C++ permits no co_await.
            failure = errorText(std::current_exception());
        }
        if (!failure.empty())
            log("[StereoMerge] \u2717 Failed to process stereo pair " + common::in_quotes(B) +
                ": " + failure);
    }
    co_return result;
}

} // namespace mirelo
