// Conversion for playback: which files pass unchanged, the cache file's name, and a cache that
// never serves a partial or stale conversion.
#include "audio/convert.hpp"
#include "audio/support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

namespace weaver::audio {
namespace {

using test::read_file;
using test::write_file;
using test::write_script;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(AudioConvertNames, CacheFileNamesFollowTheStemAndTheDigestOfThePathText) {
    struct Case {
        std::string path;
        std::string name;
    };
    // Only the last extension is dropped: a.tar.gz keeps a.tar, and name. loses just its bare dot.
    // A leading dot starts no extension, so /x/.wav keeps .wav as its stem, while /x/.. has no
    // usable stem and falls back to audio.
    for (const Case& c : std::vector<Case>{{"/x/Clip.mxf", "Clip_1a19c431.wav"},
                                           {"/x/noext", "noext_e51d4f49.wav"},
                                           {"/x/name.", "name_465b0f74.wav"},
                                           {"/x/.wav", ".wav_fb0b6c7e.wav"},
                                           {"a.tar.gz", "a.tar_273ebbf1.wav"},
                                           {"/x/..", "audio_f40b8f95.wav"}})
        EXPECT_EQ(cache_file_name(c.path), c.name) << c.path;
    // A trailing slash on the folder is not doubled, and an empty folder gives the bare name
    // rather than a path at the root.
    EXPECT_EQ(cache_file_path("/c/", "/x/Clip.mxf"), "/c/Clip_1a19c431.wav");
    EXPECT_EQ(cache_file_path("/c", "/x/Clip.mxf"), "/c/Clip_1a19c431.wav");
    EXPECT_EQ(cache_file_path("", "/x/Clip.mxf"), "Clip_1a19c431.wav");
    // The same name in two folders: two cache files.
    EXPECT_NE(cache_file_name("/a/Clip.mxf"), cache_file_name("/b/Clip.mxf"));
}

TEST(AudioConvertNames, SupportedKindsByExtensionInAnyCase) {
    // The trailing slash of /x/y.wav/ does not hide the extension.
    for (const char* yes : {"/x/Clip.WAV", "a.aiff", "a.Aif", "a.flac", "a.mp3", "a.MP4", "a.m4a",
                            "a.ogg", "a.raw", "/x/y.wav/"})
        EXPECT_TRUE(is_supported_audio(yes)) << yes;
    // Here too a leading dot starts no extension, so /x/.wav has no kind at all. The last
    // extension alone decides, which rules out a.wav.bak, and it must match in full, which rules
    // out wave.
    for (const char* no :
         {"/x/Clip.mxf", "/x/.wav", "/x/noext", "/x/name.", "/x/a.wav.bak", "/x/..", "/", "a.wave"})
        EXPECT_FALSE(is_supported_audio(no)) << no;
}

// Members are built in this order and destroyed in reverse: dir comes first because the paths
// below are made from it, and the PATH override goes away before the folder it points into.
struct AudioConvert : ::testing::Test {
    common::TempDir dir{"weaver-convert"};
    std::filesystem::path bin = dir / "bin";
    // Only a path: SetUp does not create the folder, so a test can tell whether the conversion
    // made it.
    std::filesystem::path cache = dir / "cache";
    // The fake ffmpeg records its arguments here, one to a line; that the file exists at all means
    // the script ran.
    std::filesystem::path log = dir / "ffmpeg-args";
    // Optional because most tests choose their own search path after SetUp, and some change it
    // more than once.
    std::optional<test::ScopedEnv> path;

    void SetUp() override {
        std::filesystem::create_directories(bin);
        write_file(dir / "clip.mxf", "source bytes");
    }
    // ffmpeg on the search path is this script, and only it.
    void fake_ffmpeg(const std::string& body) {
        test::recording_tool(bin / "ffmpeg", log, body);
        // The fake comes before any installed ffmpeg, while the system folders stay reachable for
        // commands such as sleep. emplace destroys an earlier override before making the new one,
        // so a test may call this repeatedly.
        path.emplace("PATH", bin.string() + ":/usr/bin:/bin");
    }
    std::vector<std::string> cache_entries() const {
        std::vector<std::string> out;
        // This iterator throws when the folder does not exist, so a check for an empty cache also
        // needs the conversion to have created it. The order of entries is unspecified.
        for (const auto& e : std::filesystem::directory_iterator(cache))
            out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(AudioConvert, SupportedFilesAreAnsweredUnchangedWithoutACacheFolder) {
    // One byte of text is no audio: the extension alone makes the file count as supported.
    write_file(dir / "Clip.WAV", "x");
    auto answer = convert_for_playback((dir / "Clip.WAV").string(), cache.string());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->converted_path, (dir / "Clip.WAV").string());
    EXPECT_TRUE(answer->already_supported);
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(AudioConvert, MissingSourcesAreNotFoundEvenWithASupportedExtension) {
    // gone.wav would be answered as already supported if the extension were looked at before the
    // file's existence.
    for (const char* name : {"gone.mxf", "gone.wav"}) {
        auto answer = convert_for_playback((dir / name).string(), cache.string());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), ErrorKind::not_found);
        EXPECT_EQ(answer.error().message(), "File not found: " + (dir / name).string());
    }
}

TEST_F(AudioConvert, FfmpegGetsTheExactArgumentsAndItsOutputIsServedOnce) {
    // The stand-in writes its output file, which is the last argument.
    fake_ffmpeg("for last; do :; done\nprintf 'RIFF-converted' > \"$last\"\n");
    const std::string source = (dir / "clip.mxf").string();
    auto first = convert_for_playback(source, cache.string());
    ASSERT_TRUE(first) << first.error().chain();
    const std::string expected = cache_file_path(cache.string(), source);
    EXPECT_EQ(first->converted_path, expected);
    EXPECT_FALSE(first->already_supported);
    EXPECT_EQ(read_file(expected), "RIFF-converted");
    const auto args = test::lines_of(read_file(log));
    // Twelve fixed arguments and the output path. The check must stop the test, since the lines
    // below take the last element.
    ASSERT_EQ(args.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-i", source, "-ar",
                                        "48000", "-ac", "1", "-sample_fmt", "s16", "-y"}));
    // ffmpeg writes beside the cache file under another name, renamed when it succeeded.
    EXPECT_NE(args.back(), expected);
    EXPECT_EQ(std::filesystem::path(args.back()).parent_path(), cache);
    EXPECT_THAT(cache_entries(), ElementsAre(std::filesystem::path(expected).filename()));

    // Served again without running ffmpeg.
    std::filesystem::remove(log);
    // The log was removed, so a second run of the script would bring it back.
    auto second = convert_for_playback(source, cache.string());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->converted_path, expected);
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(AudioConvert, FailedRunsLeaveNothingInTheCache) {
    struct Case {
        std::string script;
        std::string error;
    };
    // Exit code 0 is not enough: the second script writes no output, so the run fails with
    // Some(0). The third is ended by a signal and has no exit code, hence None.
    for (const Case& c :
         std::vector<Case>{// Half a file, then a failure: nothing of it may be served later.
                           {"for last; do :; done\nprintf 'RIFF-half' > \"$last\"\nexit 1\n",
                            "ffmpeg conversion failed with exit code: Some(1)"},
                           {"exit 0\n", "ffmpeg conversion failed with exit code: Some(0)"},
                           {"for last; do :; done\nprintf 'RIFF-half' > \"$last\"\nkill -9 $$\n",
                            "ffmpeg conversion failed with exit code: None"}}) {
        // The source stays the same throughout, so each later case also shows that an earlier
        // failure was not remembered.
        fake_ffmpeg(c.script);
        auto answer = convert_for_playback((dir / "clip.mxf").string(), cache.string());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), c.error);
        EXPECT_EQ(answer.error().kind(), ErrorKind::failure);
        EXPECT_TRUE(cache_entries().empty()) << c.script;
    }
}

TEST_F(AudioConvert, AHungFfmpegIsKilledAndLeavesNothing) {
    // exec turns the shell itself into sleep, so killing that one process leaves no child running
    // for the remaining ten minutes.
    fake_ffmpeg("for last; do :; done\nprintf 'RIFF' > \"$last\"\nexec sleep 600\n");
    // The third argument is the time limit, kept short here so that the test ends long before the
    // sleep would.
    auto answer = convert_for_playback((dir / "clip.mxf").string(), cache.string(),
                                       std::chrono::milliseconds(300));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "ffmpeg conversion failed with exit code: None");
    EXPECT_TRUE(cache_entries().empty());
}

TEST_F(AudioConvert, AMissingFfmpegIsReportedWithTheSystemText) {
    // fake_ffmpeg was not called, so bin is empty, and with the system folders left out an
    // installed ffmpeg cannot be found either.
    path.emplace("PATH", bin.string());
    auto answer = convert_for_playback((dir / "clip.mxf").string(), cache.string());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(),
              "Failed to run ffmpeg: No such file or directory (os error 2)");
    // The folder was made before ffmpeg was looked for; nothing is in it.
    EXPECT_TRUE(cache_entries().empty());
}

TEST_F(AudioConvert, AnUnusableCacheFolderIsReported) {
    // A regular file at the folder's path makes creation fail even for root, which a permission
    // bit would not.
    write_file(dir / "occupied", "a file where the folder should be");
    auto answer = convert_for_playback((dir / "clip.mxf").string(), (dir / "occupied").string());
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error().message(), HasSubstr("Failed to create cache dir: "));
    EXPECT_THAT(answer.error().message(), HasSubstr("(os error "));
}

TEST_F(AudioConvert, AReplacedSourceIsConvertedAgain) {
    fake_ffmpeg("for last; do :; done\nprintf 'RIFF-first' > \"$last\"\n");
    const std::string source = (dir / "clip.mxf").string();
    auto first = convert_for_playback(source, cache.string());
    ASSERT_TRUE(first);
    // A new file at the same path, with a time the old conversion does not carry.
    write_file(dir / "clip.mxf", "new source");
    // The first entry is the access time, left alone; the second sets the modification time. It
    // lies in the past, so a check that only asked whether the source is newer than the conversion
    // would keep serving the old one.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    fake_ffmpeg("for last; do :; done\nprintf 'RIFF-second' > \"$last\"\n");
    auto second = convert_for_playback(source, cache.string());
    ASSERT_TRUE(second);
    EXPECT_EQ(read_file(second->converted_path), "RIFF-second");
    // The cache name depends on the path text and not on the contents, so the new conversion takes
    // the old one's place.
    EXPECT_EQ(cache_entries().size(), 1u);
}

TEST_F(AudioConvert, AFolderAsSourceIsRefusedBeforeFfmpeg) {
    std::filesystem::create_directory(dir / "folder");
    auto answer = convert_for_playback((dir / "folder").string(), cache.string());
    ASSERT_FALSE(answer);
    // A kind of its own, apart from the not_found of an absent source.
    EXPECT_EQ(answer.error().kind(), ErrorKind::invalid_path);
    EXPECT_EQ(answer.error().message(), "Not a regular file: " + (dir / "folder").string());
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(AudioConvert, RealFfmpegWritesA48kMono16BitWav) {
    if (!test::have_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto source = dir / "stereo.mka";
    ASSERT_TRUE(test::make_tone(source, 1));
    auto answer = convert_for_playback(source.string(), cache.string());
    ASSERT_TRUE(answer) << answer.error().chain();
    const std::string wav = read_file(answer->converted_path);
    ASSERT_GE(wav.size(), 44u);
    // The fixed offsets below hold only if the fmt chunk directly follows the 12-byte RIFF header:
    // its body then starts at 20, with channels at 22, rate at 24 and bits at 34.
    ASSERT_EQ(wav.substr(12, 4), "fmt ");
    EXPECT_EQ(common::le16(wav.data() + 22), 1);     // channels
    EXPECT_EQ(common::le32(wav.data() + 24), 48000); // sample rate
    EXPECT_EQ(common::le16(wav.data() + 34), 16);    // bits per sample
}

} // namespace
} // namespace weaver::audio
