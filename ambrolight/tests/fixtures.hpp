// Helpers shared by the classifier's tests: temporary folders, generated audio files and
// running programs with their output captured.
#pragma once

#include "common/temp_dir.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ambro::test {

using common::TempDir;

// Writes interleaved float samples as a 32-bit float WAV file.
void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved,
              int sampleRate, int channels = 1);

// n samples of a sine wave.
std::vector<float> sine(std::size_t n, double frequency, double amplitude, double rate);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false; // killed after the time limit
};

struct RunOptions {
    double timeoutSeconds = 120.0;
    std::filesystem::path workingFolder; // empty: the test's own
};

// Runs program with args (args[0] is the name it sees) and exactly the given environment.
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}, const RunOptions& options = {});

// The program as built, and its model folder.
std::filesystem::path builtProgram();
std::filesystem::path builtModelFolder();

// Copies the program and its model runtime module into folder, with a copy of the built model
// folder when withModel; gives the program's path.
std::filesystem::path copyProgram(const std::filesystem::path& folder, bool withModel);

// A private socket folder for the runs of one test (their $XDG_RUNTIME_DIR). Every daemon
// started with it is ended when it goes.
class DaemonHome {
public:
    DaemonHome() = default;
    ~DaemonHome();
    DaemonHome(const DaemonHome&) = delete;
    DaemonHome& operator=(const DaemonHome&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }
    std::filesystem::path socket() const { return dir_ / "ambrolight.sock"; }
    std::map<std::string, std::string> env() const {
        return {{"XDG_RUNTIME_DIR", folder().string()}};
    }
    // Live daemon processes started with this folder.
    std::vector<int> daemons() const;
    void endDaemons() const;

private:
    TempDir dir_;
};

// Polls until done() holds or the time is up; gives done()'s last value.
bool waitUntil(const std::function<bool()>& done, double seconds);

// The full path of a program on PATH, if there is one.
std::optional<std::filesystem::path> findProgram(const std::string& name);

} // namespace ambro::test
