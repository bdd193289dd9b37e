// The command line of weaver: global options before an optional subcommand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace weaver {

struct ParseCommand {
    std::string aaf_path;
    std::optional<std::string> json;
};

struct ServeCommand {};

struct Cli {
    std::string host = "127.0.0.1";
    std::uint16_t port = 5999;
    bool debug = false; // accepted for compatibility; changes nothing
    // Absent means serve.
    std::optional<std::variant<ParseCommand, ServeCommand>> command;
};

// What reading the command line ended in: options to run with, help to print (status 0), or a
// usage error to print on standard error (status 2).
struct HelpText {
    std::string text;
};
struct UsageError {
    std::string text;
};
using CliOutcome = std::variant<Cli, HelpText, UsageError>;

// Reads the arguments after the program name.
CliOutcome read_command_line(const std::vector<std::string>& args);

// The text "5999", made once.
const std::string& default_port();

} // namespace weaver
