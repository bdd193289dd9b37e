// Scene, take, tape, description and originator from a WAV file's iXML and bext chunks.
#include "audio/metadata.hpp"
#include "audio/support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace weaver::audio {
namespace {

using Keys = std::map<std::string, std::string>;
using test::chunk;
using test::riff;
using test::write_file;

// A bext chunk: the 256-byte description and 32-byte originator, NUL-padded, then the rest of
// the fixed fields, cut to `size` bytes when given.
std::string bext(const std::string& description, const std::string& originator = {},
                 std::optional<std::size_t> size = std::nullopt) {
    std::string data = description;
    data.resize(256, '\0');
    std::string o = originator;
    o.resize(32, '\0');
    data += o;
    data.resize(602, '\0');
    if (size)
        data.resize(*size);
    return chunk("bext", data);
}

std::string ixml(const std::string& body) {
    return chunk("iXML", "<?xml version=\"1.0\"?><BWFXML>" + body + "</BWFXML>");
}

struct AudioWavMetadata : ::testing::Test {
    common::TempDir dir{"weaver-wav-metadata"};
    Keys read(const std::string& bytes) {
        write_file(dir / "f.wav", bytes);
        auto keys = read_audio_metadata((dir / "f.wav").string());
        EXPECT_TRUE(keys) << keys.error().chain();
        return keys ? *keys : Keys{};
    }
};

TEST_F(AudioWavMetadata, ChunksGiveTheirKeys) {
    const std::string fmt = test::fmt_chunk(1, 48000, 16);
    const std::string data = chunk("data", std::string(101, '\x01')); // odd: a padding byte
    struct Case {
        const char* what;
        std::string chunks;
        Keys keys;
    };
    const std::vector<Case> cases = {
        {"iXML elements, white space stripped",
         ixml("<SCENE> 12A </SCENE><TAKE>3</TAKE><TAPE>\n\tT1 </TAPE>"),
         {{"SCENE", "12A"}, {"TAKE", "3"}, {"TAPE", "T1"}}},
        {"tags are case-sensitive", ixml("<scene>12A</scene>"), {}},
        {"an empty iXML value stays", ixml("<TAKE></TAKE>"), {{"TAKE", ""}}},
        {"iXML that is not UTF-8 is ignored", ixml("<SCENE>\xff</SCENE>"), {}},
        {"description lines",
         bext("sSCENE=12A\nsTAKE=3\nNote: wild track"),
         {{"SCENE", "12A"},
          {"TAKE", "3"},
          {"bext_description", "sSCENE=12A\nsTAKE=3\nNote: wild track"}}},
        {"a bare zTAKE= line", bext("zTAKE="), {{"TAKE", ""}, {"bext_description", "zTAKE="}}},
        {"NULs only and an originator of spaces", bext("", "      "), {}},
        {"originator", bext("", " Recorder X "), {{"originator", "Recorder X"}}},
        {"a bext chunk too short for the originator",
         bext("zSCENE=4", "Recorder", 270),
         {{"SCENE", "4"}, {"bext_description", "zSCENE=4"}}},
        {"the later chunk wins: bext after iXML",
         ixml("<SCENE>from-ixml</SCENE>") + bext("zSCENE=from-bext"),
         {{"SCENE", "from-bext"}, {"bext_description", "zSCENE=from-bext"}}},
        {"the later chunk wins: iXML after bext",
         bext("zSCENE=from-bext") + ixml("<SCENE>from-ixml</SCENE>"),
         {{"SCENE", "from-ixml"}, {"bext_description", "zSCENE=from-bext"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(riff(fmt + c.chunks + data)), c.keys) << c.what;
        // Chunks after the audio are found too: the audio is skipped, padding byte included.
        EXPECT_EQ(read(riff(fmt + data + c.chunks)), c.keys) << c.what << " (after the audio)";
    }
}

TEST_F(AudioWavMetadata, OtherFilesGiveNothing) {
    const std::string body = test::fmt_chunk(1, 48000, 16) + ixml("<SCENE>1</SCENE>");
    EXPECT_EQ(read(riff(body, "RF64")), Keys{});
    EXPECT_EQ(read("RIFF"), Keys{});
    EXPECT_EQ(read(""), Keys{});
    EXPECT_EQ(read("FORM\0\0\0\0AIFF"), Keys{});
}

TEST_F(AudioWavMetadata, DamagedSizesEndTheReadingWithWhatWasFound) {
    const std::string found = ixml("<SCENE>7</SCENE>");
    // Chunks that claim more than the file holds: nothing is allocated for the claim, and
    // the keys before them are kept.
    for (std::uint32_t claim : {0xFFFFFFFFu, 0x00FFFFFFu, 4000u}) {
        EXPECT_EQ(read(riff(found + chunk("iXML", "<TAKE>9</TAKE>", claim))),
                  (Keys{{"SCENE", "7"}}))
            << claim;
        EXPECT_EQ(read(riff(found + chunk("bext", "zTAKE=9", claim))), (Keys{{"SCENE", "7"}}))
            << claim;
        EXPECT_EQ(read(riff(found + chunk("junk", "", claim) + bext("zTAKE=9"))),
                  (Keys{{"SCENE", "7"}}))
            << claim;
    }
    // A chunk header cut short.
    EXPECT_EQ(read(riff(found + "bex")), (Keys{{"SCENE", "7"}}));
}

TEST_F(AudioWavMetadata, OnlyRegularFilesAreRead) {
    auto missing = read_audio_metadata((dir / "missing.wav").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);
    // A FIFO must not hold the reader waiting for a writer.
    ::mkfifo((dir / "fifo.wav").c_str(), 0600);
    EXPECT_FALSE(read_audio_metadata((dir / "fifo.wav").string()));
    std::filesystem::create_directory(dir / "folder.wav");
    EXPECT_FALSE(read_audio_metadata((dir / "folder.wav").string()));
}

} // namespace
} // namespace weaver::audio
