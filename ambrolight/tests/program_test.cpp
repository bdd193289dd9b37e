// The AmbroLight program as the application runs it: arguments in, standard output and exit
// code out, nothing on standard error.
#include "constants.hpp"
#include "fixtures.hpp"
#include "model_kit.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <regex>

namespace ambro {
namespace {

using test::run;
using test::RunResult;
using test::TempDir;

const std::filesystem::path kProgram = test::builtProgram();

// A copy of the program with a model folder of the test's choosing beside it.
class ProgramCopy {
public:
    // An empty forwardBody leaves the copy with no model folder at all, which the missing-model
    // case in ModelProblems uses. The shipped model is never copied here.
    explicit ProgramCopy(const std::string& forwardBody) {
        test::copyProgram(dir_.path(), false);
        if (!forwardBody.empty()) {
            test::makeModelFolder(dir_ / std::string(kModelFolderName), forwardBody);
        }
    }
    std::filesystem::path program() const { return dir_ / "AmbroLight"; }
    // Puts the program's path in front as args[0], which the usage text prints. A given env
    // replaces the default instead of adding to it, so a caller that passes one must set
    // AMBRO_NO_DAEMON itself to keep the daemon off.
    RunResult operator()(std::vector<std::string> args, std::map<std::string, std::string> env = {
                                                            {"AMBRO_NO_DAEMON", "1"}}) const {
        args.insert(args.begin(), program().string());
        return run(program(), args, env);
    }

private:
    TempDir dir_;
};

// Scores that favour hard_effects over sync_dialogue over the rest.
std::vector<double> chosenScores() {
    std::vector<double> s(kLabelCount, 0.0);
    s[10] = 2.0;
    s[0] = 1.0;
    return s;
}

// Softmax divides by e^2 + e + 17, about 27.107, for the 19 classes. hard_effects gets 7.389 /
// 27.107 = 0.2726, and effects with its nine other classes 16.389 / 27.107 = 0.6046. Dialogue is
// (e + 2) / 27.107 = 0.1741 and music 5 / 27.107 = 0.1845. The silence class holds the remaining
// 0.037 or so, but it has no mass of its own and prints as 0.0000.
const char* const kChosenVerdict =
    "{\n"
    "Key: MAIN_INSTRUMENT, Value:hard_effects\n"
    "Key: CONFIDENCE, Value:0.6046\n"
    "Key: LABEL_CONFIDENCE, Value:0.2726\n"
    "Key: STEM, Value:effects\n"
    "Key: STEM_MASSES, Value:dialogue=0.1741;music=0.1845;effects=0.6046;silence=0.0000\n"
    "}\n";

// The same scores for a clip under 3 s: music takes no mass.
const char* const kShortVerdict =
    "{\n"
    "Key: MAIN_INSTRUMENT, Value:hard_effects\n"
    "Key: CONFIDENCE, Value:0.6046\n"
    "Key: LABEL_CONFIDENCE, Value:0.2726\n"
    "Key: STEM, Value:effects\n"
    "Key: STEM_MASSES, Value:dialogue=0.1741;music=0.0000;effects=0.6046;silence=0.0000\n"
    "}\n";

// Has no LABEL_CONFIDENCE or STEM_MASSES line, unlike a silent verdict pooled from windows. The
// test model gives the same scores for any input, so this answer cannot come from its scores.
const char* const kSilenceBlock = "{\n"
                                  "Key: MAIN_INSTRUMENT, Value:silence\n"
                                  "Key: CONFIDENCE, Value:1.0000\n"
                                  "Key: STEM, Value:silence\n"
                                  "}\n";

// The audio files are made once for the whole suite and shared, so tests must only read them. A
// test that needs other files makes its own TempDir.
class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        audio = new TempDir;
        // 12 s of a tone at 48 kHz stereo, and 3 s of digital silence.
        std::vector<float> stereo;
        // Both channels are interleaved, the second at half the level: 576000 frames, the length
        // named in the range errors below.
        for (float v : test::sine(48000 * 12, 330.0, 0.5, 48000.0)) {
            stereo.push_back(v);
            stereo.push_back(v * 0.5f);
        }
        test::writeWav(*audio / "tone.wav", stereo, 48000, 2);
        test::writeWav(*audio / "zero.wav", std::vector<float>(48000 * 3), 48000);
    }
    static void TearDownTestSuite() {
        delete audio;
        audio = nullptr;
    }
    static std::string file(const char* name) { return (*audio / name).string(); }
    static TempDir* audio;
};
TempDir* Program::audio = nullptr;

TEST_F(Program, CommandLineTable) {
    // The scores do not depend on the audio, so differences between rows come from the arguments
    // and the clip's length alone.
    const ProgramCopy ambro(test::fixedScores(chosenScores()));
    const std::string tone = file("tone.wav");
    const std::string gone = file("gone.wav");
    // A row with two faults shows the order of the checks: a missing file is reported before an
    // unknown argument. A value must be a decimal number as a whole, so " 1" and "12,5" are
    // refused. 1e400 is written as a number and passes that check, but is too large for a double
    // and is refused later as a frame position.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int code;
    };
    // Seconds become frames at 48 kHz: -5 gives -240000, and 12 gives 576000, which is the length
    // itself and so already past the last frame. From 10 to 20 s only 2 s of audio remain, and the
    // short verdict shows that the length is taken after the end is cut. Start 480000 with
    // --samples is the same clip. From 2 to 5 s is exactly 3 s, so music keeps its mass.
    const std::vector<Case> cases = {
        {{},
         "Usage: " + ambro.program().string() +
             " <audio_file_path> [--start <value>] [--end <value>] [--samples]\n"
             "  --start    Start point (seconds by default, samples with --samples)\n"
             "  --end      End point (seconds by default, samples with --samples)\n"
             "  --samples  Interpret start/end as sample offsets instead of seconds\n",
         1},
        {{gone}, "Error: File not found at path: " + gone + "\n", 1},
        {{gone, "--what"}, "Error: File not found at path: " + gone + "\n", 1},
        {{tone, "--daemon"}, "Error: Unknown argument '--daemon'\n", 1},
        {{tone, "--start"}, "Error: --start requires a numeric value\n", 1},
        {{tone, "--start", "12,5"}, "Error: --start requires a numeric value\n", 1},
        {{tone, "--start", " 1"}, "Error: --start requires a numeric value\n", 1},
        {{tone, "--end", "x"}, "Error: --end requires a numeric value\n", 1},
        {{tone}, kChosenVerdict, 0},
        {{tone, "--samples"}, kChosenVerdict, 0},
        {{tone, "--start", "-5"}, "Error: Range start -240000 is negative\n", 1},
        {{tone, "--start", "1e1", "--end", "20"}, kShortVerdict, 0},
        {{tone, "--start", "480000", "--samples"}, kShortVerdict, 0},
        {{tone, "--start", "2", "--end", "5"}, kChosenVerdict, 0},
        {{tone, "--start", "12"},
         "Error: Range start 576000 is past the end of the audio (576000 frames)\n",
         1},
        {{tone, "--start", "1e9", "--samples"},
         "Error: Range start 1000000000 is past the end of the audio (576000 frames)\n",
         1},
        {{tone, "--start", "5", "--end", "2"},
         "Error: Range end 96000 is not after its start 240000\n",
         1},
        {{file("zero.wav")}, kSilenceBlock, 0},
        // Decimal numbers only, as the messages say.
        {{tone, "--start", "0x10"}, "Error: --start requires a numeric value\n", 1},
        {{tone, "--start", "inf"}, "Error: --start requires a numeric value\n", 1},
        {{tone, "--end", "nan"}, "Error: --end requires a numeric value\n", 1},
        {{tone, "--start", "1e400"}, "Error: Range start is not a valid frame position\n", 1},
    };
    for (const auto& c : cases) {
        // The joined arguments name the failing row in the test output.
        std::string label;
        for (const auto& a : c.args) {
            label += a + " ";
        }
        SCOPED_TRACE(label);
        const RunResult r = ambro(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Program, NoDaemonSetEmptyOrNotGivesTheSameOutput) {
    const ProgramCopy ambro(test::fixedScores(chosenScores()));
    // Declared after the copy, so it is destroyed first and ends its daemon while the program's
    // folder still exists.
    const test::DaemonHome home;
    auto noDaemon = home.env();
    // Set to an empty string, not removed: the variable turns the daemon off by being there,
    // whatever its value.
    noDaemon["AMBRO_NO_DAEMON"] = "";
    // home.env() comes twice so that the second such run finds the daemon left by the first. The
    // count below would be 2 if it started another.
    for (const auto& env : {noDaemon, home.env(), home.env()}) {
        const RunResult r = ambro({file("tone.wav")}, env);
        EXPECT_EQ(r.out, kChosenVerdict);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
    }
    // Only the runs without the variable started one.
    EXPECT_EQ(home.daemons().size(), 1u);
}

// Files that used to hang the program, take hundreds of megabytes or pass as a verdict.
TEST_F(Program, BadFilesGetAnErrorLine) {
    const ProgramCopy ambro(test::fixedScores(chosenScores()));
    TempDir dir;
    const auto fifo = dir / "fifo.wav";
    // Nothing ever writes to this pipe, so a plain open for reading would wait forever. The file
    // type has to be checked before the file is opened.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto wide = dir / "wide.wav";
    // 24 * 1024 floats in 1024 channels are only 24 frames, so the file is small and it is the
    // channel count alone that gets it refused.
    test::writeWav(wide, std::vector<float>(24 * 1024, 0.1f), 48000, 1024);
    auto spoilt = [&](const char* name, float bad) {
        auto samples = test::sine(48000, 440.0, 0.5, 48000.0);
        // One bad sample among 48000, away from the start, so looking at the first few samples
        // would miss it.
        samples[1000] = bad;
        test::writeWav(dir / name, samples, 48000);
        return (dir / name).string();
    };
    struct Case {
        std::string path;
        std::string out;
    };
    const std::string notFinite = "Error: Audio holds samples that are not finite numbers\n";
    const Case cases[] = {
        {fifo.string(), "Error: Not a regular file: " + fifo.string() + "\n"},
        {"/dev/zero", "Error: Not a regular file: /dev/zero\n"},
        {wide.string(), "Error: Audio file has 1024 channels; at most 64 are supported\n"},
        {spoilt("nan.wav", std::numeric_limits<float>::quiet_NaN()), notFinite},
        {spoilt("inf.wav", -std::numeric_limits<float>::infinity()), notFinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Calls run() directly because the copy's call operator takes no options; 60.0 is the time
        // limit in seconds.
        const RunResult r = test::run(ambro.program(), {ambro.program().string(), c.path},
                                      {{"AMBRO_NO_DAEMON", "1"}}, {60.0, {}});
        // Checked first, so that a hang is reported as one and not as wrong output with exit code
        // -1.
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, 1);
    }
}

// Samples so large that the model's arithmetic overflows: its scores are not numbers, so no
// window gives a verdict.
TEST_F(Program, AbsurdSamplesGiveNoVerdict) {
    // 1e30 * 1e30 is beyond the range of a float and becomes infinity; its log is still infinity,
    // and infinity times 0.0 is NaN. The samples themselves are finite, so the check for
    // non-finite audio does not stop the file.
    const ProgramCopy ambro("    return torch.log(x[:, :19] * 1e30) * 0.0\n");
    TempDir dir;
    test::writeWav(dir / "huge.wav", std::vector<float>(48000, 1e30f), 48000);
    const RunResult r = ambro({(dir / "huge.wav").string()});
    EXPECT_EQ(r.out, "{\nKey: MAIN_INSTRUMENT, Value:others (not found)\n}\n");
    // Having no verdict is a normal answer, not an error, so the exit code stays 0.
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Program, ModelProblems) {
    struct Case {
        const char* name;
        std::string body;
        std::string out;
        int code;
    };
    // Ten scores are too few for a verdict but no error. The reshape compiles and saves, and fails
    // only when it runs, because a window's 320000 samples do not fit 7 * 19 = 133 places. The
    // empty body leaves out the model folder.
    const Case cases[] = {
        {"ten scores", "    return torch.ones(1, 10)\n",
         "{\nKey: MAIN_INSTRUMENT, Value:others (not found)\n}\n", 0},
        {"forward fails", "    return x.reshape(7, 19)\n", "Error: ", 1},
        {"no model folder", "", "Error: Model not found at path: ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy ambro(c.body);
        const RunResult r = ambro({file("tone.wav")});
        EXPECT_EQ(r.exitCode, c.code);
        // rfind from position 0 tests only how the output starts, since the rest of an error holds
        // libtorch's own text or a temporary path.
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        // An error is exactly one line.
        if (c.code == 1) {
            // The first line break must be the last character. Empty output would pass here, with
            // npos on both sides, but fails the check of the start above.
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        }
    }
}

// The shipped model on real formats made by independent tools.
TEST_F(Program, ShippedModelClassifiesCommonFormats) {
    const auto sox = test::findProgram("sox");
    if (!sox) {
        GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    }
    TempDir dir;
    const auto source = dir / "source.wav";
    const auto speech = dir / "speech.wav";
    // Speech is optional: without espeak-ng the file is never made and the list below goes without
    // it, while a missing sox skips the whole test.
    if (const auto espeak = test::findProgram("espeak-ng")) {
        ASSERT_EQ(run(*espeak, {"espeak-ng", "-w", speech.string(),
                                "This clip is spoken by a machine for the classifier test."})
                      .exitCode,
                  0);
    }
    // At 4 s the clip is above the 3 s limit, so music remains a possible stem. The tools get an
    // empty environment, which is enough because they are started by full path.
    ASSERT_EQ(run(*sox, {"sox", "-n", "-r", "44100", "-c", "2", source.string(), "synth", "4",
                         "sine", "220", "sine", "330"})
                  .exitCode,
              0);
    std::vector<std::filesystem::path> files;
    for (const char* ext : {"aiff", "flac", "mp3", "wav"}) {
        const auto out = dir / (std::string("clip.") + ext);
        // sox picks the output format from the file's extension.
        const RunResult made = run(*sox, {"sox", source.string(), out.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        files.push_back(out);
    }
    if (std::filesystem::exists(speech)) {
        files.push_back(speech);
    }
    // Checks the form of the block, not which class wins, so a retrained model can still pass. A
    // silence verdict does not match: its stem is not in the list and its mass would not be
    // 0.0000.
    const std::regex verdict(
        "\\{\nKey: MAIN_INSTRUMENT, Value:[a-z_]+\nKey: CONFIDENCE, Value:[01]\\.\\d{4}\n"
        "Key: LABEL_CONFIDENCE, Value:[01]\\.\\d{4}\nKey: STEM, Value:(dialogue|music|effects)\n"
        "Key: STEM_MASSES, Value:dialogue=[01]\\.\\d{4};music=[01]\\.\\d{4};"
        "effects=[01]\\.\\d{4};silence=0\\.0000\n\\}\n");
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        // Runs the built program itself, not a copy with a test model.
        const RunResult r =
            run(kProgram, {kProgram.string(), f.string()}, {{"AMBRO_NO_DAEMON", ""}});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(std::regex_match(r.out, verdict)) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
} // namespace ambro
