// Set-up of the service log (file location, background writer, level filter) and the report
// written when a failure goes unhandled. Code that only logs includes log.hpp.
#pragma once

#include "error.hpp"
#include "log.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weaver::log {

// Name of the environment variable that holds the level filter.
inline constexpr const char* filter_variable = "WEAVER_LOG";

// Where weaver.log lies: $XDG_STATE_HOME/weaver.log when that variable holds an absolute
// UTF-8 path, else $HOME/.local/state/weaver.log, else /tmp/weaver.log. Made anew each call.
std::filesystem::path log_file_path();

// The file that weaver.log becomes when it reaches its size bound (weaver.1.log beside it); the
// one before it is removed then.
std::filesystem::path previous_log_file_path();

// The size at which weaver.log is set aside as the previous file and started anew.
inline constexpr std::uint64_t default_rotate_size = 10 * 1024 * 1024;

// Which levels pass for which targets. Directives are "level" or "target=level"; the most
// specific target prefix wins.
class Filter {
public:
    // Built from the variable's value: unset or not parseable gives "info", empty gives
    // nothing at all.
    static Filter from_value(const char* value);
    bool admits(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target; // empty: every target
        int max_level;      // -1: off
    };
    std::vector<Directive> directives_;
};

// One log line as both outputs write it, newline included.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour);

// Owns the log writers. Releasing it sends later lines to standard error alone and waits at
// most one second for each writer to write out the lines queued before.
class WriterGuard {
public:
    struct State;
    explicit WriterGuard(std::unique_ptr<State> state);
    WriterGuard(WriterGuard&&) noexcept;
    WriterGuard& operator=(WriterGuard&&) = delete;
    ~WriterGuard();

private:
    std::unique_ptr<State> state_;
};

// How the outputs are written: by background writers from bounded queues (the service, where
// neither a slow disk nor an unread standard error may hold a request), or by the thread that
// logs (a one-shot command, which then starts no thread and builds no queue).
enum class Writers { background, inline_ };

// Opens the log file, starts the writers and installs the process-wide sink. A failure means
// the service cannot start.
Result<WriterGuard> init_logging(std::uint64_t rotate_at = default_rotate_size,
                                 Writers writers = Writers::background);

// From now on an unhandled failure on any thread writes the failure report.
void install_failure_report();

// Writes the failure report ("=== weaver PANIC ===", the description, the call stack of the
// calling thread) to standard error and appends it to the log file.
void report_failure(std::string_view description);

} // namespace weaver::log
