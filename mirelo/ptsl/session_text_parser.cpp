#include "session_text_parser.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/text.hpp"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using common::trim;

constexpr std::string_view kWhite = common::ascii_white_space;
constexpr std::string_view kLineSpace = " \t\f\v"; // white space that stays within a line
constexpr std::string_view kFilesMark = "O N L I N E  F I L E S";
constexpr std::string_view kClipsMark = "O N L I N E  C L I P S";

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// Exports written on other systems end their lines with CR LF or a lone CR; the block and row
// structure is defined in line feeds, so every line end becomes one.
std::string unifyLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Sections are separated by two empty lines: split at every run of three or more line feeds.
std::vector<std::string_view> splitBlocks(std::string_view text) {
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\n') {
            ++i;
            continue;
        }
        std::size_t run = i;
        while (run < text.size() && text[run] == '\n')
            ++run;
        if (run - i >= 3) {
            blocks.push_back(text.substr(start, i - start));
            start = run;
        }
        i = run;
    }
    blocks.push_back(text.substr(start));
    return blocks;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// A decimal integer with an optional sign, nothing else; none on overflow.
std::optional<std::int64_t> readInteger(std::string_view s) {
    return common::parse_int64(trim(s, kWhite));
}

std::string normaliseKey(std::string_view raw) {
    std::string key(trim(raw, kWhite));
    for (char& c : key)
        if (c == ' ')
            c = '_';
    std::string out;
    out.reserve(key.size());
    for (char c : key)
        if (c != '-')
            out.push_back(c);
    for (std::size_t at; (at = out.find("#_")) != std::string::npos;)
        out.erase(at, 2);
    return common::ascii_lower(out);
}

std::string valueOr(const std::map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

// The values of `items` as a JSON array, in their order.
template <typename T> nlohmann::ordered_json jsonArray(const std::vector<T>& items) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : items)
        array.push_back(item.toJson());
    return array;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Values

nlohmann::ordered_json ClipFile::toJson() const {
    nlohmann::ordered_json j;
    j["clip_name"] = clip_name;
    j["source_file"] = source_file;
    return j;
}

std::string ClipFile::toString() const {
    return "ClipFile(name: " + clip_name + ", file: " + source_file + ")";
}

nlohmann::ordered_json SessionClip::toJson() const {
    nlohmann::ordered_json j;
    j["channel"] = channel;
    j["event"] = event;
    j["clip_name"] = clip_name;
    j["start_time"] = start_time;
    j["end_time"] = end_time;
    j["duration"] = duration;
    j["timestamp"] = timestamp;
    j["state"] = state;
    j["source_file"] = source_file ? nlohmann::ordered_json(*source_file) : nullptr;
    return j;
}

std::string SessionClip::toString() const {
    return "SessionClip(event: " + std::to_string(event) + ", name: " + clip_name +
           ", start: " + std::to_string(start_time) + ", end: " + std::to_string(end_time) + ")";
}

nlohmann::ordered_json SessionTrack::toJson() const {
    nlohmann::ordered_json j;
    j["track_name"] = track_name;
    j["comments"] = comments;
    j["user_delay"] = user_delay;
    j["state"] = state;
    j["clips"] = jsonArray(clips);
    return j;
}

std::string SessionTrack::toString() const {
    return "SessionTrack(name: " + track_name + ", clips: " + std::to_string(clips.size()) + ")";
}

nlohmann::ordered_json SessionInfo::toJson() const {
    nlohmann::ordered_json j;
    j["session_name"] = session_name;
    j["session_path"] = session_path;
    j["sample_rate"] = sample_rate;
    j["bit_depth"] = bit_depth;
    j["session_start_timecode"] = session_start_timecode;
    j["timecode_format"] = timecode_format;
    j["number_of_audio_tracks"] = number_of_audio_tracks;
    j["number_of_audio_clips"] = number_of_audio_clips;
    j["number_of_audio_files"] = number_of_audio_files;
    j["clip_files"] = jsonArray(clip_files);
    j["tracks"] = jsonArray(tracks);
    return j;
}

std::string SessionInfo::toString() const {
    return "SessionInfo(name: " + session_name +
           ", clipFiles: " + std::to_string(clip_files.size()) +
           ", tracks: " + std::to_string(tracks.size()) + ")";
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool SessionParser::fileExists(const std::string& path) {
    // A folder of the clip's file name is not its audio.
    fs::file_status status = fs::status(path); // throws on failures other than "not there"
    return fs::exists(status) && !fs::is_directory(status);
}

SessionInfo SessionParser::parse(std::string_view text, const std::string& sessionPath) {
    return parse(text, sessionPath, Options{});
}

SessionInfo SessionParser::parse(std::string_view text, const std::string& sessionPath,
                                 const Options& options) {
    const FileExists exists = options.exists ? options.exists : FileExists(&fileExists);
    const PrintLine print = options.print ? options.print : PrintLine([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });

    const std::string unified = unifyLineEnds(text);
    std::string audioFilesFolder;
    if (auto slash = sessionPath.rfind('/'); slash != std::string::npos)
        audioFilesFolder = sessionPath.substr(0, slash + 1) + "Audio Files/";

    SessionInfo info;
    info.session_path = sessionPath;
    Parameters header;
    FileTable files;
    ClipIndex clipIndex;
    for (std::string_view block : splitBlocks(trim(unified, kWhite))) {
        block = trim(block, kWhite);
        if (block.empty())
            continue;
        if (contains(block, "SESSION NAME:")) {
            header = _getParameters(block);
        } else if (contains(block, kFilesMark)) {
            files = _parseFilesSection(block);
        } else if (contains(block, kClipsMark)) {
            for (auto& clipFile : _parseClipFilesSection(block, audioFilesFolder, files, exists)) {
                clipIndex.emplace(clipFile.clip_name, clipFile.source_file); // first row wins
                info.clip_files.push_back(std::move(clipFile));
            }
        } else if (contains(block, "TRACK NAME:")) {
            if (auto track = _parseTrackSection(block, clipIndex, print))
                info.tracks.push_back(std::move(*track));
        }
    }

    info.session_name = valueOr(header, "session_name");
    info.sample_rate = valueOr(header, "sample_rate");
    info.bit_depth = valueOr(header, "bit_depth");
    info.session_start_timecode = valueOr(header, "session_start_timecode");
    info.timecode_format = valueOr(header, "timecode_format");
    info.number_of_audio_tracks = readInteger(valueOr(header, "of_audio_tracks")).value_or(0);
    info.number_of_audio_clips = readInteger(valueOr(header, "of_audio_clips")).value_or(0);
    info.number_of_audio_files = readInteger(valueOr(header, "of_audio_files")).value_or(0);
    return info;
}

SessionParser::Parameters SessionParser::_getParameters(std::string_view block) {
    Parameters parameters;
    for (std::string_view line : split(block, '\n')) {
        // The key ends at the first colon followed by white space: no key holds ": ", while
        // values (track and clip names) may.
        for (std::size_t i = 1; i + 1 < line.size(); ++i) {
            if (line[i] == ':' && kLineSpace.find(line[i + 1]) != std::string_view::npos) {
                parameters[normaliseKey(line.substr(0, i))] =
                    std::string(trim(line.substr(i + 1), kWhite));
                break;
            }
        }
    }
    return parameters;
}

SessionParser::FileTable SessionParser::_parseFilesSection(std::string_view block) {
    FileTable files;
    bool reading = false;
    for (std::string_view line : split(block, '\n')) {
        line = trim(line, kWhite);
        if (line.empty())
            continue;
        if (contains(line, kFilesMark) || line.starts_with("Filename")) {
            reading = true;
            continue;
        }
        if (!reading)
            continue;
        auto fields = split(line, '\t');
        if (fields.size() >= 2)
            files[std::string(trim(fields.front(), kWhite))] =
                std::string(trim(fields.back(), kWhite));
    }
    return files;
}

std::vector<ClipFile> SessionParser::_parseClipFilesSection(std::string_view block,
                                                            const std::string& audioFilesFolder,
                                                            const FileTable& files,
                                                            const FileExists& exists) {
    std::vector<ClipFile> clipFiles;
    bool reading = false;
    for (std::string_view line : split(block, '\n')) {
        line = trim(line, kWhite);
        if (line.empty())
            continue;
        if (contains(line, kClipsMark) || contains(line, "CLIP NAME")) {
            reading = true;
            continue;
        }
        if (!reading)
            continue;
        auto fields = split(line, '\t');
        if (fields.size() < 2)
            continue;
        // Track rows give their clip names trimmed; the table's names must meet them so.
        std::string fileName(trim(fields.back(), kWhite));
        std::optional<std::string> location;
        if (auto it = files.find(fileName); it != files.end())
            location = it->second;
        clipFiles.push_back({std::string(trim(fields.front(), kWhite)),
                             _resolveSourcePath(location, audioFilesFolder, fileName, exists)});
    }
    return clipFiles;
}

std::vector<std::string> SessionParser::hfsToPosixCandidates(std::string_view hfsPath) {
    std::vector<std::string_view> parts;
    for (std::string_view part : split(hfsPath, ':'))
        if (!part.empty())
            parts.push_back(part);
    if (parts.empty())
        return {"/"};
    std::string volumes = "/Volumes/";
    std::string boot = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        volumes.append(parts[i]).push_back('/');
        if (i > 0)
            boot.append(parts[i]).push_back('/');
    }
    return {volumes, boot};
}

std::string SessionParser::_resolveSourcePath(const std::optional<std::string>& location,
                                              const std::string& audioFilesFolder,
                                              const std::string& fileName,
                                              const FileExists& exists) {
    std::vector<std::string> candidates;
    if (location && !location->empty())
        for (const auto& folder : hfsToPosixCandidates(*location))
            candidates.push_back(folder + fileName);
    if (!audioFilesFolder.empty())
        candidates.push_back(audioFilesFolder + fileName);
    candidates.push_back(fileName);
    for (const auto& candidate : candidates)
        if (exists(candidate))
            return candidate;
    return candidates.front();
}

std::optional<SessionTrack> SessionParser::_parseTrackSection(std::string_view block,
                                                              const ClipIndex& clipFiles,
                                                              const PrintLine& print) {
    Parameters parameters = _getParameters(block);
    SessionTrack track;
    track.track_name = valueOr(parameters, "track_name");
    if (track.track_name.empty())
        return std::nullopt;
    track.comments = valueOr(parameters, "comments");
    track.user_delay = valueOr(parameters, "user_delay");
    track.state = valueOr(parameters, "state");

    bool inTable = false;
    bool reported = false;
    for (std::string_view line : split(block, '\n')) {
        line = trim(line, kWhite);
        if (line.empty())
            continue;
        if (contains(line, "CHANNEL") && contains(line, "EVENT")) {
            inTable = true;
            continue;
        }
        // Before the heading only key lines and the like; after it every line is a clip row,
        // also when its clip name holds a colon.
        if (!inTable)
            continue;
        if (auto clip = _parseClipLine(line, clipFiles)) {
            track.clips.push_back(std::move(*clip));
            continue;
        }
        if (reported)
            continue;
        reported = true;
        auto fields = split(line, '\t');
        print("[SessionParser] FAILED to parse clip line on " + common::in_quotes(track.track_name) +
              ": parts=" + std::to_string(fields.size()) + " raw=" + common::in_quotes(line));
        if (fields.size() >= 7) {
            std::string detail = "[SessionParser]  ";
            for (std::size_t i = 0; i < 7; ++i)
                detail += " [" + std::to_string(i) + "]=" + common::in_quotes(fields[i]);
            print(detail);
        }
    }
    return track;
}

std::optional<SessionClip> SessionParser::_parseClipLine(std::string_view row,
                                                         const ClipIndex& clipFiles) {
    auto fields = split(trim(row, kWhite), '\t');
    if (fields.size() < 7)
        return std::nullopt;
    auto channel = readInteger(fields[0]);
    auto event = readInteger(fields[1]);
    auto start = readInteger(fields[3]);
    auto end = readInteger(fields[4]);
    auto duration = readInteger(fields[5]);
    if (!channel || !event || !start || !end || !duration)
        return std::nullopt;
    SessionClip clip;
    clip.channel = *channel;
    clip.event = *event;
    clip.clip_name = std::string(trim(fields[2], kWhite));
    clip.start_time = *start;
    clip.end_time = *end;
    clip.duration = *duration;
    auto timestamp = fields.size() >= 8 ? readInteger(fields[6]) : std::nullopt;
    if (timestamp) {
        clip.timestamp = *timestamp;
        clip.state = std::string(trim(fields[7], kWhite));
    } else {
        clip.state = std::string(trim(fields[6], kWhite));
    }
    if (auto it = clipFiles.find(clip.clip_name); it != clipFiles.end())
        clip.source_file = it->second;
    return clip;
}

} // namespace mirelo
