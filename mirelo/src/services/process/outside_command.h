// Outside commands (pgrep, open, ...) run by name from PATH with an argument list, never
// through a shell. A command that is not there is an ordinary failure with a clear message.
#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelo {

// What one run gave. `failure` is set, and nothing else means anything, when the command
// could not be run at all (not found, not started, over its limit).
struct CommandRun {
    std::optional<std::string> failure;
    int exitCode = -1;
    std::string output;
    std::string error;
};

// One run of a program, named or given by path. It runs in a process group of its own, so that
// when `limit` passes it is killed together with whatever it started: a late child could still
// act after the caller has gone on. At most 1 MiB of each output is kept.
struct ProcessRun {
    std::optional<std::string> startFailure; // why it could not be started at all
    bool overLimit = false;
    int exitCode = -1; // -1 also when it was killed or crashed
    std::string output;
    std::string error;
};
QCoro::Task<ProcessRun> runProcess(std::string program, std::vector<std::string> arguments,
                                   std::chrono::milliseconds limit);
// The same with the limit asked for once the program has started (tests pick the moment).
QCoro::Task<ProcessRun> runProcess(std::string program, std::vector<std::string> arguments,
                                   std::function<std::chrono::milliseconds()> limitOnceStarted);

// The program PATH gives for `name`, none when there is none. On Linux, Debian's console tool
// openvt may be installed as `open`: a program that resolves to it is not the `open` we mean
// and counts as missing.
std::optional<std::string> findCommand(const std::string& name);

// Runs the command and waits for it, at most `limit` (then it is killed). At most 1 MiB of
// each output is kept.
QCoro::Task<CommandRun> runCommand(std::string name, std::vector<std::string> arguments,
                                   std::chrono::milliseconds limit);

// Starts the command without waiting for it; the reason when it could not be started.
std::optional<std::string> startCommand(const std::string& name,
                                        const std::vector<std::string>& arguments);

} // namespace mirelo
