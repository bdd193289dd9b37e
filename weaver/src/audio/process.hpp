// Outside programs run as child processes: started directly with an exact argument list (never
// through a shell), standard input from /dev/null so a child can never wait on the service's
// terminal, and killed when it outlives a time limit.
#pragma once

#include "error.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace weaver::audio {

// A program (a path, or a bare name looked up on PATH when started) and its arguments, each
// handed to the child as one argument.
struct Command {
    std::string program;
    std::vector<std::string> args;
};

// How a child ended.
struct ExitStatus {
    std::optional<int> code; // none when a signal ended it
    bool timed_out = false;  // killed by us for outliving its time limit

    bool success() const { return code && *code == 0; }
    // "Some(N)", or "None" when a signal ended the child.
    std::string describe() const;
};

// Long enough for any conversion of a real session's audio; only a hung tool reaches it.
inline constexpr std::chrono::milliseconds default_time_limit = std::chrono::hours(1);

// Starts the command with standard output and error inherited and waits for it to end.
// Fails only when the child cannot be started (the cause is the system's text, as "No such
// file or directory (os error 2)") or waited for.
Result<ExitStatus> run_to_exit(const Command& command,
                               std::chrono::milliseconds time_limit = default_time_limit);

struct Captured {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Starts the command with standard output and error captured, reads both to their end and
// waits for it. Each stream keeps at most `capture_limit` bytes; the rest is read and dropped,
// so a chatty child never blocks on a full pipe.
Result<Captured> run_and_capture(const Command& command,
                                 std::chrono::milliseconds time_limit = default_time_limit,
                                 std::size_t capture_limit = 1 << 20);

} // namespace weaver::audio
