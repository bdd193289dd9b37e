/*
 * Turns the text export of a Pro Tools session into a SessionInfo. parse() unifies the line ends,
 * wraps the text in Lines and walks it section by section: a section's first line picks its
 * reader, and the reader returns the index at which the walk goes on. Sections feed one another in
 * text order. File rows fill the table in which clip rows look up a folder, and clip rows fill the
 * index in which track rows look up a source path, so a lookup finds only what stood earlier in
 * the text. Header values are gathered as key lines and copied into the result last.
 */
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
constexpr std::string_view kTrackListingMark = "T R A C K  L I S T I N G";
constexpr std::string_view kSessionNameKey = "SESSION NAME:";
constexpr std::string_view kTrackNameKey = "TRACK NAME:";
constexpr std::string_view kCommentsKey = "COMMENTS:";
constexpr std::string_view kUserDelayKey = "USER DELAY:";

// Exports written on other systems end their lines with CR LF or a lone CR; the section and row
// structure is defined in line feeds, so every line end becomes one.
std::string unifyLineEnds(std::string_view text) {
    // The output is never longer than the input, so one reservation is enough. "a\r\n\rb" becomes
    // "a\n\nb": the pair counts once and the lone CR once, which keeps the count of empty lines,
    // and so the section ends, right.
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

// Gives one part more than there are separators: empty text yields one empty part, and "a\t\tb"
// yields "a", "" and "b", so columns keep their positions when a field is empty. The parts are
// views into s and must not outlive its characters.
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

enum class SectionKind { header, files, clips, track, other };

// Needs a trimmed line, as the marks are compared from the first character. The track listing
// title has no kind of its own: parse() steps over it first, otherwise it would count as other and
// a first track right below it would be skipped along with it.
SectionKind sectionKindOf(std::string_view firstLine) {
    if (firstLine.starts_with(kSessionNameKey))
        return SectionKind::header;
    if (firstLine.starts_with(kFilesMark))
        return SectionKind::files;
    if (firstLine.starts_with(kClipsMark))
        return SectionKind::clips;
    if (firstLine.starts_with(kTrackNameKey))
        return SectionKind::track;
    return SectionKind::other;
}

// The column heading of a track's clip rows: its first two fields are CHANNEL and EVENT.
bool isClipHeading(std::string_view line) {
    const auto fields = split(line, '\t');
    return fields.size() >= 2 && trim(fields[0], kWhite) == "CHANNEL" &&
           trim(fields[1], kWhite) == "EVENT";
}

// A decimal integer with an optional sign, nothing else; none on overflow.
std::optional<std::int64_t> readInteger(std::string_view s) {
    return common::parse_int64(trim(s, kWhite));
}

// "# OF AUDIO TRACKS" becomes "#_OF_AUDIO_TRACKS", loses its "#_" and ends as "of_audio_tracks",
// the form parse() looks up. A hyphen is dropped rather than replaced, so "BIT-DEPTH" would give
// "bitdepth", not "bit_depth".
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

// A key the export left out reads as an empty string, the same as a key with an empty value.
std::string valueOr(const std::map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

// The values of `items` as a JSON array, in their order.
template <typename T> nlohmann::ordered_json jsonArray(const std::vector<T>& items) {
    // Starting from an explicit array makes an empty list come out as [] instead of null.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : items)
        array.push_back(item.toJson());
    return array;
}

} // namespace

// The export's lines. Sections are separated by two empty lines; a section is known by its
// first line alone, so that no name or comment inside one can be read as another.
class SessionParser::Lines {
public:
    // Holds only views, so the text passed in must outlive this object.
    explicit Lines(std::string_view text) : lines_(split(text, '\n')) {
        // Where a comment that starts at a line can end at the latest, found in one pass so
        // that no text makes the search quadratic.
        nextCommentStop_.resize(lines_.size() + 1, lines_.size());
        for (std::size_t i = lines_.size(); i-- > 0;) {
            const std::string_view line = trimmed(i);
            nextCommentStop_[i] = line.starts_with(kUserDelayKey) || isClipHeading(line)
                                      ? i
                                      : nextCommentStop_[i + 1];
        }
    }

    std::size_t size() const { return lines_.size(); }
    std::string_view raw(std::size_t i) const { return lines_[i]; }
    std::string_view trimmed(std::size_t i) const { return trim(lines_[i], kWhite); }
    // Whether a section ends before line i: it and the line after it are empty.
    bool endsSection(std::size_t i) const {
        // Tests the untrimmed line, so a line of blanks does not count as empty here. The last
        // line ends no section, because nothing follows it; readers therefore also stop at size().
        return lines_[i].empty() && i + 1 < lines_.size() && lines_[i + 1].empty();
    }
    // The first line from i on that holds the user delay or a clip heading; size() if none.
    std::size_t nextCommentStop(std::size_t i) const { return nextCommentStop_[i]; }

private:
    std::vector<std::string_view> lines_;
    // Has one entry more than there are lines. The extra one holds size(), so the backward pass
    // can read i + 1 at the last line, and a comment on the last line can ask about the line after
    // it.
    std::vector<std::size_t> nextCommentStop_;
};

// ---------------------------------------------------------------------------------------------
// Values

nlohmann::ordered_json ClipFile::toJson() const {
    // ordered_json keeps keys in the order they are first assigned, so the order of these
    // statements is the order of the output, here and in the other toJson methods.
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
    // A clip whose name was not in the clip table keeps its key, with null as the value.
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
    // fs::status follows symbolic links, so a link to a folder is turned down like the folder
    // itself, and a link to a missing target counts as absent.
    return fs::exists(status) && !fs::is_directory(status);
}

SessionInfo SessionParser::parse(std::string_view text, const std::string& sessionPath) {
    return parse(text, sessionPath, Options{});
}

SessionInfo SessionParser::parse(std::string_view text, const std::string& sessionPath,
                                 const Options& options) {
    // An option left empty falls back to the real file system here and to standard output below;
    // callers that set both keep the parse free of either.
    const FileExists exists = options.exists ? options.exists : FileExists(&fileExists);
    const PrintLine print = options.print ? options.print : PrintLine([](std::string_view line) {
        // The line is a view without a terminating null, so it is written by length. The flush
        // makes it visible at once even when standard output is a buffered pipe.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });

    // A byte order mark would hide the header's first key.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Must stay alive for the whole walk, since Lines and the rows handed to the readers are views
    // into it. What goes into the result is copied into strings.
    const std::string unified = unifyLineEnds(text);
    std::string audioFilesFolder;
    // "/a/b/Song.ptx" gives "/a/b/Audio Files/". A path without a slash leaves the folder empty,
    // and _resolveSourcePath then leaves that candidate out.
    if (auto slash = sessionPath.rfind('/'); slash != std::string::npos)
        audioFilesFolder = sessionPath.substr(0, slash + 1) + "Audio Files/";

    SessionInfo info;
    info.session_path = sessionPath;
    Parameters header;
    FileTable files;
    ClipIndex clipIndex;
    const Lines lines(unified);
    std::size_t i = 0;
    // The walk always moves on: the line that starts a section is not blank, so its reader gets
    // past it at least. Readers stop on the empty lines between sections, which the first test
    // then steps over.
    while (i < lines.size()) {
        if (lines.trimmed(i).empty()) {
            ++i;
            continue;
        }
        // The listing's title may stand alone or head the first track.
        if (lines.trimmed(i).starts_with(kTrackListingMark)) {
            ++i;
            continue;
        }
        switch (sectionKindOf(lines.trimmed(i))) {
        case SectionKind::header:
            header.clear(); // a later header replaces an earlier one
            i = _readKeyLines(lines, i, header);
            break;
        case SectionKind::files:
            i = _readTable(lines, i, "Filename", [&](std::string_view row) {
                // The first column is the file name and the last its folder; columns between them
                // are ignored. When a file name occurs twice, the later row's folder replaces the
                // earlier one.
                auto fields = split(row, '\t');
                if (fields.size() >= 2)
                    files[std::string(trim(fields.front(), kWhite))] =
                        std::string(trim(fields.back(), kWhite));
            });
            break;
        case SectionKind::clips:
            i = _readTable(lines, i, "CLIP NAME", [&](std::string_view row) {
                auto clipFile = _readClipFileRow(row, audioFilesFolder, files, exists);
                if (!clipFile)
                    return;
                clipIndex.emplace(clipFile->clip_name, clipFile->source_file); // first row wins
                // Must come after the index entry is made, because the move gives the names away.
                // A repeated clip name still gets its own element here, although the index keeps
                // only the first.
                info.clip_files.push_back(std::move(*clipFile));
            });
            break;
        case SectionKind::track: {
            std::optional<SessionTrack> track;
            i = _readTrackSection(lines, i, clipIndex, print, track);
            if (track)
                info.tracks.push_back(std::move(*track));
            break;
        }
        case SectionKind::other:
            i = _skipSection(lines, i);
            break;
        }
    }

    info.session_name = valueOr(header, "session_name");
    info.sample_rate = valueOr(header, "sample_rate");
    info.bit_depth = valueOr(header, "bit_depth");
    info.session_start_timecode = valueOr(header, "session_start_timecode");
    info.timecode_format = valueOr(header, "timecode_format");
    // A count that is missing, not a whole number or out of range becomes 0 and does not fail the
    // parse.
    info.number_of_audio_tracks = readInteger(valueOr(header, "of_audio_tracks")).value_or(0);
    info.number_of_audio_clips = readInteger(valueOr(header, "of_audio_clips")).value_or(0);
    info.number_of_audio_files = readInteger(valueOr(header, "of_audio_files")).value_or(0);
    return info;
}

// "TRACK NAME:\tVox: lead" gives the key "track_name" and the value "Vox: lead". A trimmed line
// that ends in its colon, such as a bare "COMMENTS:", stores nothing and later reads as empty.
// When a key occurs twice, the later line wins.
void SessionParser::_readKeyLine(std::string_view line, Parameters& parameters) {
    // The key ends at the first colon followed by white space: no key holds ": ", while
    // values (track and clip names) may.
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] == ':' && kLineSpace.find(line[i + 1]) != std::string_view::npos) {
            parameters[normaliseKey(line.substr(0, i))] =
                std::string(trim(line.substr(i + 1), kWhite));
            return;
        }
    }
}

// Returns the index of the first of the two empty lines, or size() when the text ends first. The
// other readers return the same kind of position.
std::size_t SessionParser::_skipSection(const Lines& lines, std::size_t begin) {
    std::size_t i = begin;
    while (i < lines.size() && !lines.endsSection(i))
        ++i;
    return i;
}

std::size_t SessionParser::_readKeyLines(const Lines& lines, std::size_t begin,
                                         Parameters& parameters) {
    std::size_t i = begin;
    for (; i < lines.size() && !lines.endsSection(i); ++i)
        _readKeyLine(lines.trimmed(i), parameters);
    return i;
}

std::size_t SessionParser::_readTable(const Lines& lines, std::size_t begin,
                                      std::string_view heading,
                                      const std::function<void(std::string_view)>& readRow) {
    // The title line, then the column heading when it follows; every later line is a row,
    // whatever the names in it say.
    std::size_t i = begin + 1;
    // A single empty line between title and heading is passed over; two in a row end the table
    // with no rows.
    while (i < lines.size() && !lines.endsSection(i) && lines.trimmed(i).empty())
        ++i;
    // Only one heading is consumed, so a later row whose name happens to begin with the heading's
    // words is still read as a row.
    if (i < lines.size() && lines.trimmed(i).starts_with(heading))
        ++i;
    for (; i < lines.size() && !lines.endsSection(i); ++i) {
        const std::string_view row = lines.trimmed(i);
        if (!row.empty())
            readRow(row);
    }
    return i;
}

std::optional<ClipFile> SessionParser::_readClipFileRow(std::string_view row,
                                                        const std::string& audioFilesFolder,
                                                        const FileTable& files,
                                                        const FileExists& exists) {
    // The clip name is the first column and the file name the last, whatever stands between them.
    // A row without a tab has no file name and is dropped.
    auto fields = split(row, '\t');
    if (fields.size() < 2)
        return std::nullopt;
    // Track rows give their clip names trimmed; the table's names must meet them so.
    std::string fileName(trim(fields.back(), kWhite));
    // Stays empty when the file table does not list this file; the search then begins with the
    // session's own audio folder.
    std::optional<std::string> location;
    if (auto it = files.find(fileName); it != files.end())
        location = it->second;
    return ClipFile{std::string(trim(fields.front(), kWhite)),
                    _resolveSourcePath(location, audioFilesFolder, fileName, exists)};
}

// Classic colon paths name the volume first, but the startup disk is mounted at the root, so both
// readings are offered. "Disk:Users:me:" gives "/Volumes/Disk/Users/me/" and "/Users/me/". Empty
// parts, such as the one after a trailing colon, are dropped, and a path of nothing else gives
// "/".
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

// Tries the listed folder in both readings, then the session's "Audio Files" folder, then the bare
// file name, and returns the first that exists. The order matters: a file of the same name in the
// session folder must not win over the place the export states.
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
    // Nothing was found, so the likeliest place is returned and the caller still gets a path to
    // show or look for. The bare name is added unconditionally, so the list is not empty here.
    return candidates.front();
}

std::size_t SessionParser::_readTrackSection(const Lines& lines, std::size_t begin,
                                             const ClipIndex& clipFiles, const PrintLine& print,
                                             std::optional<SessionTrack>& out) {
    // These belong to this track alone, so a key missing here cannot pick up a value from the
    // track before.
    Parameters parameters;
    std::size_t i = begin;
    // Key lines up to the column heading. A comment may run over several lines, empty ones
    // among them: it ends where the user delay, which the export writes next, begins.
    for (; i < lines.size() && !lines.endsSection(i); ++i) {
        const std::string_view line = lines.trimmed(i);
        if (isClipHeading(line))
            break;
        if (line.starts_with(kCommentsKey)) {
            // The clip heading also counts as a stop. Without it, a track that has no user delay
            // line would search on into a later track and swallow its own clip rows as comment.
            const std::size_t end = lines.nextCommentStop(i + 1);
            if (end < lines.size() && lines.trimmed(end).starts_with(kUserDelayKey)) {
                std::string comment(trim(line.substr(kCommentsKey.size()), kWhite));
                // Lines are added untrimmed, which keeps indentation inside the comment, and
                // without testing for a section end, so two empty lines within a comment do not
                // cut the track short.
                for (std::size_t c = i + 1; c < end; ++c)
                    comment.append("\n").append(lines.raw(c));
                parameters["comments"] = std::string(trim(comment, kWhite));
                i = end - 1;
                continue;
            }
        }
        _readKeyLine(line, parameters);
    }
    // True only if the loop above stopped at the column heading. A track without one has no rows,
    // and i already stands at its end.
    const bool inTable = i < lines.size() && !lines.endsSection(i);
    if (inTable)
        ++i; // past the heading

    SessionTrack track;
    track.track_name = valueOr(parameters, "track_name");
    track.comments = valueOr(parameters, "comments");
    track.user_delay = valueOr(parameters, "user_delay");
    track.state = valueOr(parameters, "state");

    // After the heading every line is a clip row, whatever its clip name holds.
    bool reported = false;
    for (; inTable && i < lines.size() && !lines.endsSection(i); ++i) {
        const std::string_view line = lines.trimmed(i);
        if (line.empty())
            continue;
        if (auto clip = _parseClipLine(line, clipFiles)) {
            track.clips.push_back(std::move(*clip));
            continue;
        }
        // One report per track is enough to show a format problem; further unreadable lines are
        // skipped silently, and so are those of a track without a name.
        if (reported || track.track_name.empty())
            continue;
        reported = true;
        auto fields = split(line, '\t');
        print("[SessionParser] FAILED to parse clip line on " +
              common::in_quotes(track.track_name) + ": parts=" + std::to_string(fields.size()) +
              " raw=" + common::in_quotes(line));
        if (fields.size() >= 7) {
            std::string detail = "[SessionParser]  ";
            for (std::size_t f = 0; f < 7; ++f)
                detail += " [" + std::to_string(f) + "]=" + common::in_quotes(fields[f]);
            print(detail);
        }
    }
    // A section without a track name leaves out empty, and parse() then adds no track for it.
    if (!track.track_name.empty())
        out = std::move(track);
    return _skipSection(lines, i);
}

// Reads channel, event, clip name, start, end and duration from the first six columns, then an
// optional timestamp and the state. The clip name is the only one of the six that may be something
// other than an integer; one bad number rejects the whole row.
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
    // The timestamp column is optional. A row ending in "48000\tUnmuted" has seven fields, so
    // field 6 is the state; one ending in "48000\t96000\tUnmuted" has eight, so field 6 is the
    // timestamp and field 7 the state. If field 6 of a longer row is not a number, it is taken as
    // the state.
    auto timestamp = fields.size() >= 8 ? readInteger(fields[6]) : std::nullopt;
    if (timestamp) {
        clip.timestamp = *timestamp;
        clip.state = std::string(trim(fields[7], kWhite));
    } else {
        clip.state = std::string(trim(fields[6], kWhite));
    }
    // The match is by exact clip name, which works because both sides were trimmed. Without a
    // match source_file stays unset.
    if (auto it = clipFiles.find(clip.clip_name); it != clipFiles.end())
        clip.source_file = it->second;
    return clip;
}

} // namespace mirelo
