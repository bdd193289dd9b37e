// Import of an AAF into the open session: the AAF is read by the real `weaver parse`, and its
// audio tracks land on the session's tracks as the Import request's options say.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "edit_model.h"

namespace standin {

// The parts of an Import request body that decide where clips land.
struct ImportRequest {
    std::string session_path;
    std::string audio_options = "CopyFromSourceAudio";
    std::string match_options = "MT_MatchTracks";
    std::string playlist_options = "DoNotImport";
    std::string timecode_units = "MaintainRelativeTimeCodeValues";
    std::string timecode_start = "01:00:00:00";
    bool adjust_start = false;

    // Reads the request body; throws std::invalid_argument naming what is wrong.
    static ImportRequest from_body(const json& body);
};

// Scripted faults of one import.
struct ImportFaults {
    std::int64_t offset = 0; // every clip lands this many samples off
    bool land_nothing = false;
    bool float_wavs = false; // written WAVs say IEEE float while holding integer samples
};

// Runs `weaver parse AAF` and returns the session description it prints. Throws
// std::runtime_error with weaver's last error line when it fails or passes the time limit.
json run_weaver(const std::filesystem::path& weaver, const std::filesystem::path& aaf,
                std::chrono::seconds limit);

// Lands every audio track of a parsed AAF on the open session. Returns the warnings of the
// import (clips that could not be placed); throws std::runtime_error on a failure that lands
// nothing (no session, unreadable description, unwritable media folder).
std::vector<CommandError> land_import(EditModel& model, const json& parsed,
                                      const ImportRequest& request, const ImportFaults& faults);

// Longest clip, in seconds, whose silence a copied WAV holds; longer clips are cut to it. The
// audio is never listened to, and a hostile AAF must not fill the disk.
inline constexpr int kMaxWavSeconds = 60;
// Bytes of WAV data one import may write before it fails as a full disk would.
inline constexpr std::uint64_t kMaxImportBytes = std::uint64_t{1} << 30;

} // namespace standin
