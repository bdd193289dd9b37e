/*
 * Checks how argument lists, given without the program name, turn into one of three outcomes: a
 * command to run, a help text or a usage error. Each row of the table names the outcome it
 * expects. A run is flattened into one string by describe and compared whole, so an unexpected
 * default shows up as well. Help and error texts are only searched for a piece, which leaves the
 * rest of their wording free.
 */
#include "server/cli.hpp"

#include <gtest/gtest.h>

namespace weaver {
namespace {

struct Case {
    std::vector<std::string> args;
    enum Kind { run, help, usage } kind;
    std::string expect; // help or usage: a piece of the text; run: "host:port:cmd[:path[:json]]"
};

// Having no command is kept apart from an explicit serve, although the help calls serve the
// default. A command that is not serve is taken to be parse, and std::get throws if it is
// something else.
std::string describe(const Cli& cli) {
    std::string s = cli.host + ":" + std::to_string(cli.port) + ":";
    if (!cli.command)
        return s + "none";
    if (std::holds_alternative<ServeCommand>(*cli.command))
        return s + "serve";
    const auto& p = std::get<ParseCommand>(*cli.command);
    return s + "parse:" + p.aaf_path + (p.json ? ":" + *p.json : "");
}

TEST(WeaverCommandLine, TableOfCommandLines) {
    // The rows also fix where options may stand: host and port belong before the subcommand and
    // are refused after it, while --json may come on either side of the path. A double dash ends
    // the options, so "-odd.aaf" is read as a path. Port 0 is valid, and "-1" is taken as the
    // value of --port and refused as such, not as an unknown option.
    const std::vector<Case> cases = {
        {{}, Case::run, "127.0.0.1:5999:none"},
        {{"serve"}, Case::run, "127.0.0.1:5999:serve"},
        {{"--port", "6000", "serve"}, Case::run, "127.0.0.1:6000:serve"},
        {{"--port=6000", "--host=::1"}, Case::run, "::1:6000:none"},
        {{"--port", "0"}, Case::run, "127.0.0.1:0:none"},
        {{"--debug", "--host", "localhost", "serve"}, Case::run, "localhost:5999:serve"},
        {{"parse", "a.aaf"}, Case::run, "127.0.0.1:5999:parse:a.aaf"},
        {{"parse", "--json", "out.json", "a.aaf"},
         Case::run,
         "127.0.0.1:5999:parse:a.aaf:out.json"},
        {{"parse", "a.aaf", "--json=o.json"}, Case::run, "127.0.0.1:5999:parse:a.aaf:o.json"},
        {{"parse", "--", "-odd.aaf"}, Case::run, "127.0.0.1:5999:parse:-odd.aaf"},
        // Help, status 0.
        {{"--help"}, Case::help, "Usage: weaver [OPTIONS] [COMMAND]"},
        {{"-h"}, Case::help, "--port <PORT>  Port to bind to [default: 5999]"},
        {{"help"}, Case::help, "REZ Udizoredu RIZ Server"},
        {{"help", "parse"}, Case::help, "<AAF_PATH>  Path to AAF file"},
        {{"parse", "--help"}, Case::help, "--json <JSON>  Output JSON path"},
        {{"serve", "-h"}, Case::help, "Start the HTTP server (default)"},
        // Usage errors, status 2.
        {{"serve", "--port", "6000"}, Case::usage, "unexpected argument '--port' found"},
        {{"parse", "a.aaf", "--host", "x"}, Case::usage, "unexpected argument '--host' found"},
        {{"--port", "70000"},
         Case::usage,
         "invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535"},
        {{"--port", "-1"}, Case::usage, "invalid value '-1' for '--port <PORT>'"},
        {{"--port", "abc"},
         Case::usage,
         "invalid value 'abc' for '--port <PORT>': invalid digit found in string"},
        {{"--port"}, Case::usage, "a value is required for '--port <PORT>'"},
        {{"parse"},
         Case::usage,
         "the following required arguments were not provided:\n  <AAF_PATH>"},
        {{"parse", "a", "b"}, Case::usage, "unexpected argument 'b' found"},
        {{"frobnicate"}, Case::usage, "unrecognized subcommand 'frobnicate'"},
        {{"--version"}, Case::usage, "unexpected argument '--version' found"},
        {{"-p", "1"}, Case::usage, "unexpected argument '-p' found"},
        {{"--host", "a", "--host", "b"}, Case::usage, "cannot be used multiple times"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        // Names the command line in each failure message, since all rows share the same checks.
        SCOPED_TRACE(joined);
        auto outcome = read_command_line(c.args);
        switch (c.kind) {
        case Case::run:
            // The assertion has to come before std::get, which would throw on another outcome and
            // hide which row failed.
            ASSERT_TRUE(std::holds_alternative<Cli>(outcome));
            EXPECT_EQ(describe(std::get<Cli>(outcome)), c.expect);
            break;
        case Case::help:
            ASSERT_TRUE(std::holds_alternative<HelpText>(outcome));
            EXPECT_NE(std::get<HelpText>(outcome).text.find(c.expect), std::string::npos)
                << std::get<HelpText>(outcome).text;
            break;
        case Case::usage: {
            ASSERT_TRUE(std::holds_alternative<UsageError>(outcome));
            const auto& text = std::get<UsageError>(outcome).text;
            EXPECT_NE(text.find(c.expect), std::string::npos) << text;
            // Whatever the error is, its text must also show the usage line and point to --help.
            EXPECT_NE(text.find("Usage: weaver"), std::string::npos) << text;
            EXPECT_NE(text.find("--help"), std::string::npos) << text;
            break;
        }
        }
    }
}

TEST(WeaverCommandLine, DebugChangesNothing) {
    // The comparison covers what describe prints: host, port and command. The flag is accepted but
    // has no effect on any of them.
    auto with = std::get<Cli>(read_command_line({"--debug", "--port", "7"}));
    auto without = std::get<Cli>(read_command_line({"--port", "7"}));
    EXPECT_EQ(describe(with), describe(without));
}

} // namespace
} // namespace weaver
