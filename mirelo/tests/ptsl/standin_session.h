// Small pieces of the tests that drive the Pro Tools stand-in in this process: its settings when
// the macOS command stand-ins must reach it, and a real AAF imported into its open session.
#pragma once

#include <filesystem>
#include <string>

#include "support.h"

namespace mirelo::test {

// A stand-in on free ports, its control port open and its run file (pid and ports) at `runfile`:
// the command stand-ins read the run file to reach it.
inline standin::Config standinReachedByRunFile(const std::filesystem::path& home,
                                               const std::filesystem::path& runfile) {
    standin::Config config;
    config.port = 0;
    config.control_port = 0;
    config.home = home;
    config.runfile = runfile;
    return config;
}

// Imports `aaf` into the open session as the application imports an AAF (new tracks, media
// copied, absolute timecode from 01:00:00:00). Answers "" when the import completed, else why
// it did not.
inline std::string importAaf(standin::test::Client& client, const std::filesystem::path& aaf) {
    nlohmann::json body = nlohmann::json::parse(R"({"import_type": "Session", "session_data": {
        "audio_options": "CopyFromSourceAudio", "audio_handle_size": 1000,
        "video_options": "LinkToSourceVideo", "match_options": "MT_ImportAsNewTrack",
        "playlist_options": "DoNotImport",
        "track_data_to_import": {"clip_gain": false, "clips_and_media": true, "volume_automation": false},
        "timecode_mapping_units": "MaintainAbsoluteTimeCodeValues",
        "timecode_mapping_start_time": "01:00:00:00",
        "adjust_session_start_time_to_match_source": true}})");
    body["session_path"] = aaf.string();
    grpc::Status ending;
    const auto answers = client.stream(ptsl::Import, body, &ending);
    if (!ending.ok())
        return "the import stream ended with: " + ending.error_message();
    if (answers.empty())
        return "the import gave no answer";
    if (answers.back().task_status != ptsl::Completed)
        return "the import did not complete: " + answers.back().error_text;
    return "";
}

} // namespace mirelo::test
