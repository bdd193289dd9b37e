// The media-handling item: embedded and linked media, and where linked files are found, with
// temporary folders standing in for the media beside an AAF.
#include "check/media_handling.hpp"

#include "aaf_builder.hpp"

#include "common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace weaver::check {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace t = aaf::test;

aaf::ParsedClip clip_playing(std::string url) {
    aaf::ParsedClip clip;
    if (!url.empty())
        clip.media_url = std::move(url);
    return clip;
}

// A parser whose file has one source mob per group of locator URLs, and one audio track with a
// clip playing each of those URLs (a clip of an empty URL has none) and, with `embedded`, a
// clip playing essence stored in the file.
aaf::AafParser parser_with(const std::vector<std::vector<std::string>>& mobs, std::string path,
                           bool embedded = false) {
    t::Builder b;
    aaf::ParsedTrack audio;
    for (std::size_t m = 0; m < mobs.size(); ++m) {
        const auto mob = b.mob(int(m), aaf::class_code::source_mob, {});
        const auto descriptor = mob + "/EssenceDescription-4701";
        b.add(descriptor, aaf::class_code::pcm_descriptor, {});
        for (std::size_t l = 0; l < mobs[m].size(); ++l) {
            b.add(descriptor + "/Locator-2f01{" + std::to_string(l) + "}",
                  aaf::class_code::network_locator,
                  {{aaf::pid::network_locator_url_string, t::ascii_text(mobs[m][l])}});
            audio.clips.push_back(clip_playing(mobs[m][l]));
        }
    }
    if (embedded) {
        const std::string data = "/Header-2/Content-3b03/EssenceData-1902{0}";
        b.file.essence_data.push_back(b.add(data, aaf::class_code::essence_data, {}).path);
        audio.clips.emplace_back().embedded_essence = true;
    }
    aaf::AafParser parser;
    parser.path = std::move(path);
    parser.file = std::move(b.file);
    parser.tracks.push_back(std::move(audio));
    return parser;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "RIFF";
}

TEST(MediaHandling, EmbeddedAndReferencedWithoutLookingForFiles) {
    // Duplicates count once; texts that differ in case are two references.
    auto parser =
        parser_with({{"file:///gone/a.wav", "file:///gone/a.wav"}, {"file:///gone/A.wav"}},
                    "/nowhere/x.aaf", true);
    json item = media_handling_check(parser);
    EXPECT_EQ(item["value"], "Embedded + linked references");
    EXPECT_EQ(item["status"], "pass");
    EXPECT_EQ(item["critical"], true);
    EXPECT_EQ(item["detail"], json({{"total_linked_references", 2}}));

    item = media_handling_check(parser_with({{}}, "/nowhere/x.aaf", true));
    EXPECT_EQ(item["value"], "Embedded");
    EXPECT_EQ(item["status"], "pass");
    EXPECT_TRUE(item["detail"].is_null());

    item = media_handling_check(parser_with({{"", ""}}, "/nowhere/x.aaf"));
    EXPECT_EQ(item["value"], "No media references");
    EXPECT_EQ(item["status"], "info");

    aaf::AafParser unopened;
    item = media_handling_check(unopened);
    EXPECT_EQ(item["value"], "Unknown");
    EXPECT_EQ(item["status"], "info");
    EXPECT_TRUE(item["detail"].is_null());
}

// Only what the audio clips play counts: links to picture and to media no clip uses are no
// reason to relink, and a composition without audio is told apart from one whose audio is gone.
TEST(MediaHandling, OnlyTheMediaOfAudioClipsCounts) {
    common::TempDir dir("weaver-media");
    touch(dir / "dialogue.wav");
    const std::string aaf = (dir / "session.aaf").string();
    const std::string picture = "file:///Volumes/Edit/reel1.V01.mxf";
    const std::string unused = "file:///Volumes/Edit/unused.A01.mxf";
    const std::string played = "file:///Volumes/Edit/dialogue.wav";

    aaf::ParsedTrack video;
    video.is_video = true;
    video.clips.push_back(clip_playing(picture));
    aaf::ParsedTrack silent; // an audio track without clips
    aaf::ParsedTrack dialogue;
    dialogue.clips.push_back(clip_playing(played));
    struct Case {
        const char* name;
        std::vector<aaf::ParsedTrack> tracks;
        const char* outcome; // "status|value"
    };
    const Case cases[] = {
        {"picture only", {video}, "warn|No audio tracks in this AAF"},
        {"nothing at all", {}, "warn|No audio tracks in this AAF"},
        {"audio tracks without clips", {video, silent}, "warn|No audio clips in this AAF"},
        {"one audio clip whose file is found",
         {video, dialogue},
         "pass|Linked \u2014 1 files resolved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every link of the file is missing but the played one.
        aaf::AafParser parser = parser_with({{picture, unused}}, aaf);
        parser.tracks = c.tracks;
        const json item = media_handling_check(parser);
        EXPECT_EQ(item["status"].get<std::string>() + "|" + item["value"].get<std::string>(),
                  c.outcome);
        EXPECT_EQ(item["critical"], true);
        EXPECT_FALSE(item.contains("action"));
    }
}

TEST(MediaHandling, OutcomeOfTheSearch) {
    common::TempDir dir("weaver-media");
    const fs::path aaf = dir / "session.aaf";
    struct Case {
        int found, total;
        const char* value;
        const char* status;
        const char* action; // "" for none
    };
    const Case cases[] = {
        {3, 3, "Linked \u2014 3 files resolved", "pass", ""},
        {8, 20, "8 of 20 linked files found", "warn",
         "Some linked media is missing. Relink the missing files before importing."},
        {0, 2, "All 2 linked files missing", "fail",
         "All linked media is missing. Relink the audio folder before importing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> refs;
        for (int i = 0; i < c.total; ++i) {
            // Found ones first, so that the missing ones keep their order in the list.
            const std::string name = (i < c.found ? "here" : "gone") + std::to_string(i) + ".wav";
            if (i < c.found)
                touch(dir / name);
            refs.push_back("file:///Volumes/Edit/" + name);
        }
        const json item = media_handling_check(parser_with({refs}, aaf.string()));
        EXPECT_EQ(item["value"], c.value);
        EXPECT_EQ(item["status"], c.status);
        EXPECT_EQ(item.value("action", ""), c.action);
        const json& d = item["detail"];
        EXPECT_EQ(d["total_files"], c.total);
        EXPECT_EQ(d["found"], c.found);
        EXPECT_EQ(d["missing"], c.total - c.found);
        if (c.found == c.total) {
            EXPECT_FALSE(d.contains("missing_files"));
        } else {
            // At most ten names, the first missing in reference order.
            ASSERT_EQ(d["missing_files"].size(), std::min(10, c.total - c.found));
            EXPECT_EQ(d["missing_files"][0], "gone" + std::to_string(c.found) + ".wav");
            EXPECT_EQ(d["missing_files"].back(),
                      "gone" + std::to_string(c.found + int(d["missing_files"].size()) - 1) +
                          ".wav");
        }
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove_all(e.path());
    }
}

TEST(MediaHandling, WhereALinkedFileIsLookedFor) {
    common::TempDir dir("weaver-media");
    const fs::path folder = dir / "Reel 1";
    fs::create_directories(folder);
    const std::string elsewhere = (dir / "elsewhere").string();
    touch(dir / "elsewhere" / "x.wav");
    touch(folder / "MXF" / "m.wav");
    touch(folder / "Audio Files" / "sub" / "s.wav");
    touch(folder / "a" / "b" / "c" / "d" / "deep.wav");      // four levels below the AAF
    touch(folder / "a" / "b" / "c" / "d" / "e" / "far.wav"); // five levels below
    fs::create_directories(folder / "Media" / "named.wav");
    MediaSearch search(folder);
    const std::pair<std::string, bool> cases[] = {
        {"file://" + elsewhere + "/x.wav", true},
        {elsewhere + "/x.wav", true},
        // The volume name of the machine that wrote the AAF is dropped.
        {"file:///Macintosh%20HD" + elsewhere + "/x.wav", true},
        {"file://localhost" + elsewhere + "/x.wav", true},
        {"file:///Volumes/Other/m.wav", true}, // in MXF beside the AAF
        {"file:///C:/Media/s.wav", true},      // in a subfolder of Audio Files
        {"file:///x/deep.wav", true},
        {"file:///x/far.wav", false},
        {"file:///x/named.wav", true},    // a folder of that name counts
        {"C:\\Users\\edit\\m.wav", true}, // a Windows path's file name
        {"file:///x/M.WAV", false},       // names are compared as stored
        {"file:///x/", false},
        {"file:///nowhere/y/..", false}, // not the AAF's folder's parent
        {"file:///x/gone%00.wav", false},
        {"file:///x/%zz.wav", false},
    };
    for (const auto& [ref, found] : cases)
        EXPECT_EQ(search.found(ref), found) << ref;
}

TEST(MediaHandling, MissingNamesAreDecodedFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:///G%3a/M%c3%a9dia%20AAF/%e8%8a%b1/a%20b.wav", "a b.wav"},
        {"file:///x/a%ffb.wav", "a%ffb.wav"}, // not UTF-8 once decoded: kept as stored
        {"file:///x/100%.wav", "100%.wav"},
        {"plain.wav", "plain.wav"},
        {"file:///x/folder/", ""},
    };
    for (const auto& [ref, name] : cases)
        EXPECT_EQ(missing_name(ref), name) << ref;
}

// A folder that cannot be listed, and an AAF named without a folder, leave only the direct
// candidates; nothing fails.
TEST(MediaHandling, UnreadableFoldersCountAsMissing) {
    common::TempDir dir("weaver-media");
    touch(dir / "locked" / "hidden.wav");
    ::chmod((dir / "locked").c_str(), 0);
    MediaSearch search(dir.path());
    if (::geteuid() != 0) {
        EXPECT_FALSE(search.found("file:///x/hidden.wav"));
    }
    MediaSearch bare{fs::path()};
    EXPECT_FALSE(bare.found("file:///x/nothing-here-by-this-name.wav"));
}

} // namespace
} // namespace weaver::check
