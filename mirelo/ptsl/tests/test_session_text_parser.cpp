// The session-text parser on small texts: block kinds, key lines, clip rows, the clip-to-file
// table and where each source file is found.

#include "session_text_parser.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"

namespace mirelo {
namespace {

namespace fs = std::filesystem;

// Each line ends in a newline, so text appended directly continues the same block, as the
// repeated-key case needs. The counts 2, 3 and 4 differ from one another so that a mix-up between
// the fields would show.
const std::string kHeader = "SESSION NAME:\tFilm\n"
                            "SAMPLE RATE:\t48000.000000\n"
                            "BIT DEPTH:\t24-bit\n"
                            "SESSION START TIMECODE:\t01:00:00:00\n"
                            "TIMECODE FORMAT:\t25 Frame\n"
                            "# OF AUDIO TRACKS:\t2\n"
                            "# OF AUDIO CLIPS:\t3\n"
                            "# OF AUDIO FILES:\t4\n";
// The column names keep the padding spaces before their tabs, so the parser has to recognise the
// heading with them. It ends in a newline, which the lone-CR case cuts off again.
const std::string kHeading = "CHANNEL \tEVENT   \tCLIP NAME   \tSTART TIME    \tEND TIME      "
                             "\tDURATION      \tTIMESTAMP         \tSTATE\n";

// Each row is a file name, a tab, a colon-separated location and a newline.
std::string files(const std::string& rows) {
    return "O N L I N E  F I L E S  I N  S E S S I O N\nFilename\tLocation\n" + rows;
}
std::string clips(const std::string& rows) {
    return "O N L I N E  C L I P S  I N  S E S S I O N\nCLIP NAME\tSource File\n" + rows;
}
// The key lines come before the column heading and the clip rows after it. A caller that passes
// its own keys replaces all three defaults, so it has to end them with a newline or the heading
// would run into the last key.
std::string track(const std::string& name, const std::string& rows,
                  const std::string& keys = "COMMENTS:\tnotes\nUSER DELAY:\t0 Samples\n"
                                            "STATE:\tInactive\n") {
    return "TRACK NAME:\t" + name + "\n" + keys + kHeading + rows;
}
// Puts three newlines between blocks. After a block that ends its own last line this leaves three
// empty lines, after one that doesn't it leaves two. A single empty line does not separate blocks,
// as single_empty_lines_make_one_block shows.
std::string join(const std::vector<std::string>& blocks) {
    std::string out;
    for (const auto& b : blocks)
        out += (out.empty() ? "" : "\n\n\n") + b;
    return out;
}

struct Parsed {
    SessionInfo info;
    std::vector<std::string> printed;
};

// Parses with no file existing unless listed, and the report lines kept.
Parsed parseText(const std::string& text, const std::string& sessionPath = "",
                 std::set<std::string> existing = {}) {
    Parsed out;
    SessionParser::Options options;
    // Compares whole path strings against the given set, so the tests neither touch the disk nor
    // depend on what the machine holds. With the default empty set no candidate exists.
    options.exists = [existing](const std::string& p) { return existing.contains(p); };
    // Holds a reference to the local result, which is sound because options does not outlive this
    // function. The line is copied into a string, since a string_view does not own its text.
    options.print = [&out](std::string_view line) { out.printed.emplace_back(line); };
    out.info = SessionParser::parse(text, sessionPath, options);
    return out;
}

// Builds the expected clip. The duration is worked out as end - start, so a row compared with it
// must carry a matching duration column: start -5 and end 20 need 25. Without a source argument
// the clip is expected to have no file.
SessionClip clip(std::int64_t channel, std::int64_t event, std::string name, std::int64_t start,
                 std::int64_t end, std::int64_t timestamp, std::string state,
                 std::optional<std::string> source = std::nullopt) {
    // The values follow the order in which SessionClip declares its members. Neighbouring integers
    // swapped here would still compile.
    return {channel,
            event,
            std::move(name),
            start,
            end,
            end - start,
            timestamp,
            std::move(state),
            std::move(source)};
}

TEST(SessionTextParser, AWholeExportReadsIntoHeaderFilesAndTracks) {
    const std::string text =
        join({kHeader, files("door.wav\tDrive:Film:Audio Files:\n"),
              clips("Door\tdoor.wav\nWind\twind.wav\n"), "T R A C K  L I S T I N G",
              track("Dialog", "1\t1\tDoor\t100\t200\t100\t0\tUnmuted\n"
                              "1\t2\tGone\t300\t400\t100\t7\tMuted\n"),
              track("FX", "")});
    Parsed p = parseText(text, "/Users/me/Film/Film.ptx");
    const SessionInfo& info = p.info;
    EXPECT_EQ(info.session_name, "Film");
    EXPECT_EQ(info.session_path, "/Users/me/Film/Film.ptx");
    EXPECT_EQ(info.sample_rate, "48000.000000");
    EXPECT_EQ(info.bit_depth, "24-bit");
    EXPECT_EQ(info.session_start_timecode, "01:00:00:00");
    EXPECT_EQ(info.timecode_format, "25 Frame");
    // The counts come from the header lines, not from the tables: the text lists one file row and
    // two clip rows, yet 3 clips and 4 files are expected.
    EXPECT_EQ(info.number_of_audio_tracks, 2);
    EXPECT_EQ(info.number_of_audio_clips, 3);
    EXPECT_EQ(info.number_of_audio_files, 4);
    // Nothing exists: the first candidate is taken.
    ASSERT_EQ(info.clip_files.size(), 2u);
    // The file table gives door.wav a location, whose first part, Drive, becomes the folder under
    // /Volumes.
    EXPECT_EQ(info.clip_files[0], (ClipFile{"Door", "/Volumes/Drive/Film/Audio Files/door.wav"}));
    // wind.wav is not in the file table, so its path is built from the folder of the session path
    // plus "Audio Files".
    EXPECT_EQ(info.clip_files[1], (ClipFile{"Wind", "/Users/me/Film/Audio Files/wind.wav"}));
    ASSERT_EQ(info.tracks.size(), 2u);
    EXPECT_EQ(info.tracks[0].track_name, "Dialog");
    EXPECT_EQ(info.tracks[0].comments, "notes");
    EXPECT_EQ(info.tracks[0].user_delay, "0 Samples");
    EXPECT_EQ(info.tracks[0].state, "Inactive");
    // "Gone" has no row in the clip table, so it keeps its times and its timestamp 7 but has no
    // source file.
    EXPECT_EQ(info.tracks[0].clips,
              (std::vector<SessionClip>{clip(1, 1, "Door", 100, 200, 0, "Unmuted",
                                             "/Volumes/Drive/Film/Audio Files/door.wav"),
                                        clip(1, 2, "Gone", 300, 400, 7, "Muted")}));
    EXPECT_TRUE(info.tracks[1].clips.empty());
    // A clip without a source file and a track without rows are both normal and print no report.
    EXPECT_TRUE(p.printed.empty());

    EXPECT_EQ(info.toString(), "SessionInfo(name: Film, clipFiles: 2, tracks: 2)");
    EXPECT_EQ(info.tracks[0].toString(), "SessionTrack(name: Dialog, clips: 2)");
    EXPECT_EQ(info.tracks[0].clips[0].toString(),
              "SessionClip(event: 1, name: Door, start: 100, end: 200)");
    EXPECT_EQ(info.clip_files[1].toString(),
              "ClipFile(name: Wind, file: /Users/me/Film/Audio Files/wind.wav)");
    const auto j = info.toJson();
    std::vector<std::string> keys;
    // Collects the keys in the order toJson() gives them, so the comparison below fails on a
    // changed order as well as on a missing key.
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "session_name", "session_path", "sample_rate", "bit_depth",
                        "session_start_timecode", "timecode_format", "number_of_audio_tracks",
                        "number_of_audio_clips", "number_of_audio_files", "clip_files", "tracks"}));
    // A clip without a file keeps its source_file key with a null value; the key is not left out.
    EXPECT_EQ(j["tracks"][0]["clips"][1]["source_file"], nullptr);
    // Comparing the dumped text fixes the key order inside a clip too, and that the times are
    // written as numbers.
    EXPECT_EQ(j["tracks"][0]["clips"][0].dump(),
              R"({"channel":1,"event":1,"clip_name":"Door","start_time":100,"end_time":200,)"
              R"("duration":100,"timestamp":0,"state":"Unmuted",)"
              R"("source_file":"/Volumes/Drive/Film/Audio Files/door.wav"})");
}

// One case of the edge-case table: a text and what must hold of its parse.
struct EdgeCase {
    // Also becomes the end of the test's name, so it must be unique in the table and hold letters,
    // digits and underscores alone.
    const char* name;
    std::string text;
    std::function<void(const Parsed&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EdgeCase. Without it a case would be shown as the raw bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.name;
}

class SessionTextParserEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SessionTextParserEdges, Holds) {
    const EdgeCase& c = GetParam();
    SCOPED_TRACE(c.name);
    // An ASSERT inside a check returns from that lambda alone, not from this test, so a line added
    // after this call would run even when the check had failed.
    c.check(parseText(c.text));
}

std::vector<EdgeCase> edgeCases() {
    return {
        {"seven_fields_take_the_last_as_state", track("T", "1\t1\tA\t10\t20\t10\tMuted\n"),
         [](const Parsed& p) {
             // With seven fields there is no timestamp column: the last field is the state and the
             // timestamp is 0.
             ASSERT_EQ(p.info.tracks.at(0).clips.size(), 1u);
             EXPECT_EQ(p.info.tracks[0].clips[0], clip(1, 1, "A", 10, 20, 0, "Muted"));
         }},
        {"eight_fields_with_a_blank_seventh", track("T", "2\t3\tA\t-5\t20\t25\t \tMuted\n"),
         [](const Parsed& p) {
             // Here the blank seventh field decides: the state is expected empty and the timestamp
             // 0, although an eighth field says Muted. The row also shows that a negative start is
             // read, with 20 - (-5) = 25.
             ASSERT_EQ(p.info.tracks.at(0).clips.size(), 1u);
             EXPECT_EQ(p.info.tracks[0].clips[0], clip(2, 3, "A", -5, 20, 0, ""));
         }},
        {"eight_fields_with_a_timestamp", track("T", "1\t1\tA\t+10\t20\t10\t123\tUnmuted\n"),
         [](const Parsed& p) {
             // A number in the seventh field is the timestamp and moves the state to the eighth.
             // The leading plus sign in "+10" is accepted.
             EXPECT_EQ(p.info.tracks.at(0).clips.at(0), clip(1, 1, "A", 10, 20, 123, "Unmuted"));
         }},
        {"repeated_header_key_keeps_the_later_value",
         kHeader + "SESSION NAME:\tLater\n# OF AUDIO CLIPS:\tmany\n",
         [](const Parsed& p) {
             EXPECT_EQ(p.info.session_name, "Later");
             // "many" is no number, so the later line turns the 3 read from kHeader into 0. The
             // track count, which is not repeated, stays 2.
             EXPECT_EQ(p.info.number_of_audio_clips, 0);
             EXPECT_EQ(p.info.number_of_audio_tracks, 2);
         }},
        {"a_later_header_block_replaces_the_earlier", join({kHeader, "SESSION NAME:\tSecond"}),
         [](const Parsed& p) {
             EXPECT_EQ(p.info.session_name, "Second");
             // The second header block starts from defaults and is not merged into the first: the
             // sample rate and the counts it does not name are empty and 0 again.
             EXPECT_EQ(p.info.sample_rate, "");
             EXPECT_EQ(p.info.number_of_audio_tracks, 0);
         }},
        {"blank_comments_still_read_user_delay",
         track("T", "", "COMMENTS:\t\nUSER DELAY:\t12 Samples\nSTATE:\t\n"),
         [](const Parsed& p) {
             ASSERT_EQ(p.info.tracks.size(), 1u);
             // The tab after the colon is enough to make this a key line with an empty value, so
             // the lines after it are still read as keys of their own.
             EXPECT_EQ(p.info.tracks[0].comments, "");
             EXPECT_EQ(p.info.tracks[0].user_delay, "12 Samples");
             EXPECT_EQ(p.info.tracks[0].state, "");
         }},
        {"a_clip_table_before_the_file_table_resolves_without_locations",
         join({clips("A\ta.wav\n"), files("a.wav\tDrive:Film:\n"),
               track("T", "1\t1\tA\t0\t1\t1\tUnmuted\n")}),
         [](const Parsed& p) {
             ASSERT_EQ(p.info.clip_files.size(), 1u);
             // The order of the blocks matters: source files are settled while the clip table is
             // read, so the later file table comes too late for it. With no session path either,
             // the bare name is what remains.
             EXPECT_EQ(p.info.clip_files[0].source_file, "a.wav");
             EXPECT_EQ(p.info.tracks.at(0).clips.at(0).source_file, "a.wav");
         }},
        {"no_file_table_and_no_session_path_give_bare_names",
         join({clips("A\ta.wav\nB\tsub b.wav\n")}),
         [](const Parsed& p) {
             ASSERT_EQ(p.info.clip_files.size(), 2u);
             EXPECT_EQ(p.info.clip_files[0].source_file, "a.wav");
             // Columns split at tabs, so the space stays part of the file name.
             EXPECT_EQ(p.info.clip_files[1].source_file, "sub b.wav");
         }},
        {"a_location_of_only_colons_is_the_root",
         join({files("a.wav\t:::\n"), clips("A\ta.wav\n")}),
         [](const Parsed& p) {
             EXPECT_EQ(p.info.clip_files.at(0).source_file, "/a.wav");
             // Empty parts are skipped, and three colons hold nothing else. With no volume name
             // there is one candidate, not the usual two.
             EXPECT_EQ(SessionParser::hfsToPosixCandidates(":::"), std::vector<std::string>{"/"});
         }},
        {"a_clip_named_twice_takes_the_first_file",
         join({clips("A\tfirst.wav\nA\tsecond.wav\n"), track("T", "1\t1\tA\t0\t1\t1\tx\n")}),
         [](const Parsed& p) {
             // Both rows stay in clip_files; the first match wins just when a track's clip looks
             // up its file.
             EXPECT_EQ(p.info.clip_files.size(), 2u);
             EXPECT_EQ(p.info.tracks.at(0).clips.at(0).source_file, "first.wav");
         }},
        {"a_clip_missing_from_the_table_has_no_file",
         join({clips("A\ta.wav\n"), track("T", "1\t1\tB\t0\t1\t1\tx\n")}),
         [](const Parsed& p) {
             // The absence is expected as nullopt, not as an empty string.
             EXPECT_EQ(p.info.tracks.at(0).clips.at(0).source_file, std::nullopt);
         }},
        {"a_track_without_a_name_is_dropped",
         join({"TRACK NAME:\t\n" + kHeading + "1\t1\tA\t0\t1\t1\tx\n", track("Kept", "")}),
         [](const Parsed& p) {
             // The clip row under the nameless track goes with it and is not handed to the next
             // track.
             ASSERT_EQ(p.info.tracks.size(), 1u);
             EXPECT_EQ(p.info.tracks[0].track_name, "Kept");
         }},
        {"single_empty_lines_make_one_block",
         kHeader + "\n" + files("a.wav\tD:\n") + "\n" + clips("A\ta.wav\n") + "\n" +
             track("T", "1\t1\tA\t0\t1\t1\tx\n"),
         [](const Parsed& p) {
             // One empty line does not end a block, so the whole text is read as the header: its
             // keys are found, while the tables and the track that follow are not.
             EXPECT_EQ(p.info.session_name, "Film");
             EXPECT_TRUE(p.info.clip_files.empty());
             EXPECT_TRUE(p.info.tracks.empty());
         }},
        {"unknown_blocks_and_empty_text_are_skipped",
         join({"M A R K E R S  L I S T I N G\n#\tLOCATION", "", "   "}),
         [](const Parsed& p) { EXPECT_EQ(p.info, SessionInfo{}); }},
        {"rows_before_the_heading_are_ignored",
         "TRACK NAME:\tT\n1\t1\tEarly\t0\t1\t1\tx\n" + kHeading + "1\t1\tLate\t0\t1\t1\tx\n",
         [](const Parsed& p) {
             // Rows count from the column heading on. "Early" has the right number of fields and
             // is still passed over because it stands above the heading.
             ASSERT_EQ(p.info.tracks.at(0).clips.size(), 1u);
             EXPECT_EQ(p.info.tracks[0].clips[0].clip_name, "Late");
         }},
        // Mended: the key ends at the first colon followed by white space.
        {"a_track_name_holding_colon_space_keeps_its_name",
         track("Scene: 1: take 2", "1\t1\tA\t0\t1\t1\tx\n"),
         [](const Parsed& p) {
             ASSERT_EQ(p.info.tracks.size(), 1u);
             // In "TRACK NAME:\tScene: 1: take 2" the key has ended at its own colon, so the later
             // colons belong to the value.
             EXPECT_EQ(p.info.tracks[0].track_name, "Scene: 1: take 2");
             EXPECT_EQ(p.info.tracks[0].clips.size(), 1u);
         }},
        {"a_key_line_with_nothing_after_the_colon_is_no_key",
         "SESSION NAME:\tFilm\nTIMECODE FORMAT:\nBIT DEPTH: 16 bit\n",
         [](const Parsed& p) {
             // The colon is the last character of its line, so no white space follows it and the
             // line sets nothing. The next line shows that a space after the colon serves as well
             // as a tab.
             EXPECT_EQ(p.info.timecode_format, "");
             EXPECT_EQ(p.info.bit_depth, "16 bit");
         }},
        // Mended: a clip row is a row whatever its name holds.
        {"a_clip_name_with_colons_is_a_clip",
         join({clips("Door: slam 01:02\td.wav\n"),
               track("T", "1\t1\tDoor: slam 01:02\t0\t1\t1\tUnmuted\n")}),
         [](const Parsed& p) {
             // "Door: slam" holds a colon followed by a space, which would make a key line above
             // the heading; below it the row is split at its tabs first.
             ASSERT_EQ(p.info.tracks.at(0).clips.size(), 1u);
             EXPECT_EQ(p.info.tracks[0].clips[0].clip_name, "Door: slam 01:02");
             EXPECT_EQ(p.info.tracks[0].clips[0].source_file, "d.wav");
             EXPECT_TRUE(p.printed.empty());
         }},
        // Mended: CR LF and lone CR line ends.
        {"crlf_line_ends",
         [] {
             // Built with plain newlines first and converted afterwards, so the case differs from
             // the others in its line ends alone. The lambda is called on the spot because the
             // field takes a string.
             std::string text =
                 join({kHeader, clips("A\ta.wav\n"), track("T", "1\t1\tA\t0\t1\t1\tx\n")});
             std::string crlf;
             for (char ch : text)
                 crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return crlf;
         }(),
         [](const Parsed& p) {
             // Exact comparison also shows that no carriage return is left at the end of a value.
             EXPECT_EQ(p.info.session_name, "Film");
             EXPECT_EQ(p.info.number_of_audio_files, 4);
             ASSERT_EQ(p.info.clip_files.size(), 1u);
             EXPECT_EQ(p.info.clip_files[0], (ClipFile{"A", "a.wav"}));
             ASSERT_EQ(p.info.tracks.size(), 1u);
             EXPECT_EQ(p.info.tracks[0].clips.at(0).source_file, "a.wav");
         }},
        {"lone_cr_line_ends",
         "SESSION NAME:\tFilm\r\r\rTRACK NAME:\tT\r" + kHeading.substr(0, kHeading.size() - 1) +
             "\r1\t1\tA\t0\t1\t1\tx\r",
         [](const Parsed& p) {
             EXPECT_EQ(p.info.session_name, "Film");
             // Three carriage returns in a row have to separate blocks just as three newlines do.
             // The heading loses its own newline in the text above so that no line feed is left in
             // it.
             ASSERT_EQ(p.info.tracks.size(), 1u);
             EXPECT_EQ(p.info.tracks[0].clips.size(), 1u);
         }},
    };
}

// The outer param is GoogleTest's record about the test, the inner one the EdgeCase it carries.
INSTANTIATE_TEST_SUITE_P(Table, SessionTextParserEdges, ::testing::ValuesIn(edgeCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Names and comments that look like the export's structure are read as names and comments:
// every clip of every track is kept, and the header is the header.
TEST(SessionTextParser, NamesAndCommentsAreNeverStructure) {
    // The three texts are put into one otherwise fixed export, so each case below changes one
    // place and leaves the rest ordinary.
    struct Case {
        const char* label;
        std::string trackName;
        std::string comments;
        std::string clipName;
    };
    const Case cases[] = {
        {"a comment with two empty lines", "Dialog", "first line\n\n\nafter two empty lines", "A"},
        {"a comment with many lines", "Dialog", "one\ntwo\n\nthree", "A"},
        {"a comment naming a key", "Dialog", "STATE:\tnot the state\n\n\nTRACK NAME:", "A"},
        {"a track named like the header", "SESSION NAME: x", "", "A"},
        {"a track named like a table", "O N L I N E  C L I P S", "", "A"},
        {"a track named like the listing", "T R A C K  L I S T I N G", "", "A"},
        {"a clip named like the heading", "Dialog", "", "CHANNEL EVENT"},
        {"a clip named like the heading's fields", "Dialog", "", "CHANNEL \tEVENT"},
        {"a clip named like a key", "Dialog", "", "TRACK NAME: x"},
        {"a clip named like the clip table's heading", "Dialog", "", "CLIP NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A clip name cannot hold a tab: the row splits there, and the row is unreadable.
        const bool readable = c.clipName.find('\t') == std::string::npos;
        // Clip B follows the odd name in each case, so a parser that stopped at the odd row would
        // lose B and be caught.
        const std::string rows = "1\t1\t" + c.clipName + "\t0\t10\t10\t0\tUnmuted\n" +
                                 "1\t2\tB\t20\t30\t10\t0\tUnmuted\n";
        // The comment stands before the real USER DELAY and STATE lines, so a comment that ended
        // too early, or a key taken from inside it, would spoil the two values checked below.
        const std::string keys =
            "COMMENTS:\t" + c.comments + "\nUSER DELAY:\t5 Samples\nSTATE:\tInactive\n";
        // The tables hold rows that repeat their own headings: a file called "Filename" and a clip
        // called "CLIP NAME". Only the first such line is the heading; the second has to be kept
        // as data.
        const std::string text =
            join({kHeader, files("a.wav\tDrive:Film:\nFilename\tD:\n"),
                  clips("CLIP NAME\ta.wav\n" + c.clipName + "\ta.wav\nB\ta.wav\n"),
                  "T R A C K  L I S T I N G", track(c.trackName, rows, keys),
                  track("FX", "1\t1\tC\t0\t10\t10\t0\tUnmuted\n")});
        const Parsed p = parseText(text);
        EXPECT_EQ(p.info.session_name, "Film");
        EXPECT_EQ(p.info.number_of_audio_tracks, 2);
        // Must be exactly two: a comment holding empty lines and then "TRACK NAME:" may not open a
        // third track.
        ASSERT_EQ(p.info.tracks.size(), 2u);
        const SessionTrack& first = p.info.tracks[0];
        EXPECT_EQ(first.track_name, c.trackName);
        // The comment has to come back whole, its line breaks and empty lines included.
        EXPECT_EQ(first.comments, c.comments);
        EXPECT_EQ(first.user_delay, "5 Samples");
        // One case has a comment that contains "STATE:\tnot the state"; the key line after the
        // comment is the one that counts.
        EXPECT_EQ(first.state, "Inactive");
        // The tab in "CHANNEL \tEVENT" makes nine fields of the first row, so B alone is left in
        // that case.
        ASSERT_EQ(first.clips.size(), readable ? 2u : 1u);
        if (readable) {
            EXPECT_EQ(first.clips[0].clip_name, c.clipName);
        }
        // B is the last clip whether or not the row before it was readable, so back() fits both
        // outcomes.
        EXPECT_EQ(first.clips.back().clip_name, "B");
        EXPECT_EQ(first.clips.back().source_file, "/Volumes/Drive/Film/a.wav");
        EXPECT_EQ(p.info.tracks[1].clips.size(), 1u);
        // The table's rows, a file named like its heading included.
        EXPECT_EQ(p.info.clip_files.front().clip_name, "CLIP NAME");
        // Three in each case, also when the clip name holds a tab or repeats "CLIP NAME": rows are
        // neither dropped nor merged by name.
        EXPECT_EQ(p.info.clip_files.size(), 3u);
    }
}

// A bad row is skipped and not fatal: rows A and B fail on "ten" and "bad", just A is reported,
// and C is still read. The limit counts per track, so FX reports its own first failure.
TEST(SessionTextParser, OnlyTheFirstUnreadableRowOfATrackIsReported) {
    Parsed p = parseText(join({track("Dialog", "1\t1\tA\t0\tten\t1\tx\n"
                                               "1\t2\tB\t0\tbad\t1\tx\n"
                                               "1\t3\tC\t0\t1\t1\tx\n"),
                               track("FX", "1\t1\tshort\n")}));
    ASSERT_EQ(p.info.tracks.size(), 2u);
    ASSERT_EQ(p.info.tracks[0].clips.size(), 1u);
    EXPECT_EQ(p.info.tracks[0].clips[0].clip_name, "C");
    EXPECT_TRUE(p.info.tracks[1].clips.empty());
    // The seven-field row gets a second line listing its fields, the three-field row does not. The
    // raw strings contain real tab characters, so an editor that turns tabs into spaces would
    // break this comparison.
    EXPECT_EQ(
        p.printed,
        (std::vector<std::string>{
            R"([SessionParser] FAILED to parse clip line on "Dialog": parts=7 raw="1	1	A	0	ten	1	x")",
            R"([SessionParser]   [0]="1" [1]="1" [2]="A" [3]="0" [4]="ten" [5]="1" [6]="x")",
            R"([SessionParser] FAILED to parse clip line on "FX": parts=3 raw="1	1	short")"}));
}

TEST(SessionTextParser, HfsLocationsGiveVolumeThenBootCandidates) {
    // The first candidate keeps the volume name under /Volumes. The second drops it, for the case
    // that Drive is the volume the system started from.
    EXPECT_EQ(SessionParser::hfsToPosixCandidates("Drive:Projects:Film:"),
              (std::vector<std::string>{"/Volumes/Drive/Projects/Film/", "/Projects/Film/"}));
    EXPECT_EQ(SessionParser::hfsToPosixCandidates("Drive:"),
              (std::vector<std::string>{"/Volumes/Drive/", "/"}));
    // Leading and doubled colons add no empty folders, and the closing slash is added though the
    // location has no closing colon. A file name can thus be appended directly.
    EXPECT_EQ(SessionParser::hfsToPosixCandidates("::Drive::Film"),
              (std::vector<std::string>{"/Volumes/Drive/Film/", "/Film/"}));
    EXPECT_EQ(SessionParser::hfsToPosixCandidates(""), (std::vector<std::string>{"/"}));
}

// The resolution against a real folder tree: each candidate wins when it is the first that
// exists, in the order volume, boot volume, audio-files folder, bare name.
TEST(SessionTextParserSourcePaths, TheFirstExistingCandidateWins) {
    common::TempDir dir("session-text-paths");
    const fs::path root = dir.path();
    // Makes the parent folders first, since an ofstream does not create them. The stream is a
    // temporary, so the file is written and closed by the end of the statement.
    auto touch = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    // The reverse of hfsToPosixCandidates: /tmp/a/loc becomes "Macintosh HD:tmp:a:loc:", whose
    // boot candidate is /tmp/a/loc/ again. relative_path() leaves out the root, which would
    // otherwise add a part of its own.
    auto partsOf = [](const fs::path& folder) {
        std::string hfs = "Macintosh HD";
        for (const auto& part : folder.relative_path())
            hfs += ":" + part.string();
        return hfs + ":";
    };
    const fs::path sessionFolder = root / "session";
    const std::string sessionPath = (sessionFolder / "Film.ptx").string();
    touch(root / "loc" / "boot.wav");
    touch(sessionFolder / "Audio Files" / "audio.wav");
    touch(sessionFolder / "Audio Files" / "boot.wav"); // the location comes first
    fs::create_directories(root / "cwd");
    // Exists in the working folder set below and in none of the places tried before it, so just
    // the bare name can find it.
    touch(root / "cwd" / "bare.wav");
    fs::create_directories(root / "loc" / "folder.wav"); // a folder is no audio file

    const std::string text =
        join({files("boot.wav\t" + partsOf(root / "loc") + "\n" + "audio.wav\t" +
                    partsOf(root / "elsewhere") + "\n" + "bare.wav\t" + partsOf(root / "x") + "\n" +
                    "folder.wav\t" + partsOf(root / "loc") + "\n" + "none.wav\t" +
                    partsOf(root / "loc") + "\n"),
              clips("Boot\tboot.wav\nAudio\taudio.wav\nBare\tbare.wav\nFolder\tfolder.wav\n"
                    "None\tnone.wav\nUnlisted\tunlisted.wav\n")});
    const fs::path before = fs::current_path();
    fs::current_path(root / "cwd");
    // No options are passed, so the parser's own existence check runs against the disk. The
    // bare-name candidate is relative, which is why the working folder is changed around this
    // call.
    SessionInfo info = SessionParser::parse(text, sessionPath);
    // The working folder belongs to the whole process. It is restored before the first ASSERT,
    // which could return early and leave later tests in a folder that TempDir removes.
    fs::current_path(before);

    ASSERT_EQ(info.clip_files.size(), 6u);
    EXPECT_EQ(info.clip_files[0].source_file, (root / "loc" / "boot.wav").string());
    // audio.wav is listed under "elsewhere", a folder that was never made, so the search moves on
    // to the folder beside the session.
    EXPECT_EQ(info.clip_files[1].source_file,
              (sessionFolder / "Audio Files" / "audio.wav").string());
    // The result stays the relative name that was tried; it is not made absolute.
    EXPECT_EQ(info.clip_files[2].source_file, "bare.wav");
    // Nothing found: the first candidate, under /Volumes.
    const std::string volumeFirst = "/Volumes/Macintosh HD" + (root / "loc").string() + "/";
    EXPECT_EQ(info.clip_files[3].source_file, volumeFirst + "folder.wav");
    EXPECT_EQ(info.clip_files[4].source_file, volumeFirst + "none.wav");
    // Not found either, but with no location in the file table the first candidate is the
    // audio-files folder and not a path under /Volumes.
    EXPECT_EQ(info.clip_files[5].source_file,
              (sessionFolder / "Audio Files" / "unlisted.wav").string());
}

TEST(SessionTextParserSourcePaths, TheVolumeCandidateIsTriedFirst) {
    // /Volumes is not writable here, so the check is given the existing paths.
    const std::string text = join({files("a.wav\tDrive:Film:\n"), clips("A\ta.wav\n")});
    // The three calls use the same text and drop the winning path each time, so each step shows
    // which candidate comes next.
    Parsed both = parseText(text, "/s/Film.ptx",
                            {"/Volumes/Drive/Film/a.wav", "/Film/a.wav", "/s/Audio Files/a.wav"});
    EXPECT_EQ(both.info.clip_files.at(0).source_file, "/Volumes/Drive/Film/a.wav");
    Parsed boot = parseText(text, "/s/Film.ptx", {"/Film/a.wav", "/s/Audio Files/a.wav"});
    EXPECT_EQ(boot.info.clip_files.at(0).source_file, "/Film/a.wav");
    // "a.wav" is listed as existing too, which shows that the audio-files folder goes before the
    // bare name.
    Parsed audio = parseText(text, "/s/Film.ptx", {"/s/Audio Files/a.wav", "a.wav"});
    EXPECT_EQ(audio.info.clip_files.at(0).source_file, "/s/Audio Files/a.wav");
    // A session path without a folder gives no audio-files folder.
    Parsed bare = parseText(text, "Film.ptx", {"a.wav"});
    EXPECT_EQ(bare.info.clip_files.at(0).source_file, "a.wav");
}

} // namespace
} // namespace mirelo
