/*
 * Starts a child process, waits for it under a deadline and, if asked, collects its output. spawn
 * sets up the child's streams and starts it; wait_for then alternates between checking for the
 * child's end, checking the deadline and sleeping in poll until a pipe or the child has news.
 * run_to_exit uses the pair without pipes. run_and_capture creates the pipes first and must drop
 * its own write ends after the spawn, before waiting.
 */
#include "audio/process.hpp"

#include "common/text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

extern char** environ;

namespace weaver::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left at -1, so exactly one object closes the descriptor.
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this check a self-move would close the descriptor and then keep its stale
        // number.
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Takes the code as an argument because the posix_spawn functions return it instead of setting
// errno.
Error system_error(int code) {
    return Error(common::system_error_text(code), kind_of_errno(code));
}

// posix_spawn's file actions and attributes, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    SpawnSetup() { posix_spawn_file_actions_init(&actions); }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The write ends of the capture pipes, or -1 to inherit the service's stream.
Result<pid_t> spawn(const Command& command, int out_fd, int err_fd) {
    // argv cannot carry a NUL: the child would see a shorter argument, another file.
    auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (has_nul(command.program) || std::any_of(command.args.begin(), command.args.end(), has_nul))
        return Error::invalid_path("An argument holds a NUL character");

    SpawnSetup setup;
    int rc =
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child performs these actions in the order they were added. The pipe ends must be
    // duplicated onto 1 and 2 before everything from 3 upwards is closed. Once a step fails, rc
    // keeps its code and the later steps are skipped.
    if (rc == 0 && out_fd >= 0)
        rc = posix_spawn_file_actions_adddup2(&setup.actions, out_fd, STDOUT_FILENO);
    if (rc == 0 && err_fd >= 0)
        rc = posix_spawn_file_actions_adddup2(&setup.actions, err_fd, STDERR_FILENO);
    // The service's sockets and files are none of the child's business.
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (rc != 0)
        return system_error(rc);

    std::vector<char*> argv;
    // Two extra places hold the program name in front and the closing null pointer: 3 arguments
    // make 5 entries. The pointers borrow from command, which outlives the call.
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    rc = ::posix_spawnp(&pid, command.program.c_str(), &setup.actions, nullptr, argv.data(),
                        environ);
    if (rc != 0)
        return system_error(rc);
    return pid;
}

// A child ended by a signal leaves code empty, so success() is false and describe() gives "None".
ExitStatus status_from(int wstatus) {
    ExitStatus s;
    if (WIFEXITED(wstatus))
        s.code = WEXITSTATUS(wstatus);
    return s;
}

// Waits for the child, reading the capture pipes meanwhile; kills it at the deadline.
Result<ExitStatus> wait_for(pid_t pid, std::array<Fd, 2>& pipes, std::array<std::string*, 2> sinks,
                            std::size_t capture_limit, std::chrono::milliseconds time_limit) {
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = Clock::now() + time_limit;
    // A descriptor that becomes readable when the child ends; without one, poll in short steps.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool timed_out = false;
    std::optional<int> wstatus;

    auto drain = [&](std::size_t i) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(pipes[i].get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // At end of file or on a real error the pipe is closed, which takes it out of the next
            // poll; a hung-up pipe left in would wake poll at once, round after round. EAGAIN just
            // means it is empty for now.
            if (n <= 0) {
                if (n == 0 || errno != EAGAIN)
                    pipes[i].reset();
                return;
            }
            auto& sink = *sinks[i];
            // Room never goes below zero. With a limit of 1048576 and 1048000 bytes held, 576
            // bytes of a 65536-byte read are kept; later reads add nothing but still empty the
            // pipe.
            const auto room = capture_limit - std::min(capture_limit, sink.size());
            sink.append(buf, std::min(room, static_cast<std::size_t>(n)));
        }
    };

    while (!wstatus) {
        int st = 0;
        // Returns 0 while the child runs. Until this call collects it, the pid cannot be reused,
        // so the kill below reaches the right process.
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r < 0 && errno != EINTR)
            return system_error(errno);
        if (r == pid) {
            wstatus = st;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            ::kill(pid, SIGKILL);
            timed_out = true;
            // SIGKILL cannot be caught or ignored, so this wait may block; it also collects the
            // child so that no zombie remains.
            while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
            }
            if (r < 0)
                return system_error(errno);
            wstatus = st;
            break;
        }
        std::vector<pollfd> fds;
        // Maps each pipe to its place in fds, or -1 once closed. With the first closed and the
        // second open it is {-1, 0}. The pidfd needs no entry: it merely wakes poll, and the next
        // waitpid does the rest.
        std::array<int, 2> which{-1, -1};
        for (std::size_t i = 0; i < pipes.size(); ++i)
            if (pipes[i].get() >= 0) {
                which[i] = static_cast<int>(fds.size());
                fds.push_back({pipes[i].get(), POLLIN, 0});
            }
        if (pidfd.get() >= 0)
            fds.push_back({pidfd.get(), POLLIN, 0});
        auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (pidfd.get() < 0)
            wait_ms = std::min(wait_ms, std::chrono::milliseconds(20));
        // The cast above drops fractions, so 0.4 ms left would become 0 and poll would spin until
        // the deadline; adding 1 makes it sleep past it. The clamp keeps long limits within poll's
        // int.
        const int timeout = static_cast<int>(
            std::clamp<std::int64_t>(wait_ms.count() + 1, 0, std::numeric_limits<int>::max()));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return system_error(errno);
        for (std::size_t i = 0; i < pipes.size(); ++i)
            if (which[i] >= 0 && fds[static_cast<std::size_t>(which[i])].revents != 0)
                drain(i);
    }
    // What the child wrote just before it ended; a grandchild that keeps the pipe open does not
    // hold us, as the ends are non-blocking.
    for (std::size_t i = 0; i < pipes.size(); ++i)
        if (pipes[i].get() >= 0)
            drain(i);
    auto status = status_from(*wstatus);
    status.timed_out = timed_out;
    return status;
}

} // namespace

std::string ExitStatus::describe() const {
    return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

Result<ExitStatus> run_to_exit(const Command& command, std::chrono::milliseconds time_limit) {
    auto pid = spawn(command, -1, -1);
    if (!pid)
        return pid.error();
    std::array<Fd, 2> none;
    // With both pipes closed, drain is not called, so the null sinks are not dereferenced.
    return wait_for(*pid, none, {nullptr, nullptr}, 0, time_limit);
}

Result<Captured> run_and_capture(const Command& command, std::chrono::milliseconds time_limit,
                                 std::size_t capture_limit) {
    std::array<Fd, 2> read_ends;
    std::array<Fd, 2> write_ends;
    for (std::size_t i = 0; i < 2; ++i) {
        int p[2];
        // Close-on-exec keeps these ends out of children started at the same time by other
        // threads, which could otherwise hold a pipe open. Just the read ends are made
        // non-blocking; the child writes to ordinary blocking pipes.
        if (::pipe2(p, O_CLOEXEC) != 0)
            return system_error(errno);
        read_ends[i] = Fd(p[0]);
        write_ends[i] = Fd(p[1]);
        ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);
    }
    auto pid = spawn(command, write_ends[0].get(), write_ends[1].get());
    if (!pid)
        return pid.error();
    // Only the child holds the write ends now, so the pipes end when it does.
    write_ends[0].reset();
    write_ends[1].reset();
    Captured captured;
    auto status =
        wait_for(*pid, read_ends, {&captured.out, &captured.err}, capture_limit, time_limit);
    if (!status)
        return status.error();
    // A non-zero exit code is not an error here; the caller judges it from the status.
    captured.status = *status;
    return captured;
}

} // namespace weaver::audio
