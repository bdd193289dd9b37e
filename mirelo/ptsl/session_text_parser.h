// The session text that Pro Tools exports (file list, clip list and track edit lists, times in
// samples) read into one value: header, clip-to-file table with each file found on this
// machine, and every track with its clip rows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirelo {

struct ClipFile {
    std::string clip_name;
    std::string source_file; // resolved path (the first candidate when none exists)

    nlohmann::ordered_json toJson() const;
    std::string toString() const;
    friend bool operator==(const ClipFile&, const ClipFile&) = default;
};

struct SessionClip {
    std::int64_t channel = 0;
    std::int64_t event = 0;
    std::string clip_name;
    std::int64_t start_time = 0; // samples
    std::int64_t end_time = 0;
    std::int64_t duration = 0;
    std::int64_t timestamp = 0; // 0 when the row has none
    std::string state;
    std::optional<std::string> source_file; // none when the clip is not in the clip-to-file table

    nlohmann::ordered_json toJson() const;
    std::string toString() const;
    friend bool operator==(const SessionClip&, const SessionClip&) = default;
};

struct SessionTrack {
    std::string track_name;
    std::string comments;
    std::string user_delay;
    std::string state;
    std::vector<SessionClip> clips;

    nlohmann::ordered_json toJson() const;
    std::string toString() const;
    friend bool operator==(const SessionTrack&, const SessionTrack&) = default;
};

struct SessionInfo {
    std::string session_name;
    std::string session_path;
    std::string sample_rate;
    std::string bit_depth;
    std::string session_start_timecode;
    std::string timecode_format;
    std::int64_t number_of_audio_tracks = 0;
    std::int64_t number_of_audio_clips = 0;
    std::int64_t number_of_audio_files = 0;
    std::vector<ClipFile> clip_files;
    std::vector<SessionTrack> tracks;

    nlohmann::ordered_json toJson() const;
    std::string toString() const;
    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// Stateless: every step is a static function. The parse never fails on malformed text; parts
// it cannot read are skipped, and only the first unreadable clip row of a track is reported.
class SessionParser {
public:
    // Whether a candidate path names an existing file; bare names are taken relative to the
    // current folder. File-system failures other than "not there" propagate to the caller.
    using FileExists = std::function<bool(const std::string& path)>;
    // Where the report of an unreadable clip row goes, one line per call.
    using PrintLine = std::function<void(std::string_view line)>;

    struct Options {
        FileExists exists; // empty: the real file system
        PrintLine print;   // empty: standard output
    };

    static SessionInfo parse(std::string_view text, const std::string& sessionPath = "");
    static SessionInfo parse(std::string_view text, const std::string& sessionPath,
                             const Options& options);

    // The POSIX folders an HFS-style location ("Drive:Projects:Film:") may stand for, each
    // ending in "/": under /Volumes first, then as the boot volume.
    static std::vector<std::string> hfsToPosixCandidates(std::string_view hfsPath);

    static bool fileExists(const std::string& path);

private:
    using Parameters = std::map<std::string, std::string>;
    using FileTable = std::map<std::string, std::string>; // file name -> HFS location
    // Clip name -> the file of its first row in the clip-to-file table.
    using ClipIndex = std::unordered_map<std::string, std::string>;

    class Lines; // the export's lines and where its sections end

    static void _readKeyLine(std::string_view line, Parameters& parameters);
    // Each reader takes the line a section begins at and gives the line after its end.
    static std::size_t _skipSection(const Lines& lines, std::size_t begin);
    static std::size_t _readKeyLines(const Lines& lines, std::size_t begin, Parameters& parameters);
    static std::size_t _readTable(const Lines& lines, std::size_t begin, std::string_view heading,
                                  const std::function<void(std::string_view)>& readRow);
    static std::optional<ClipFile> _readClipFileRow(std::string_view row,
                                                    const std::string& audioFilesFolder,
                                                    const FileTable& files,
                                                    const FileExists& exists);
    static std::string _resolveSourcePath(const std::optional<std::string>& location,
                                          const std::string& audioFilesFolder,
                                          const std::string& fileName, const FileExists& exists);
    static std::size_t _readTrackSection(const Lines& lines, std::size_t begin,
                                         const ClipIndex& clipFiles, const PrintLine& print,
                                         std::optional<SessionTrack>& track);
    static std::optional<SessionClip> _parseClipLine(std::string_view row,
                                                     const ClipIndex& clipFiles);
};

} // namespace mirelo
