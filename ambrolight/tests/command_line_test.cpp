/*
 * Tests the path from command-line text to printed text: number parsing, settings from the
 * environment, argument parsing, the output blocks and the error lines. Most tests walk a table of
 * inputs and compare whole values or whole strings, so a change of a single byte in a message
 * fails them. The environment and the model loader are passed in as functions, which lets the
 * tests run without touching the process environment or loading a real model. Tests that switch
 * the locale set it back to "C", since it is shared by the whole process.
 */
#include "command_line.hpp"
#include "constants.hpp"
#include "fixtures.hpp"
#include "perform_request.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>

namespace ambro {
namespace {

TEST(ParseNumber, CLocaleSyntaxOnly) {
    // Hexadecimal and exponent forms count as numbers: "0x1p-1" is 1 times 2 to the power -1, so
    // 0.5. Blanks on either side, trailing letters and a decimal comma make the whole text invalid
    // rather than cutting it short.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12.5", 12.5},        {"-5", -5.0},           {"+2", 2.0},
        {"1e1", 10.0},         {"0x10", 16.0},         {"0x1p-1", 0.5},
        {".5", 0.5},           {"12,5", std::nullopt}, {" 5", std::nullopt},
        {"5 ", std::nullopt},  {"\t5", std::nullopt},  {"", std::nullopt},
        {"abc", std::nullopt}, {"5s", std::nullopt},   {"--end", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseNumber(text), value);
    }
    EXPECT_TRUE(std::isinf(*parseNumber("inf")));
    EXPECT_TRUE(std::isinf(*parseNumber("-Infinity")));
    // NaN is unequal to itself, so it cannot go into the table above, which compares with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*parseNumber("nan")));
    // A locale with a decimal comma changes nothing.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(parseNumber("12.5"), 12.5);
        EXPECT_EQ(parseNumber("12,5"), std::nullopt);
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(ReadSettings, EnvironmentAndDefaults) {
    using Env = std::map<std::string, std::string>;
    auto settingsFor = [](const Env& env) {
        // The lookup returns nullopt for an unset variable and a string, possibly empty, for a set
        // one; the settings depend on that difference. The 1234 ends up in the default socket
        // path.
        return readSettings(
            [&](const char* name) -> std::optional<std::string> {
                auto it = env.find(name);
                if (it == env.end()) {
                    return std::nullopt;
                }
                return it->second;
            },
            1234);
    };
    const auto defaults = settingsFor({});
    EXPECT_EQ(defaults.idleSeconds, 600.0);
    EXPECT_EQ(defaults.socketPath, "/tmp/ambrolight-1234.sock");
    EXPECT_FALSE(defaults.noDaemon);

    const auto set = settingsFor(
        {{"AMBRO_IDLE_SECONDS", "0x1p4"}, {"AMBRO_SOCKET", ""}, {"AMBRO_NO_DAEMON", ""}});
    // "0x1p4" is 1 times 2 to the power 4, which shows that the idle time follows the same number
    // syntax as the range options.
    EXPECT_EQ(set.idleSeconds, 16.0);
    EXPECT_EQ(set.socketPath, ""); // set, even empty, wins
    EXPECT_TRUE(set.noDaemon);     // any value, also empty

    // A value that does not parse falls back to the default of 600, while a negative number does
    // parse and is kept as it is.
    EXPECT_EQ(settingsFor({{"AMBRO_IDLE_SECONDS", " 30"}}).idleSeconds, 600.0);
    EXPECT_EQ(settingsFor({{"AMBRO_IDLE_SECONDS", "-3"}}).idleSeconds, -3.0);
}

// Gives each test a new temporary folder with one existing file. The parser checks only that the
// path exists, so a single byte that is not audio is enough.
class ParseCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        audio = (dir / "clip.wav").string();
        std::ofstream(audio) << "x";
    }
    test::TempDir dir;
    std::string audio;
};

TEST_F(ParseCommandLine, MessagesAndExitCodes) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const std::string missing = (dir / "gone.wav").string();
    // The table also fixes which error wins. A missing file is reported before an unknown
    // argument, and arguments are judged from left to right, so "--bogus" is named before the
    // incomplete "--start" after it. "--daemon" after a path is an unknown argument, and an option
    // that needs a number takes the next argument as its value even if that is "--samples".
    const std::vector<Case> cases = {
        {{"/opt/x/AmbroLight"},
         "Usage: /opt/x/AmbroLight <audio_file_path> [--start <value>] [--end <value>] "
         "[--samples]\n"
         "  --start    Start point (seconds by default, samples with --samples)\n"
         "  --end      End point (seconds by default, samples with --samples)\n"
         "  --samples  Interpret start/end as sample offsets instead of seconds\n"},
        {{"a", missing}, "Error: File not found at path: " + missing + "\n"},
        {{"a", missing, "--bogus"}, "Error: File not found at path: " + missing + "\n"},
        {{"a", audio, "--daemon"}, "Error: Unknown argument '--daemon'\n"},
        {{"a", audio, "--bogus", "--start"}, "Error: Unknown argument '--bogus'\n"},
        {{"a", audio, "--start"}, "Error: --start requires a numeric value\n"},
        {{"a", audio, "--start", "12,5"}, "Error: --start requires a numeric value\n"},
        {{"a", audio, "--start", " 5"}, "Error: --start requires a numeric value\n"},
        {{"a", audio, "--end", "--samples"}, "Error: --end requires a numeric value\n"},
        {{"a", audio, "--start", "1", "--end"}, "Error: --end requires a numeric value\n"},
        {{"a", audio, ""}, "Error: Unknown argument ''\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : c.args.back());
        const Command command = parseCommandLine(c.args);
        // ASSERT stops the test here on a mismatch; std::get below would otherwise throw on the
        // wrong alternative.
        ASSERT_TRUE(std::holds_alternative<Response>(command));
        // Every case expects exit code 1, the usage text included.
        EXPECT_EQ(std::get<Response>(command), (Response{c.text, 1}));
    }
}

TEST_F(ParseCommandLine, Requests) {
    struct Case {
        std::vector<std::string> extra;
        std::optional<double> start, end;
        bool samples;
    };
    // Options may come in any order, and a repeated one overrides the earlier: "--start 1 --start
    // 2" gives 2.0. A leading minus is part of the number, so "-5" is not mistaken for an option.
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, false},
        {{"--samples"}, std::nullopt, std::nullopt, true},
        {{"--start", "-5"}, -5.0, std::nullopt, false},
        {{"--start", "1e1"}, 10.0, std::nullopt, false},
        {{"--start", "1", "--start", "2", "--end", "48000", "--samples"}, 2.0, 48000.0, true},
        {{"--end", "-0"}, std::nullopt, -0.0, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"AmbroLight", audio};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Command command = parseCommandLine(args);
        ASSERT_TRUE(std::holds_alternative<Request>(command));
        const auto& r = std::get<Request>(command);
        EXPECT_EQ(r.path, audio);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.useSamples, c.samples);
    }
    // As the first argument "--daemon" decides alone, and whatever follows it is not examined.
    EXPECT_TRUE(std::holds_alternative<RunDaemon>(parseCommandLine({"AmbroLight", "--daemon"})));
    EXPECT_TRUE(
        std::holds_alternative<RunDaemon>(parseCommandLine({"AmbroLight", "--daemon", "ignored"})));
    // A folder exists too; the reader reports what is wrong with it later.
    EXPECT_TRUE(
        std::holds_alternative<Request>(parseCommandLine({"AmbroLight", dir.path().string()})));
}

TEST(FormatOutcome, BlocksByteForByte) {
    EXPECT_EQ(formatOutcome(DigitalSilence{}), "{\n"
                                               "Key: MAIN_INSTRUMENT, Value:silence\n"
                                               "Key: CONFIDENCE, Value:1.0000\n"
                                               "Key: STEM, Value:silence\n"
                                               "}\n");
    EXPECT_EQ(formatOutcome(NotFound{}), "{\nKey: MAIN_INSTRUMENT, Value:others (not found)\n}\n");
    // The verdict lists only two stems, effects first. The expected line has all four in a fixed
    // order, with 0.0000 for the absent ones. 0.123449999 lies just below the halfway point and so
    // rounds down to 0.1234.
    const Verdict v{"foley",
                    Stem::effects,
                    0.87655,
                    0.123449999,
                    {{Stem::effects, 0.87655}, {Stem::dialogue, 0.1234}}};
    EXPECT_EQ(formatOutcome(v),
              "{\n"
              "Key: MAIN_INSTRUMENT, Value:foley\n"
              "Key: CONFIDENCE, Value:0.8766\n"
              "Key: LABEL_CONFIDENCE, Value:0.1234\n"
              "Key: STEM, Value:effects\n"
              "Key: STEM_MASSES, Value:dialogue=0.1234;music=0.0000;effects=0.8766;silence=0.0000\n"
              "}\n");
    // Independent of the locale's decimal separator.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        // With a decimal comma taken from the locale, the text would hold 0,8766 and the search
        // would fail.
        EXPECT_NE(formatOutcome(v).find("0.8766"), std::string::npos);
        std::setlocale(LC_ALL, "C");
    }
}

// A line feed inside the description becomes a space, so the only one left is the one that ends
// the line.
TEST(ErrorLine, AlwaysOneLine) {
    EXPECT_EQ(errorLine("Audio conversion failed"), "Error: Audio conversion failed\n");
    EXPECT_EQ(errorLine("first\nsecond"), "Error: first second\n");
}

TEST(PerformRequest, FileGoneBeforeClassifying) {
    // This loader's error would show up as "Error: unused"; the expected text proves that the
    // missing file is reported instead.
    Engine engine([]() -> Result<std::unique_ptr<Model>> { return Error::ambro(9, "unused"); });
    const Response r =
        performRequest({"/no/such/file.wav", std::nullopt, std::nullopt, false}, engine);
    EXPECT_EQ(r, (Response{"Error: File not found at path: /no/such/file.wav\n", 1}));
}

TEST(PerformRequest, ClassificationErrorIsAnErrorLine) {
    test::TempDir dir;
    const auto file = dir / "tone.wav";
    test::writeWav(file, test::sine(32000, 440.0, 0.5, 32000.0), 32000);
    Engine engine([]() -> Result<std::unique_ptr<Model>> {
        return Error::ambro(4, "Model has no output feature");
    });
    const Response r = performRequest({file.string(), std::nullopt, std::nullopt, false}, engine);
    // The loader's description passes through unchanged between "Error: " and the line feed. Its
    // code 4 does not become the exit code, which is 1.
    EXPECT_EQ(r, (Response{"Error: Model has no output feature\n", 1}));
}

} // namespace
} // namespace ambro
