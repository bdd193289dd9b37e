/*
 * Makes audio files, runs programs as child processes with captured output and a time limit, and
 * finds and ends daemons through /proc. run() and endDaemons() both wait through waitUntil(),
 * which polls a condition until a deadline. Text comes back through slurp(), whether it is a
 * child's output or a process's command line and environment. A daemon belongs to a DaemonHome by
 * the XDG_RUNTIME_DIR it was started with, not by being a child of the test.
 */
#include "fixtures.hpp"
#include "common/build_paths.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ambro::test {

void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved,
              int sampleRate, int channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        throw std::runtime_error(std::string("cannot write ") + path.string());
    }
    // libsndfile counts frames here, not floats: 1152000 floats in 2 channels are 576000 frames.
    // The division drops an incomplete last frame.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const sf_count_t written = sf_writef_float(f, interleaved.data(), frames);
    // Closed before the check, so the handle is released even when the short write throws.
    sf_close(f);
    if (written != frames) {
        throw std::runtime_error("short write of " + path.string());
    }
}

std::vector<float> sine(std::size_t n, double frequency, double amplitude, double rate) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(i) / rate));
    }
    return out;
}

namespace {

// A file that cannot be opened gives an empty string, not an error. daemons() needs this, since a
// process can end between being listed and being read.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Output goes to files, not pipes, so a child that writes a lot cannot block on a full pipe while
// the parent only waits for it to end.
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const RunOptions& options) {
    TempDir io;
    const auto outPath = io / "out";
    const auto errPath = io / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets end of file at once instead of waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added, so both output files are opened before the
    // folder changes.
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) {
        envText.push_back(k + "=" + v);
    }
    // The pointers are taken only once envText is complete, because a later push_back could move
    // the strings and leave them dangling. An empty map gives the child an empty environment;
    // nothing is inherited.
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path. It returns the error number
    // instead of setting errno.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + program.string());
    }
    RunResult r;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, so the poll goes on; EINTR also just
    // means asking again at the next poll.
    const bool ended = waitUntil(
        [&] {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            return done == pid || (done < 0 && errno != EINTR);
        },
        options.timeoutSeconds);
    // After SIGKILL the blocking waitpid reaps the child, so no zombie is left and the child
    // itself writes nothing more before the files are read.
    if (!ended) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.timedOut = true;
    }
    // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGSEGV (11) gives
    // 139. A timeout gives -1.
    r.exitCode = r.timedOut ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

// done is called at least once, even with zero seconds, and once more after the deadline, so a
// condition met during the last sleep still counts. The steady clock keeps changes of the system
// time out of it.
bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::filesystem::path builtProgram() {
    return AMBRO_PROGRAM;
}

std::filesystem::path builtModelFolder() {
    return AMBRO_MODEL_DIR;
}

std::filesystem::path copyProgram(const std::filesystem::path& folder, bool withModel) {
    namespace fs = std::filesystem;
    const fs::path program = folder / "AmbroLight";
    fs::copy_file(builtProgram(), program);
    fs::copy_file(AMBRO_TORCH_MODULE, folder / fs::path(AMBRO_TORCH_MODULE).filename());
    if (withModel) {
        // Without the recursive option this copies the files directly in the model folder but not
        // its subfolders.
        fs::copy(builtModelFolder(), folder / builtModelFolder().filename());
    }
    return program;
}

// A process counts when its second argument is --daemon and its XDG_RUNTIME_DIR starts with this
// folder. If /proc cannot be opened, ec takes the error and the list is empty.
std::vector<int> DaemonHome::daemons() const {
    const std::string mark = "XDG_RUNTIME_DIR=" + folder().string();
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A zombie's command line is empty, so ended daemons drop out here.
        const std::string cmdline = slurp(entry.path() / "cmdline");
        // Arguments end in NUL: for "prog\0--daemon\0" first is 4 and the next NUL is at 13, so 13
        // - 4 - 1 = 8 characters are compared. With no second argument the piece is empty and the
        // process is skipped.
        const auto first = cmdline.find('\0');
        if (first == std::string::npos ||
            cmdline.substr(first + 1, cmdline.find('\0', first + 1) - first - 1) != "--daemon") {
            continue;
        }
        const std::string environ = slurp(entry.path() / "environ");
        std::istringstream vars(environ);
        for (std::string var; std::getline(vars, var, '\0');) {
            // Also a folder inside this one, as some tests give.
            if (var.rfind(mark, 0) == 0) {
                pids.push_back(std::stoi(name));
                break;
            }
        }
    }
    return pids;
}

// SIGTERM comes first, and whatever is left after 10 s gets SIGKILL. The list is read again before
// the second signal, so only processes that still match are hit. Scanning /proc also works for
// processes that are not children of the test, which waitpid could not wait for.
void DaemonHome::endDaemons() const {
    for (int pid : daemons()) {
        kill(pid, SIGTERM);
    }
    if (!waitUntil([&] { return daemons().empty(); }, 10.0)) {
        for (int pid : daemons()) {
            kill(pid, SIGKILL);
        }
        waitUntil([&] { return daemons().empty(); }, 10.0);
    }
}

DaemonHome::~DaemonHome() {
    endDaemons();
}

// The first match in PATH order wins. An empty entry, as in "/a::/b", leaves just the name, which
// is looked up in the current folder.
std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace ambro::test
