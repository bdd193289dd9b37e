// Session templates: routing imported tracks onto duplicates of the template's tracks, turning a
// Pro Tools template file into a cached session, and importing a template session's tracks at
// the top of the open session.

#include "services/protools/pstl_service.h"
#include "services/protools/template_matching_plan.h"

#include "io/app_support_path.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "common/text.hpp"

namespace mirelo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Name of the throwaway track that importTemplateSessionAtTop creates before an import and deletes
// by name afterwards. The message asking for manual removal spells the name out as well, so the
// two must change together.
constexpr auto placeholderTrack = "TARVOTEMPTRACK";

// The separator goes in only once the result holds text: {"A", "B"} with ", " gives "A, B", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& names, const std::string& separator) {
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : separator) + name;
    return out;
}

// The clip names on each track the session text lists.
using ClipsByTrack = std::map<std::string, std::multiset<std::string>>;

// Exports the session as text and parses it to learn which clip names sit on which track. Tracks
// that share a name pool their clips in one entry, and the multiset keeps repeated names, so a
// clip used twice counts twice.
QCoro::Task<ClipsByTrack> clipsByTrack(std::shared_ptr<PtslClient> client) {
    const std::string text = co_await client->getSessionAsText();
    SessionParser::Options options;
    // The two hooks are stubs: every existence question is answered with no and printed output is
    // dropped, because only track and clip names are taken from the result.
    options.exists = [](const std::string&) { return false; };
    options.print = [](std::string_view) {};
    const SessionInfo session = SessionParser::parse(text, "", options);
    ClipsByTrack clips;
    for (const auto& track : session.tracks) {
        // operator[] makes an entry even for a track without clips, so an empty track is still
        // present in the map.
        auto& names = clips[track.track_name];
        for (const auto& clip : track.clips)
            names.insert(clip.clip_name);
    }
    co_return clips;
}

// Whether every clip of `wanted` is among `have`.
bool holdsAll(const std::multiset<std::string>& have, const std::multiset<std::string>& wanted) {
    // std::includes needs sorted ranges, which multisets provide, and it respects repeats: {a, a}
    // is not contained in {a, b}. An empty `wanted` is contained in everything.
    return std::includes(have.begin(), have.end(), wanted.begin(), wanted.end());
}

bool hasTrack(const OrderedJson& reply, const std::string& name) {
    return templateTrackTableOf(reply).names.contains(name);
}

using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// Selects and deletes the track until the track list no longer names it, at most `attempts`
// times; an unreadable list counts as not deleted. Answers whether it is gone.
QCoro::Task<bool> deleteUntilGone(std::shared_ptr<PtslClient> client, UiAutomation& ui,
                                  std::string name, int attempts,
                                  std::chrono::milliseconds afterSelect,
                                  std::chrono::milliseconds afterDelete, Wait wait) {
    // The track is selected again on every round because ui.deleteTrack() takes no name and works
    // on the selection. Only reading the track list is guarded: an exception from selecting or
    // deleting ends the retries and reaches the caller.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        co_await client->selectTrack(name);
        co_await wait(afterSelect);
        co_await ui.deleteTrack();
        co_await wait(afterDelete);
        bool gone = false;
        try {
            gone = !hasTrack(co_await client->getAllTracks(), name);
        } catch (...) {
        }
        if (gone)
            co_return true;
    }
    co_return false;
}

// Suffix test that accepts only whole path components: "/Vol/a/b.ptx" ends with "a/b.ptx" at a
// boundary, while "/Vol/xa/b.ptx" does not. An empty tail never matches.
bool endsWithAtBoundary(std::string_view text, std::string_view tail) {
    if (tail.empty() || !text.ends_with(tail))
        return false;
    // Equal lengths must be settled here, since the index below would otherwise wrap around below
    // zero.
    if (text.size() == tail.size())
        return true;
    return text[text.size() - tail.size() - 1] == '/' || tail.front() == '/';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Template matching

QCoro::Task<std::shared_ptr<PtslClient>> PstlService::reconnect() {
    // The connection is dropped before a new one is started. A caller holding an earlier client
    // has to replace it with the one returned here, as applyTemplateMatching does.
    co_await resetConnection();
    co_return co_await startConnection();
}

// Moves clips by cut and paste and then proves the move by comparing the clip names read before
// and after. If the paste or the proof fails, the clipboard is pasted back onto the source and the
// first failure is rethrown. A normal return is therefore the caller's permission to delete the
// source track.
QCoro::Task<void> PstlService::moveAllClipsToTrack(std::string source, std::string destination) {
    auto client = co_await startConnection();
    // This snapshot has to be taken before the cut, because afterwards the source no longer shows
    // what must arrive. A source the session text does not list gives an empty set.
    const ClipsByTrack before = co_await clipsByTrack(client);
    const auto sourceClips =
        before.contains(source) ? before.at(source) : std::multiset<std::string>{};

    co_await pause(50ms);
    // The cut acts on the current selection, so the whole timeline and then the source track are
    // selected first. Up to and including the cut, an exception goes straight to the caller
    // without any attempt to paste back.
    OrderedJson whole = fullTimelineSelection();
    co_await client->setTimelinetoSelection(whole);
    co_await pause(50ms);
    co_await client->selectTrack(source);
    co_await pause(50ms);
    log("  [moveClips] cutting from " + common::in_quotes(source) + "...");
    co_await client->cut();
    co_await pause(200ms);

    // From here on the clips live on the clipboard only until they land somewhere.
    std::exception_ptr failure;
    // The clipboard onto the whole timeline of one track.
    auto pasteOnto = [this, client](std::string track) -> QCoro::Task<void> {
        // The selection is set anew for each paste, since this lambda may run twice: once for the
        // destination and once more to put the clips back.
        OrderedJson selection = fullTimelineSelection();
        co_await client->setTimelinetoSelection(selection);
        co_await pause(50ms);
        co_await client->selectTrack(std::move(track));
        co_await pause(50ms);
        co_await client->paste();
        co_await pause(500ms);
        co_await ui().dismissAutomationMismatch();
    };
    try {
        log("  [moveClips] pasting into " + common::in_quotes(destination) + "...");
        co_await pasteOnto(destination);
        const ClipsByTrack after = co_await clipsByTrack(client);
        auto on = [&after](const std::string& name) {
            return after.contains(name) ? after.at(name) : std::multiset<std::string>{};
        };
        // The test is containment, not equality, so clips the destination already had do no harm.
        // With source {a, a}, a destination of {a, a, x} passes and {a, x} fails. Only names are
        // compared, not positions.
        if (!holdsAll(on(destination), sourceClips))
            throw std::runtime_error("the clips of " + common::in_quotes(source) +
                                     " did not land on " + common::in_quotes(destination));
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is stored and the
        // recovery, which has to await, runs after the handler. The other functions here that keep
        // an exception_ptr follow the same pattern.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;

    log("  [moveClips] putting the clips back on " + common::in_quotes(source) + "...");
    std::exception_ptr backFailure;
    // A failure while pasting back is only logged, so that the caller still receives the original
    // reason the move failed.
    try {
        co_await pasteOnto(source);
    } catch (...) {
        backFailure = std::current_exception();
    }
    if (backFailure)
        log("  [moveClips] \u2717 putting the clips back failed: " + errorText(backFailure));
    std::rethrow_exception(failure);
}

// Works through one template at a time: duplicate its track once per incoming track, convert the
// widths that differ, then for each pair move the clips, delete the emptied track and give its
// name to the duplicate. Most problems skip just the group or pair concerned, so the remaining
// ones still get their template.
QCoro::Task<void>
PstlService::applyTemplateMatching(std::vector<std::pair<std::string, std::string>> routing) {
    const std::vector<TemplateGroup> groups = groupTemplateRouting(routing);
    if (groups.empty())
        co_return;

    auto client = co_await startConnection();
    const Wait waitFor = [this](std::chrono::milliseconds wait) { return pause(wait); };

    // Waits until Pro Tools answers HostReadyCheck with true, on a fresh connection each time.
    auto waitForProTools = [this, &client](int attempts) -> QCoro::Task<void> {
        // `client` is captured by reference, so each reconnect also replaces the one the enclosing
        // function uses. Running out of attempts is not reported; the function simply returns.
        // With a one-second pause per failed attempt, 120 attempts wait at least two minutes.
        for (int attempt = 0; attempt < attempts; ++attempt) {
            bool ready = false;
            try {
                client = co_await reconnect();
                ready = co_await client->hostReadyCheck();
            } catch (...) {
            }
            if (ready)
                co_return;
            co_await pause(1s);
        }
    };

    for (const auto& group : groups) {
        const std::string& T = group.templateName;
        const std::vector<std::string>& incoming = group.incoming;
        const std::size_t n = incoming.size();

        OrderedJson reply;
        // Up to ten reads, with nine pauses of two seconds between them. The tenth failure is
        // rethrown and ends the whole run, not just this group, as does a reconnect that throws.
        for (int attempt = 1;; ++attempt) {
            std::exception_ptr failure;
            try {
                reply = co_await client->getAllTracks();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure)
                break;
            if (attempt == 10)
                std::rethrow_exception(failure);
            log("[Template] PT busy, retrying in 2s (attempt " + std::to_string(attempt) +
                "/10)...");
            co_await pause(2s);
            client = co_await reconnect();
        }
        // The track list as it was before duplicating. Finding the new tracks and looking up the
        // incoming widths both rely on it, so it must not be refreshed after the duplication.
        const TemplateTrackTable table = templateTrackTableOf(reply);
        const TemplateSource source = templateSourceOf(table, T);
        // Inside this switch, `continue` moves on to the next template group, while `break` only
        // leaves the switch and goes on to the duplication.
        switch (source.kind) {
        case TemplateSource::Kind::missing:
            log("Template " + common::in_quotes(T) + " not found in session, skipping");
            continue;
        case TemplateSource::Kind::emptyFolder:
            log("\u2717 Template folder " + common::in_quotes(T) +
                " has no audio member \u2014 skipping template matching for this group "
                "(clips left on their imported tracks)");
            continue;
        case TemplateSource::Kind::folderMember:
            log("Template " + common::in_quotes(T) + " is a folder \u2014 duplicating member " +
                common::in_quotes(source.track) + " (duplicates land inside the folder)");
            break;
        case TemplateSource::Kind::track:
            break;
        }
        const int W = source.width;

        // Duplicating: the new names are those the track list did not hold before.
        co_await client->selectTrack(source.track);
        // Takes only a count and works on the track selected just before, so nothing may change
        // the selection between the two calls.
        co_await ui().duplicateTrack(static_cast<int>(n));
        co_await pause(2s);
        co_await waitForProTools(120);
        const TemplateTrackTable after = templateTrackTableOf(co_await client->getAllTracks());
        const std::vector<std::string> D = addedTracks(table, after);
        // Duplicates and incoming tracks are paired by index, so too few of them rules out the
        // whole group before a single clip has moved. Surplus new tracks are left unused, because
        // the loop below stops at n.
        if (D.size() < n) {
            log("\u2717 Expected " + std::to_string(n) + " duplicates of " + common::in_quotes(T) +
                ", got " + std::to_string(D.size()) +
                " \u2014 skipping template matching for this group");
            continue;
        }

        // Width conversion of the duplicates whose incoming track has another width, in one
        // script run.
        const std::vector<std::string> convert = duplicatesToConvert(table, incoming, D, W);
        if (!convert.empty()) {
            log("  [template] Converting " + std::to_string(convert.size()) + " duplicate(s) to " +
                (W == 2 ? "mono" : "stereo") + " in one pass");
            std::exception_ptr failure;
            // Conversion comes before any clips are moved, so a failure here can drop the group
            // and leave the clips on their imported tracks.
            try {
                co_await client->selectTracks(convert);
                co_await pause(200ms);
                // The argument is the width to convert to, the opposite of the template's: 1 when
                // W is 2, otherwise 2. This matches the "mono" or "stereo" in the log line above.
                co_await ui().setTrackHeight(W == 2 ? 1 : 2);
                co_await pause(500ms);
                co_await waitForProTools(60);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                log("\u2717 Format conversion failed for [" + joined(convert, ", ") + "]: " +
                    errorText(failure) + " \u2014 skipping template matching for this group");
                continue;
            }
        }

        for (std::size_t j = 0; j < n; ++j) {
            const std::string& Dj = D[j];
            const std::string& Ij = incoming[j];
            const std::string& dupType = after.type.at(Dj);
            // Tested before anything is cut, so an unsuitable destination leaves the incoming
            // clips untouched. A type the track list left empty is logged as "unknown".
            if (!isAudioTrackType(dupType)) {
                log("\u2717 Destination " + common::in_quotes(Dj) + " is " +
                    common::in_quotes(dupType.empty() ? "unknown" : dupType) +
                    ", not an audio track \u2014 skipping (clips left safe on " +
                    common::in_quotes(Ij) + ")");
                continue;
            }
            std::exception_ptr failure;
            // Each pair has its own try block: a failure is logged below and the next pair is
            // still handled.
            try {
                co_await pause(50ms);
                co_await client->selectTrack(Dj);
                log("Applying template " + common::in_quotes(T) + " to track " +
                    common::in_quotes(Ij) + " via duplicate " + common::in_quotes(Dj));
                co_await pause(200ms);
                // This throws unless the clips were seen on the duplicate, so the deletion below
                // is never reached while they might exist only on the incoming track.
                co_await moveAllClipsToTrack(Ij, Dj);
                // The move obtains a client of its own, so the current one is asked for again
                // before going on.
                client = co_await startConnection();
                const bool deleted =
                    co_await deleteUntilGone(client, ui(), Ij, 2, 50ms, 150ms, waitFor);
                // The duplicate can take over the incoming name only once the old track is gone,
                // because Pro Tools keeps track names unique. If the deletion fails, no rename is
                // tried and the duplicate stays under its own name.
                if (!deleted) {
                    log("\u2717 Could not delete emptied " + common::in_quotes(Ij) +
                        " \u2014 the clips are safe on " + common::in_quotes(Dj) +
                        ", which keeps that name");
                } else if (co_await renamedOrRefused(*client, Dj, Ij)) {
                    log("\u2713 Template match applied: " + common::in_quotes(Ij) + " \u2190 " +
                        common::in_quotes(T));
                } else {
                    log("\u2717 Pro Tools refused to rename " + common::in_quotes(Dj) + " to " +
                        common::in_quotes(Ij) + " \u2014 the clips of " + common::in_quotes(Ij) +
                        " are on " + common::in_quotes(Dj));
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                log("\u2717 Failed to apply template match for " + common::in_quotes(Ij) + ": " +
                    errorText(failure));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Template materialisation

std::string templateKindText(TemplateKind kind) {
    return kind == TemplateKind::ptxt ? "TemplateKind.ptxt" : "TemplateKind.ptx";
}

TemplateKind PstlService::classifyTemplate(std::string_view path) {
    // The test ignores case, so "A.PTXT" is a ptxt. Any other path, even one without an extension,
    // counts as ptx.
    return common::ascii_lower(path).ends_with(".ptxt") ? TemplateKind::ptxt : TemplateKind::ptx;
}

// The cached session is used only if both files exist and both times can be read. Any doubt
// answers false, which leads to a rebuild. The error_code overloads keep file system errors from
// being thrown.
bool PstlService::shouldUseCache(const std::string& templateFile, const std::string& targetFile) {
    std::error_code error;
    if (!fs::exists(targetFile, error) || !fs::exists(templateFile, error))
        return false;
    const auto target = fs::last_write_time(targetFile, error);
    if (error)
        return false;
    // The error has to be checked after this read too: on failure the call returns the smallest
    // possible time, which would make any cached file look fresh.
    const auto source = fs::last_write_time(templateFile, error);
    if (error)
        return false;
    // Equal times count as fresh: a cache written at 10:00 serves a template changed at 10:00, but
    // not one changed at 10:01.
    return !(target < source);
}

// With "/S/" and "Drums" the result is "/S/tarvo_templates/Drums/Drums.ptx"; one trailing slash is
// dropped. The layout must agree with the cache folder that _materializeFromPtxt hands to Pro
// Tools, since that function then waits for a session at this path.
std::string PstlService::targetPtxPathFor(std::string supportFolder, const std::string& name) {
    if (supportFolder.ends_with('/'))
        supportFolder.pop_back();
    return supportFolder + "/tarvo_templates/" + name + "/" + name + ".ptx";
}

// Only the last extension is removed: "/a/Mix.v2.ptx" gives "Mix.v2". A leading dot is not taken
// for an extension, so ".ptxt" stays whole, and a path ending in a slash gives an empty string.
std::string PstlService::basenameNoExt(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        base = base.substr(0, dot);
    return std::string(base);
}

std::string PstlService::mockFolderName() {
    const std::uint32_t counter = ++folderNames_;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Keeps the low 32 bits of the clock. Mixing in the counter makes two names differ even when
    // they are requested within the same microsecond.
    const std::uint32_t value = static_cast<std::uint32_t>(micros) ^ counter;
    static const char digits[] = "0123456789abcdef";
    std::string hex(8, '0');
    // Fills in the hex digits from the right, lowest four bits first, so the value 0x1a2b becomes
    // "00001a2b" and the name "_tarvo_00001a2b". _materializeFromPtxt cuts off the seven-character
    // prefix by its length, so changing the prefix means changing that too.
    for (std::size_t i = 0; i < 8; ++i)
        hex[7 - i] = digits[(value >> (4 * i)) & 0xF];
    return "_tarvo_" + hex;
}

// Paths match when they are equal or when either one is the tail of the other at a component
// boundary, so a volume name in front of one of them does no harm. A differing path does not rule
// a session out: an equal, non-empty name is enough on its own.
bool PstlService::sessionMatches(std::string_view openName, std::string_view openPath,
                                 std::string_view wantedName, std::string_view wantedPath) {
    if (!openPath.empty() && (openPath == wantedPath || endsWithAtBoundary(openPath, wantedPath) ||
                              endsWithAtBoundary(wantedPath, openPath)))
        return true;
    return !openName.empty() && openName == wantedName;
}

std::string PstlService::_ptSessionTemplatesDir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        throw std::runtime_error(
            "Cannot resolve HOME env var; needed for PT Session Templates dir");
    return std::string(home) + "/Documents/Pro Tools/Session Templates";
}

// A failed query and an empty path both give nullopt, which the callers take as having no session
// to close or reopen.
QCoro::Task<std::optional<std::string>> PstlService::_capturePrevSessionPath() {
    try {
        const OrderedJson session = co_await getCurrentSession();
        const std::string path = jsonText(session, "session_path");
        if (!path.empty())
            co_return path;
    } catch (...) {
    }
    co_return std::nullopt;
}

// Polls until the open session matches. A failed query counts as "not yet", since Pro Tools may be
// busy or between sessions. Running out of time returns false, and captureInPlaceOfPrevious turns
// that into an exception with its own text.
QCoro::Task<bool> PstlService::waitForSessionOpen(std::string name, std::string path) {
    log("[SessionWait] waiting for name=" + common::in_quotes(name) +
        " path=" + common::in_quotes(path));
    // The poll count bounds the wait as well, so injected pauses cannot make it spin for
    // the whole deadline.
    constexpr int maxPolls = 240;
    // 240 polls with pauses of 500 ms come to the same 120 seconds, so with real pauses both
    // limits lie close together.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    std::string lastSeen = "<none>";
    int k = 0;
    while (std::chrono::steady_clock::now() < deadline && k < maxPolls) {
        ++k;
        // Logs polls 1, 10, 20 and so on to keep the log short. `lastSeen` is updated on every
        // poll, so the timeout line still shows the latest state.
        const bool report = k == 1 || k % 10 == 0;
        std::exception_ptr failure;
        try {
            const OrderedJson session = co_await getCurrentSession();
            const std::string openPath = jsonText(session, "session_path");
            const std::string openName = jsonText(session, "session_name");
            lastSeen = common::in_quotes(openName) + " (" + openPath + ")";
            if (sessionMatches(openName, openPath, name, path)) {
                log("[SessionWait] \u2713 matched after " + std::to_string(k) +
                    " poll(s): " + lastSeen);
                co_return true;
            }
            if (report)
                log("[SessionWait] poll " + std::to_string(k) + ": open session is " + lastSeen +
                    " \u2014 not the target yet");
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            lastSeen = "<no session / busy: " + errorText(failure) + ">";
            if (report)
                log("[SessionWait] poll " + std::to_string(k) + ": " + lastSeen);
        }
        co_await pause(500ms);
    }
    log("[SessionWait] \u2717 TIMEOUT after " + std::to_string(k) +
        " polls; last seen: " + lastSeen);
    co_return false;
}

QCoro::Task<TemplateMaterializationResult>
PstlService::materializeTemplate(std::string templatePath) {
    const TemplateKind kind = classifyTemplate(templatePath);
    log("[Template] materializeTemplate(" + common::in_quotes(templatePath) +
        ") \u2192 kind=" + templateKindText(kind));
    // A ptx is already a session, so its path is returned unchanged and without a track list. Only
    // the ptxt route opens anything in Pro Tools and returns captured tracks.
    if (kind == TemplateKind::ptx)
        co_return TemplateMaterializationResult{templatePath, std::nullopt};
    co_return co_await _materializeFromPtxt(std::move(templatePath));
}

namespace {

using Print = std::function<void(const std::string&)>;

// Reads the open template session's tracks (folders too), prints them and closes the session,
// saving it. `from` names the session in the printed line; no tracks fails with `emptyFailure`.
QCoro::Task<std::vector<ProToolsTrack>> captureTemplateTracks(PstlService& service,
                                                              std::string from,
                                                              std::string emptyFailure,
                                                              Print print) {
    std::vector<ProToolsTrack> tracks = co_await service.getProToolsTracks(false);
    std::vector<std::string> names;
    for (const auto& t : tracks)
        names.push_back(t.name);
    print("[Template] captured " + std::to_string(tracks.size()) + " track(s) from " + from + ": " +
          joined(names, ", "));
    if (tracks.empty())
        throw std::runtime_error(emptyFailure);
    auto client = co_await service.startConnection();
    // Closing has to wait until the tracks have been read, and it clears the way for reopening the
    // previous session.
    co_await client->closeSession();
    co_return tracks;
}

// Opens the session that was open before, when there was one; a failure is only printed.
QCoro::Task<void> restorePreviousSession(PstlService& service, std::optional<std::string> previous,
                                         Print print) {
    if (!previous)
        co_return;
    print("[Template] restoring previous session: " + *previous);
    std::exception_ptr failure;
    try {
        // Errors stop in this function so that the caller can still return its tracks or rethrow
        // the failure it is holding.
        auto client = co_await service.startConnection();
        co_await client->openSession(*previous);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print("[Template] restore failed: " + errorText(failure));
}

// File system errors are swallowed because this runs as the clean-up step outside the caller's try
// block, where an exception would skip reopening the previous session and hide the first failure.
void removeGroupFolder(const std::string& folder) {
    std::error_code ignored;
    if (fs::exists(folder, ignored))
        fs::remove_all(folder, ignored);
}

// What the printed lines and failures call the template session being opened.
struct TemplateTexts {
    std::string late;  // the failure when Pro Tools does not open it in time
    std::string from;  // the session named in the captured-tracks line
    std::string empty; // the failure when it has no tracks
};

// Closes the previous session, when there was one, makes or opens the template session with
// `open`, waits until Pro Tools shows `name` at `target` and reads its tracks. Whatever
// happened, `cleanUp` runs and the previous session is opened again; a failure is raised only
// after that.
QCoro::Task<std::vector<ProToolsTrack>> captureInPlaceOfPrevious(
    PstlService& service, std::shared_ptr<PtslClient> client, std::optional<std::string> previous,
    std::function<QCoro::Task<void>()> open, std::string name, std::string target,
    TemplateTexts texts, std::function<void()> cleanUp, Print print) {
    std::vector<ProToolsTrack> tracks;
    std::exception_ptr failure;
    // Closing the previous session is inside the try block as well, so if that step fails the
    // clean-up and the reopening still take place.
    try {
        if (previous) {
            print("[Template] closing previous session\u2026");
            co_await client->closeSession();
        }
        co_await open();
        if (!co_await service.waitForSessionOpen(name, target))
            throw std::runtime_error(texts.late);
        tracks = co_await captureTemplateTracks(service, texts.from, texts.empty, print);
    } catch (...) {
        failure = std::current_exception();
    }
    cleanUp();
    co_await restorePreviousSession(service, previous, print);
    if (failure)
        std::rethrow_exception(failure);
    co_return tracks;
}

} // namespace

// Returns the cached session when it is at least as new as the template. Otherwise it copies the
// template into a temporary group folder, has Pro Tools create a session from it in the cache
// folder, and reads that session's tracks. Later calls with an unchanged template can then take
// the cached route.
QCoro::Task<TemplateMaterializationResult> PstlService::_materializeFromPtxt(std::string path) {
    const Print printLine = [this](const std::string& line) { log(line); };
    const std::string N = basenameNoExt(path);
    const std::string support = resolveAppSupportPath([this](const QString& line) {
                                    log(line.toStdString());
                                }).toStdString();
    const std::string target = targetPtxPathFor(support, N);
    std::error_code ignored;
    const bool useCache = shouldUseCache(path, target);
    log("[Template] cache check: target=" + target +
        " exists=" + (fs::exists(target, ignored) ? "true" : "false") +
        " \u2192 useCache=" + (useCache ? "true" : "false"));
    if (useCache)
        co_return co_await _useCachedPtx(target);

    // Before anything reaches Pro Tools.
    const std::string templatesDir = _ptSessionTemplatesDir();
    auto client = co_await startConnection();
    const std::string G = mockFolderName();
    const std::string groupFolder = templatesDir + "/" + G;
    const std::string cacheFolder = support + "/tarvo_templates";
    const std::optional<std::string> previous = co_await _capturePrevSessionPath();
    log("[Template] materialize " + common::in_quotes(N) + " from ptxt: prev session = " +
        previous.value_or("<none>") + "; mock folder = " + groupFolder + "; target = " + target);

    // The lambda captures locals by reference. That holds because this function awaits
    // captureInPlaceOfPrevious to its end, so the locals outlive every call.
    const std::function<QCoro::Task<void>()> create = [&]() -> QCoro::Task<void> {
        fs::create_directories(groupFolder);
        // The folder and file names must equal the group and template names passed to
        // createSessionFromTemplate below, as those names are all that call is given to find the
        // template.
        fs::copy_file(path, groupFolder + "/" + N + ".ptxt", fs::copy_options::overwrite_existing);
        fs::create_directories(cacheFolder);
        // Pro Tools will not create a session over an existing session folder: an outdated
        // cached session is kept beside it under another name, never deleted.
        if (const fs::path sessionFolder = fs::path(target).parent_path();
            fs::exists(sessionFolder)) {
            // substr(7) drops "_tarvo_" and keeps the eight hex digits, giving for example "Drums
            // (outdated 00001a2b)". The test above looks at the folder rather than the .ptx, so a
            // folder without a session file is moved aside too.
            const fs::path aside = sessionFolder.string() + " (outdated " + G.substr(7) + ")";
            fs::rename(sessionFolder, aside);
            log("[Template] outdated cached session kept as " + aside.string());
        }
        log("[Template] createSessionFromTemplate(name=" + common::in_quotes(N) +
            ", template=" + common::in_quotes(N) + ", group=" + common::in_quotes(G) +
            ", location=" + common::in_quotes(cacheFolder) + ")");
        co_await client->createSessionFromTemplate(N, N, G, cacheFolder);
        log("[Template] createSessionFromTemplate returned");
    };
    const TemplateTexts texts{"Pro Tools did not open the template session " +
                                  common::in_quotes(N) + " in time",
                              "template " + common::in_quotes(N),
                              "Template " + common::in_quotes(N) +
                                  " reported no tracks \u2014 refusing to cache an empty template"};
    // Runs after the session has been created and read, or after a failure at any earlier step, so
    // the temporary group folder may not exist yet; removeGroupFolder copes with that.
    const std::function<void()> cleanUp = [&groupFolder] { removeGroupFolder(groupFolder); };
    std::vector<ProToolsTrack> tracks = co_await captureInPlaceOfPrevious(
        *this, client, previous, create, N, target, texts, cleanUp, printLine);
    co_return TemplateMaterializationResult{target, std::move(tracks)};
}

// Takes the same course as a fresh build, except that the session is opened instead of created.
// Only the session file is cached, not the track list, so the tracks are read again each time.
QCoro::Task<TemplateMaterializationResult> PstlService::_useCachedPtx(std::string target) {
    const Print printLine = [this](const std::string& line) { log(line); };
    auto client = co_await startConnection();
    const std::optional<std::string> previous = co_await _capturePrevSessionPath();
    log("[Template] using CACHED materialized ptx: " + target +
        " (prev session = " + previous.value_or("<none>") + ")");

    const std::function<QCoro::Task<void>()> open = [&]() -> QCoro::Task<void> {
        log("[Template] opening cached template\u2026");
        co_await client->openSession(target);
    };
    const TemplateTexts texts{"Pro Tools did not open the cached template " +
                                  common::in_quotes(target) + " in time",
                              "cached template",
                              "Cached template " + common::in_quotes(target) +
                                  " reported no tracks \u2014 refusing to cache an empty template"};
    // No temporary group folder was made on this route, so there is nothing to remove.
    const std::function<void()> nothing = [] {};
    const std::string name = basenameNoExt(target);
    std::vector<ProToolsTrack> tracks = co_await captureInPlaceOfPrevious(
        *this, client, previous, open, name, target, texts, nothing, printLine);
    co_return TemplateMaterializationResult{target, std::move(tracks)};
}

// Every failure is logged and answered with false instead of being thrown, so callers have to
// check the result.
QCoro::Task<bool> PstlService::importTemplateSessionAtTop(std::string sessionPath) {
    std::exception_ptr failure;
    try {
        co_await startConnection();
        co_await pause(1s);
        auto client = co_await startConnection();
        const TemplateTrackTable table = templateTrackTableOf(co_await client->getAllTracks());
        // Named arguments: a temporary passed into the import coroutine is freed twice by
        // this compiler.
        const std::string asNewTracks = "MT_ImportAsNewTrack";
        const PtslImportOptions defaults;
        // Without any track there is nothing to place the placeholder above, so the import runs
        // directly.
        if (table.order.empty()) {
            log("Blank session \u2014 importing template as new tracks...");
            const OrderedJson reply =
                co_await client->importSessionData(asNewTracks, sessionPath, defaults);
            log("Import result: " + reply.dump());
            co_return true;
        }
        const std::string& F = table.order.front();
        log("Creating placeholder above " + common::in_quotes(F) + "...");
        // Must come before the import: the placeholder sits above the first existing track while
        // the session data comes in, and is deleted once that is done.
        co_await client->createNewTrackAbove(placeholderTrack, 1, F);
        log("Importing template session as new tracks...");
        const OrderedJson reply =
            co_await client->importSessionData(asNewTracks, sessionPath, defaults);
        log("Import result: " + reply.dump());
        co_await pause(500ms);

        const std::string placeholder = placeholderTrack;
        const Wait waitFor = [this](std::chrono::milliseconds wait) { return pause(wait); };
        // A placeholder that survives three attempts is only logged. The tracks have been imported
        // by then, so the answer is still true.
        if (!co_await deleteUntilGone(client, ui(), placeholder, 3, 100ms, 200ms, waitFor))
            log("\u2717 TARVOTEMPTRACK placeholder could not be deleted \u2014 remove it manually");
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    log("Failed: " + errorText(failure));
    co_return false;
}

} // namespace mirelo
