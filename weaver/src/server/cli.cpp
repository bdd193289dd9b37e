/*
 * Turns the arguments after the program name into one of three outcomes: options to run with, help
 * text, or the text of a usage error. Nothing is printed here, and the caller acts on the outcome.
 * read_command_line takes global options from left to right until a word that is not an option,
 * then lets read_parse or read_help finish from the next index, or settles "serve" itself. Global
 * options therefore count only before the subcommand. The first help flag or fault ends the
 * reading, and what follows it is not looked at.
 */
#include "server/cli.hpp"

#include <charconv>

namespace weaver {
namespace {

constexpr const char* about = "REZ Udizoredu RIZ Server";

const std::string& program_help() {
    // Built on the first call, since default_port() gives a run-time string, and kept for the life
    // of the program, so the returned reference stays valid.
    static const std::string text =
        std::string(about) +
        "\n\n"
        "Usage: weaver [OPTIONS] [COMMAND]\n\n"
        "Commands:\n"
        "  parse  Parse an AAF file and output JSON\n"
        "  serve  Start the HTTP server (default)\n"
        "  help   Print this message or the help of the given subcommand(s)\n\n"
        "Options:\n"
        "      --host <HOST>  Host to bind to [default: 127.0.0.1]\n"
        "      --port <PORT>  Port to bind to [default: " +
        default_port() +
        "]\n"
        "      --debug        Enable debug mode\n"
        "  -h, --help         Print help\n";
    return text;
}

constexpr const char* parse_help = "Parse an AAF file and output JSON\n\n"
                                   "Usage: weaver parse [OPTIONS] <AAF_PATH>\n\n"
                                   "Arguments:\n"
                                   "  <AAF_PATH>  Path to AAF file\n\n"
                                   "Options:\n"
                                   "      --json <JSON>  Output JSON path\n"
                                   "  -h, --help         Print help\n";

constexpr const char* serve_help = "Start the HTTP server (default)\n\n"
                                   "Usage: weaver serve\n\n"
                                   "Options:\n"
                                   "  -h, --help  Print help\n";

constexpr const char* program_usage = "Usage: weaver [OPTIONS] [COMMAND]";
constexpr const char* parse_usage = "Usage: weaver parse [OPTIONS] <AAF_PATH>";
constexpr const char* serve_usage = "Usage: weaver serve";

UsageError usage_error(const std::string& problem, const char* usage) {
    return {"error: " + problem + "\n\n" + usage + "\n\nFor more information, try '--help'.\n"};
}

bool is_help(const std::string& a) {
    return a == "-h" || a == "--help";
}

// Splits "--name=value"; the value is absent when there is no equals sign.
std::pair<std::string, std::optional<std::string>> split_option(const std::string& arg) {
    // Only the first equals sign splits: "--json=a=b.json" gives "--json" and "a=b.json".
    // "--json=" gives an empty value, which is not the same as an absent one.
    auto eq = arg.find('=');
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos)
        return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// Takes an option's value from "=value" or the next argument.
std::optional<std::string> take_value(const std::optional<std::string>& inline_value,
                                      const std::vector<std::string>& args, std::size_t& i) {
    // An inline value leaves `i` alone. Otherwise `i` moves onto the value, so that the caller's
    // loop does not read it again as an argument of its own.
    if (inline_value)
        return inline_value;
    if (i + 1 >= args.size())
        return std::nullopt;
    return args[++i];
}

// Returns the description of what is wrong, or nothing when the text is a port. `port` is written
// only in the second case.
std::optional<std::string> port_problem(const std::string& text, std::uint16_t& port) {
    if (text.empty())
        return "cannot parse integer from empty string";
    // Wider than a port, so that 70000 still parses and gets the range message instead of being
    // cut to 16 bits.
    long long value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a minus sign but no plus sign, so "+80" is read from its second
    // character.
    if (*begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The range message needs the whole text to be a number, unless it overflows even long long:
    // "-1" and "70000" end here, while "80x" goes on to the digit message.
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc{} && ptr == end && (value < 0 || value > 65535)))
        return text + " is not in 0..=65535";
    if (ec != std::errc{} || ptr != end || begin == end)
        return "invalid digit found in string";
    port = static_cast<std::uint16_t>(value);
    return std::nullopt;
}

// `i` is the index after "parse". `cli` comes by value with the global options already in it and
// goes back with the command added.
CliOutcome read_parse(const std::vector<std::string>& args, std::size_t i, Cli cli) {
    ParseCommand cmd;
    bool have_path = false;
    // Set by "--", after which even a name such as "-take.aaf" or "--json" is read as the path.
    bool only_positional = false;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!only_positional && arg == "--") {
            only_positional = true;
            continue;
        }
        if (!only_positional && is_help(arg))
            return HelpText{parse_help};
        // A lone "-" is too short to be an option and is taken as the path.
        if (!only_positional && arg.size() > 1 && arg[0] == '-') {
            auto [name, inline_value] = split_option(arg);
            if (name != "--json")
                return usage_error("unexpected argument '" + arg + "' found", parse_usage);
            // Tested before the value is taken, so a second --json is reported as a repeat even
            // when it has no value.
            if (cmd.json)
                return usage_error("the argument '--json <JSON>' cannot be used multiple times",
                                   parse_usage);
            auto value = take_value(inline_value, args, i);
            if (!value)
                return usage_error("a value is required for '--json <JSON>' but none was supplied",
                                   parse_usage);
            cmd.json = *value;
            continue;
        }
        if (have_path)
            return usage_error("unexpected argument '" + arg + "' found", parse_usage);
        cmd.aaf_path = arg;
        have_path = true;
    }
    // Tested only after the loop, so a help flag or a faulty option is answered before a missing
    // path is.
    if (!have_path)
        return usage_error("the following required arguments were not provided:\n  <AAF_PATH>",
                           "Usage: weaver parse <AAF_PATH>");
    cli.command = cmd;
    return cli;
}

// Only the first name after "help" is looked at. With none, the program's own help is given.
CliOutcome read_help(const std::vector<std::string>& args, std::size_t i) {
    if (i >= args.size())
        return HelpText{program_help()};
    const std::string& name = args[i];
    if (name == "parse")
        return HelpText{parse_help};
    if (name == "serve")
        return HelpText{serve_help};
    if (name == "help")
        return HelpText{"Print this message or the help of the given subcommand(s)\n\n"
                        "Usage: weaver help [COMMAND]...\n"};
    return usage_error("unrecognized subcommand '" + name + "'", "Usage: weaver help [COMMAND]...");
}

} // namespace

const std::string& default_port() {
    // The help text shows this number, while the port used by default is the initializer of
    // Cli::port. The two must change together.
    static const std::string text = std::to_string(5999);
    return text;
}

CliOutcome read_command_line(const std::vector<std::string>& args) {
    Cli cli;
    bool seen_host = false;
    bool seen_port = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (is_help(arg))
            return HelpText{program_help()};
        // The length test keeps a bare "--" out of this branch; it is refused further down as an
        // unexpected argument.
        if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            auto [name, inline_value] = split_option(arg);
            // "--debug=x" has a value, so it passes this test by and is refused as unexpected.
            if (name == "--debug" && !inline_value) {
                if (cli.debug)
                    return usage_error("the argument '--debug' cannot be used multiple times",
                                       program_usage);
                cli.debug = true;
                continue;
            }
            if (name == "--host" || name == "--port") {
                const bool is_host = name == "--host";
                const std::string shown = is_host ? "'--host <HOST>'" : "'--port <PORT>'";
                // Host and port have defaults, so their values cannot tell whether the option was
                // already given; the two flags can.
                if (is_host ? seen_host : seen_port)
                    return usage_error("the argument " + shown + " cannot be used multiple times",
                                       program_usage);
                auto value = take_value(inline_value, args, i);
                if (!value)
                    return usage_error("a value is required for " + shown +
                                           " but none was supplied",
                                       program_usage);
                if (is_host) {
                    cli.host = *value;
                    seen_host = true;
                } else {
                    // On success port_problem has already stored the number in cli.port.
                    if (auto problem = port_problem(*value, cli.port))
                        return usage_error("invalid value '" + *value + "' for " + shown + ": " +
                                               *problem,
                                           program_usage);
                    seen_port = true;
                }
                continue;
            }
            return usage_error("unexpected argument '" + arg + "' found", program_usage);
        }
        if (arg == "parse")
            return read_parse(args, i + 1, cli);
        if (arg == "serve") {
            if (i + 1 < args.size()) {
                if (is_help(args[i + 1]))
                    return HelpText{serve_help};
                return usage_error("unexpected argument '" + args[i + 1] + "' found", serve_usage);
            }
            cli.command = ServeCommand{};
            return cli;
        }
        if (arg == "help")
            return read_help(args, i + 1);
        // Catches short options such as "-x". An empty argument has no first character to test and
        // is reported as an unrecognized subcommand.
        if (!arg.empty() && arg[0] == '-')
            return usage_error("unexpected argument '" + arg + "' found", program_usage);
        return usage_error("unrecognized subcommand '" + arg + "'", program_usage);
    }
    // Reached when the arguments hold no subcommand; `command` stays absent, which stands for
    // serve.
    return cli;
}

} // namespace weaver
