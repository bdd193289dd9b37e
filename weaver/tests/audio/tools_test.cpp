// Child processes and the ffmpeg/ffprobe commands: exact arguments with no shell between, the
// look-up order of the tools, standard input, time limits and the judging of each run.
#include "audio/ffmpeg.hpp"
#include "audio/process.hpp"
#include "audio/support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace weaver::audio {
namespace {

using test::lines_of;
using test::read_file;
using test::recording_tool;
using test::write_script;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Every test runs on its own instance, so each starts with a fresh folder that holds its scripts,
// their logs and their output. `log` is built from `dir`, and members are initialised in the order
// they are declared, so `dir` has to stay first.
struct AudioTools : ::testing::Test {
    common::TempDir dir{"weaver-tools"};
    std::filesystem::path log = dir / "args";
};

TEST_F(AudioTools, ArgumentsReachTheChildExactlyAndNoShellReadsThem) {
    recording_tool(dir / "tool", log);
    const std::vector<std::string> args = {"plain",
                                           "two words",
                                           "it's \"quoted\"",
                                           "$(touch " + (dir / "pwned").string() + ")",
                                           "; touch " + (dir / "pwned2").string(),
                                           "*",
                                           "",
                                           "-i"};
    auto status = run_to_exit({(dir / "tool").string(), args});
    ASSERT_TRUE(status) << status.error().chain();
    EXPECT_TRUE(status->success());
    EXPECT_THAT(lines_of(read_file(log)), ElementsAreArray(args));
    // These two files could only appear if a shell had run the `touch` commands inside the
    // arguments.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
}

TEST_F(AudioTools, StandardInputIsTheNullDeviceAndOtherDescriptorsAreClosed) {
    // Reading standard input ends at once; a terminal or a pipe would hold the child.
    write_script(dir / "tool", "readlink /proc/self/fd/0 > '" + log.string() + "'\ncat >> '" +
                                   log.string() + "'\nls /proc/self/fd >> '" +
                                   (dir / "fds").string() + "'\n");
    // The limit bounds the test itself: if `cat` had an input that stayed open, the run would end
    // here with `timed_out` set instead of hanging.
    auto status = run_to_exit({(dir / "tool").string(), {}}, std::chrono::seconds(60));
    ASSERT_TRUE(status) << status.error().chain();
    EXPECT_FALSE(status->timed_out);
    // `readlink` writes this one line and `cat` appends to the same file, so equality shows both
    // that descriptor 0 is the null device and that nothing could be read from it.
    EXPECT_EQ(read_file(log), "/dev/null\n");
    // 0, 1, 2 and the one ls opens to list the folder.
    EXPECT_LE(lines_of(read_file(dir / "fds")).size(), 4u);
}

TEST_F(AudioTools, ExitCodesSignalsAndStartFailuresAreToldApart) {
    write_script(dir / "three", "exit 3\n");
    // `$$` is the shell's own process id, so the script itself dies from the signal and leaves no
    // exit code.
    write_script(dir / "killed", "kill -9 $$\n");
    auto three = run_to_exit({(dir / "three").string(), {}});
    ASSERT_TRUE(three);
    EXPECT_FALSE(three->success());
    EXPECT_EQ(three->describe(), "Some(3)");
    auto killed = run_to_exit({(dir / "killed").string(), {}});
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->describe(), "None");
    // A child ended by a signal and one ended by the time limit both describe themselves as
    // "None"; `timed_out` is what separates them.
    EXPECT_FALSE(killed->timed_out);

    // A program that cannot be started gives an error in place of a status, whereas a non-zero
    // exit or a signal still gives a status.
    auto missing = run_to_exit({(dir / "nothing-here").string(), {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    // Written without the `chmod` that `write_script` adds, so the file exists but may not be
    // executed, which is error 13 rather than 2.
    test::write_file(dir / "not-executable", "#!/bin/sh\n");
    auto refused = run_to_exit({(dir / "not-executable").string(), {}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), HasSubstr("(os error 13)"));

    // argv cannot carry a NUL; the child would see a shorter argument.
    auto nul = run_to_exit({(dir / "three").string(), {std::string("a\0b", 3)}});
    // The explicit length 3 keeps the NUL and the "b" in the string. The script itself ran earlier
    // in this test, so the failure comes from the argument.
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), ErrorKind::invalid_path);
}

TEST_F(AudioTools, AHungChildIsKilledAtItsTimeLimit) {
    // `exec` replaces the shell with `sleep`, so the process that gets killed is the sleeper.
    // Without it, killing the shell could leave a `sleep` running for ten minutes with the output
    // pipes still open.
    write_script(dir / "hang", "exec sleep 600\n");
    auto status = run_to_exit({(dir / "hang").string(), {}}, std::chrono::milliseconds(200));
    ASSERT_TRUE(status) << status.error().chain();
    EXPECT_TRUE(status->timed_out);
    EXPECT_EQ(status->describe(), "None");

    auto captured = run_and_capture({(dir / "hang").string(), {}}, std::chrono::milliseconds(200));
    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->status.timed_out);
}

TEST_F(AudioTools, CaptureReadsBothStreamsPastAPipeBufferAndKeepsItsLimit) {
    // 2 MiB on each stream: a reader that waited first, or read one stream to its end first,
    // would never see the child end.
    write_script(dir / "chatty", "head -c 2097152 /dev/zero | tr '\\0' o &\n"
                                 "head -c 2097152 /dev/zero | tr '\\0' e >&2\nwait\nexit 5\n");
    // The limit of 1 << 20 is 1048576 bytes, half of the 2097152 that each stream prints. The
    // first half of each is kept, and the script must still reach its `exit 5` although the rest
    // is dropped.
    auto run = run_and_capture({(dir / "chatty").string(), {}}, default_time_limit, 1 << 20);
    ASSERT_TRUE(run) << run.error().chain();
    EXPECT_EQ(run->status.describe(), "Some(5)");
    EXPECT_EQ(run->out, std::string(1 << 20, 'o'));
    EXPECT_EQ(run->err, std::string(1 << 20, 'e'));
}

TEST_F(AudioTools, ToolsAreLookedUpInBinThenBesideTheProgramThenByName) {
    auto folder = dir / "program";
    std::filesystem::create_directories(folder / "bin");
    // `bin` exists but is empty, so the look-up falls through both folders to the bare name.
    EXPECT_EQ(find_ffmpeg_tools_in(folder).ffmpeg, "ffmpeg");
    EXPECT_EQ(find_ffmpeg_tools_in(folder).ffprobe, "ffprobe");
    // Empty files are enough here, since the look-up goes by existence and does not run what it
    // finds.
    test::write_file(folder / "ffmpeg", "");
    test::write_file(folder / "ffprobe", "");
    EXPECT_EQ(find_ffmpeg_tools_in(folder).ffmpeg, (folder / "ffmpeg").string());
    test::write_file(folder / "bin" / "ffmpeg", "");
    // Each tool is looked up separately: `bin` now holds only ffmpeg, so ffprobe still comes from
    // beside the program.
    const auto found = find_ffmpeg_tools_in(folder);
    EXPECT_EQ(found.ffmpeg, (folder / "bin" / "ffmpeg").string());
    EXPECT_EQ(found.ffprobe, (folder / "ffprobe").string());
    // A dangling link does not exist; the look-up follows links.
    std::filesystem::remove(folder / "ffprobe");
    // The copy beside the program was removed first; otherwise it would be found after the link
    // was passed over, and the bare name would never be reached.
    std::filesystem::create_symlink(folder / "gone", folder / "bin" / "ffprobe");
    EXPECT_EQ(find_ffmpeg_tools_in(folder).ffprobe, "ffprobe");
}

TEST_F(AudioTools, BareNamesAreFoundOnTheSearchPath) {
    std::filesystem::create_directories(dir / "path");
    // The spaces around the number check that the printed text is trimmed before it is parsed.
    recording_tool(dir / "path" / "ffprobe", log, "echo ' 12.5 '\n");
    // The folder replaces the whole search path, so an installed ffprobe cannot be picked up
    // instead. The old value returns when `path` goes out of scope.
    test::ScopedEnv path("PATH", (dir / "path").string());
    auto duration = probe_duration("ffprobe", "/media/in.wav");
    ASSERT_TRUE(duration) << duration.error().chain();
    EXPECT_EQ(*duration, 12.5);
    EXPECT_THAT(lines_of(read_file(log)),
                ElementsAre("-hide_banner", "-loglevel", "error", "-show_entries",
                            "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
                            "/media/in.wav"));
}

TEST_F(AudioTools, EveryCommandHasItsExactArguments) {
    const std::vector<std::string> lead = {"-hide_banner", "-loglevel", "error"};
    // Takes its list by value, so the shared leading arguments can be inserted in front of it.
    auto with_lead = [&](std::vector<std::string> rest) {
        rest.insert(rest.begin(), lead.begin(), lead.end());
        return rest;
    };
    // A negative start is passed on as it is, not clamped to 0.
    EXPECT_EQ(trim_command("ff", "in.wav", "out.wav", -5, 48000).args,
              with_lead({"-y", "-i", "in.wav", "-af",
                         "atrim=start_sample=-5:end_sample=48000,asetpts=PTS-STARTPTS", "-acodec",
                         "pcm_s24le", "out.wav"}));
    // Raw samples have no header, so format, rate and channel count stand before `-i`, where
    // ffmpeg applies them to the input. With the three leading arguments the input path has index
    // 12, which the last check of this test reads.
    EXPECT_EQ(raw_pcm_command("ff", "a.raw", "a.wav").args,
              with_lead({"-threads", "0", "-f", "s24le", "-ar", "48000", "-ac", "1", "-i", "a.raw",
                         "-y", "a.wav"}));
    // Here rate and channels follow `-i`, so they convert the output.
    EXPECT_EQ(playback_command("ff", "a.mxf", "c/a.wav").args,
              with_lead({"-i", "a.mxf", "-ar", "48000", "-ac", "1", "-sample_fmt", "s16", "-y",
                         "c/a.wav"}));
    EXPECT_EQ(concat_command("ff", {"a.wav", "b.wav"}, "F", "o.wav").args,
              with_lead({"-y", "-i", "a.wav", "-i", "b.wav", "-filter_complex", "F", "-acodec",
                         "pcm_s24le", "o.wav"}));
    // Times are written with six decimals, so 1.0 / 3 becomes 0.333333. `-ss` before `-i` seeks in
    // the input, while `-t` after it limits the output.
    EXPECT_EQ(external_media_command("ff", "m.mov", 12.5, 1.0 / 3, "o.wav").args,
              with_lead({"-threads", "0", "-y", "-ss", "12.500000", "-i", "m.mov", "-vn", "-acodec",
                         "pcm_s24le", "-ar", "48000", "-t", "0.333333", "o.wav"}));
    // Without a start and a length, `-ss` and `-t` disappear together with their values.
    EXPECT_EQ(external_media_command("ff", "m.mov", std::nullopt, std::nullopt, "o.wav").args,
              with_lead({"-threads", "0", "-y", "-i", "m.mov", "-vn", "-acodec", "pcm_s24le", "-ar",
                         "48000", "o.wav"}));
    // A path that is not UTF-8 reaches the tool with U+FFFD for its invalid bytes.
    EXPECT_EQ(raw_pcm_command("ff",
                              "/m/a\xff"
                              "b.raw",
                              "o.wav")
                  .args[12],
              "/m/a\xEF\xBF\xBD"
              "b.raw");
}

TEST_F(AudioTools, TrimAndDurationJudgeTheirRuns) {
    recording_tool(dir / "ffmpeg-fails", log, "exit 1\n");
    auto trimmed = ffmpeg_trim((dir / "ffmpeg-fails").string(), "/m/in.wav", dir / "o.wav", 0, 10);
    ASSERT_FALSE(trimmed);
    EXPECT_EQ(trimmed.error().chain(), "ffmpeg trim failed for /m/in.wav");

    // A start failure has a cause, which `chain()` joins to the context with a colon; the failed
    // run above has only its own message, naming the input.
    auto missing = ffmpeg_trim((dir / "none").string(), "/m/in.wav", dir / "o.wav", 0, 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(),
              "Failed to run ffmpeg trim: No such file or directory (os error 2)");

    // An empty `seconds` means that parsing must fail with the text in `fault`.
    struct Case {
        std::string printed;
        std::optional<double> seconds;
        std::string fault;
    };
    for (const Case& c : std::vector<Case>{
             {"N/A\n", std::nullopt, "Failed to parse duration from ffprobe: 'N/A'"},
             {"", std::nullopt, "Failed to parse duration from ffprobe: ''"},
             {"3.25\n", 3.25, ""},
             {"1e1", 10.0, ""},
             {"12.5s", std::nullopt, "Failed to parse duration from ffprobe: '12.5s'"}}) {
        // Every case exits with 1 and writes to standard error, including those that must succeed,
        // so the result rests on standard output alone. `printed` becomes the format string of
        // `printf` inside single quotes, so a new case must not contain a percent sign or a single
        // quote.
        write_script(dir / "ffprobe", "printf '" + c.printed + "'\necho noise >&2\nexit 1\n");
        auto d = probe_duration((dir / "ffprobe").string(), "x.wav");
        if (c.seconds) {
            ASSERT_TRUE(d) << c.printed;
            EXPECT_EQ(*d, *c.seconds);
        } else {
            ASSERT_FALSE(d) << c.printed;
            // The message quotes the trimmed text: "N/A\n" is reported as 'N/A'.
            EXPECT_EQ(d.error().message(), c.fault);
        }
    }
    auto no_probe = probe_duration((dir / "none").string(), "x.wav");
    ASSERT_FALSE(no_probe);
    EXPECT_EQ(no_probe.error().chain(),
              "Failed to run ffprobe: No such file or directory (os error 2)");
}

TEST_F(AudioTools, RealFfmpegTrimsAndFfprobeMeasures) {
    if (!test::have_program("ffmpeg") || !test::have_program("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const auto in = dir / "tone.wav";
    auto made =
        run_to_exit({"ffmpeg",
                     {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=2", "-y", in.string()}});
    ASSERT_TRUE(made && made->success());
    auto duration = probe_duration("ffprobe", in);
    ASSERT_TRUE(duration) << duration.error().chain();
    EXPECT_NEAR(*duration, 2.0, 1e-3);
    // The last argument is an end position, not a length: 28800 - 4800 = 24000 samples, which at
    // 48000 per second last 0.5 s. Read as a length it would give 0.6 s.
    auto trimmed = ffmpeg_trim("ffmpeg", in, dir / "cut.wav", 4800, 28800);
    ASSERT_TRUE(trimmed) << trimmed.error().chain();
    auto cut = probe_duration("ffprobe", dir / "cut.wav");
    ASSERT_TRUE(cut);
    EXPECT_NEAR(*cut, 0.5, 1e-3);
    // 24-bit samples whatever the input was: the format chunk's bits per sample.
    const std::string header = read_file(dir / "cut.wav").substr(0, 36);
    // The RIFF header takes 12 bytes, and the bits per sample lie 22 bytes after the start of the
    // format chunk, at 34. That offset holds only if the format chunk comes first, so this is
    // asserted before the read.
    ASSERT_EQ(header.substr(12, 4), "fmt ");
    EXPECT_EQ(common::le16(header.data() + 34), 24);
}

} // namespace
} // namespace weaver::audio
