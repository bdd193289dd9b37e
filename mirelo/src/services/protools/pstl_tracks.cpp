// The Pro Tools service's small edits of the open session: deleting and creating tracks, the
// import marker, the backup folder, clip selection, spot and scrolling to the earliest clip.

#include "services/protools/pstl_service.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "common/text.hpp"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

} // namespace

QCoro::Task<std::vector<std::string>>
PstlService::deleteTracksByName(std::vector<std::string> trackNames) {
    std::vector<std::string> remaining;
    if (trackNames.empty())
        co_return remaining;
    auto client = co_await startConnection();
    // Without the edit-link options the track selection does not carry the timeline range,
    // and the cut below would take nothing.
    try {
        co_await ui().prepareProTools();
    } catch (...) {
    }
    for (const auto& name : trackNames) {
        // Emptying the track first keeps Pro Tools from asking whether to delete a track that
        // holds clips. A failure here leaves the deletes to try all the same.
        try {
            OrderedJson selection = fullTimelineSelection();
            co_await client->setTimelinetoSelection(selection);
            co_await pause(50ms);
            co_await client->selectTrack(name);
            co_await pause(50ms);
            co_await client->cut();
            co_await pause(200ms);
        } catch (...) {
        }
        bool gone = false;
        for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
            try {
                // Never delete when the track could not be selected: the delete acts on
                // whatever is selected.
                co_await client->selectTrack(name);
                co_await pause(100ms);
                co_await ui().deleteTrack();
                co_await pause(200ms);
                const auto names = PstlService::trackNames(co_await client->getAllTracks());
                gone = std::find(names.begin(), names.end(), name) == names.end();
            } catch (...) {
            }
        }
        if (!gone)
            remaining.push_back(name);
    }
    co_return remaining;
}

QCoro::Task<std::vector<std::string>>
PstlService::prepareSessionTracksToMatch(std::vector<WantedTrack> wantedTracks) {
    auto client = co_await startConnection();
    std::set<std::string> existing;
    try {
        for (const auto& track : co_await getProToolsTracks(false))
            existing.insert(track.name);
    } catch (const std::exception& e) {
        log(std::string("[Prepare] could not read existing tracks (continuing blind): ") +
            e.what());
    }

    std::vector<std::string> failed;
    for (const auto& wanted : wantedTracks) {
        const std::string& label = wanted.name;
        if (existing.contains(label)) {
            log("[Prepare] " + common::in_quotes(label) +
                " already exists in the session \u2014 skipping create");
            continue;
        }
        std::string error;
        try {
            co_await client->createNewTrack(label, wanted.channels == 1 ? 1 : 2);
            existing.insert(label);
            continue;
        } catch (const std::exception& e) {
            error = e.what();
        }
        log("[Prepare] Failed to create track " + common::in_quotes(label) + ": " + error);
        failed.push_back(label);
    }
    co_return failed;
}

QCoro::Task<void> PstlService::createImportMarker(std::string name, std::string startTimecode) {
    const std::string where = common::in_quotes(name) + " @ " + startTimecode;
    try {
        auto client = co_await startConnection();
        co_await client->createMemoryLocationAt(name, startTimecode);
        log("[Marker] created " + where);
    } catch (const std::exception& e) {
        log("[Marker] could not create " + where + ": " + e.what());
    }
}

QCoro::Task<bool> PstlService::createBackup(std::vector<std::string> aafPaths) {
    if (aafPaths.empty())
        co_return true;
    std::string failure;
    try {
        auto client = co_await startConnection();
        co_await client->createNewBackupFolder();
        // Audio copied from the source with 1000-sample handles, relative timecode from
        // 01:00:00:00, no clip gain or volume automation: the client's defaults.
        PtslImportOptions options;
        options.playlistOptions = "ImportReplaceExistingPlaylists";
        options.videoOptions = "LinkToSourceVideo";
        for (const auto& path : aafPaths)
            co_await client->importSessionData("MT_ImportAsNewTrack", path, options);
        co_return true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // What was imported before the failure stays in the session.
    log("Failed to create backup: " + failure);
    co_return false;
}

QCoro::Task<void> PstlService::selectAllClipsOnTrack(std::string trackName) {
    try {
        auto client = co_await startConnection();
        co_await client->selectAllClipsOnTrack(trackName);
    } catch (const std::exception& e) {
        log("Error selecting all clips on track " + common::in_quotes(trackName) + ": " + e.what());
    }
}

QCoro::Task<void> PstlService::spot(std::string samplePosition) {
    try {
        auto position =
            common::parse_int64(common::trim(samplePosition, common::ascii_white_space));
        if (!position)
            throw std::invalid_argument("not a sample position: \"" + samplePosition + "\"");
        auto client = co_await startConnection();
        co_await client->spotPost(*position);
    } catch (const std::exception& e) {
        log(e.what());
    }
}

QCoro::Task<std::optional<std::int64_t>> PstlService::scrollEditWindowToEarliestClip() {
    auto client = co_await startConnection();
    const std::string text = co_await client->getSessionAsText();
    // Only the clips' positions are read: their files need not be looked for.
    SessionParser::Options options;
    options.exists = [](const std::string&) { return false; };
    const SessionInfo info = SessionParser::parse(text, "", options);

    const SessionTrack* best = nullptr;
    std::int64_t earliest = 0;
    for (const auto& track : info.tracks) {
        if (track.clips.empty())
            continue;
        std::int64_t start = track.clips.front().start_time;
        for (const auto& clip : track.clips)
            start = std::min(start, clip.start_time);
        // Only a strictly earlier start replaces the best: the first track wins a tie.
        if (!best || start < earliest) {
            best = &track;
            earliest = start;
        }
    }
    if (!best)
        co_return std::nullopt;

    co_await client->selectTrack(best->track_name);
    // Every time zero: the Tab below starts from the session start.
    OrderedJson zero = rangeMoveSelection(0, 0);
    co_await client->setTimelinetoSelection(zero);
    co_await ui().tabToNextClipBoundary();
    co_return earliest;
}

} // namespace mirelo
