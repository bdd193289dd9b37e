#include "daemon.hpp"

#include "engine.hpp"
#include "local_socket.hpp"
#include "perform_request.hpp"
#include "protocol.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <thread>
#include <vector>

extern char** environ;

namespace ambro {

namespace {

std::filesystem::path socketFolder(const std::string& socketPath) {
    return std::filesystem::path(socketPath).parent_path();
}

double nowSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Starts this program file as the daemon, detached in a session of its own, with nothing of
// the caller's open files but /dev/null as its standard streams.
void spawnDaemon() {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
        return;
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string daemonArg = "--daemon";
    std::string name = self;
    char* argv[] = {name.data(), daemonArg.data(), nullptr};
    pid_t pid = 0;
    // /proc/self/exe runs this very file even when its path has been replaced since.
    posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
}

// A connection to the daemon, starting one when none listens; nothing when none answers in
// time.
UniqueFd connectOrStart(const std::string& path) {
    auto connection = connectToDaemon(path);
    if (connection.status == ConnectStatus::connected) {
        return std::move(connection.fd);
    }
    const Deadline until = deadlineIn(kStartWaitSeconds);
    // A daemon that was ending while ours checked for it makes ours end too: start again.
    Deadline nextStart = Clock::now();
    while (Clock::now() < until) {
        if (connection.status == ConnectStatus::absent && Clock::now() >= nextStart) {
            spawnDaemon();
            nextStart = deadlineIn(1.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection = connectToDaemon(path);
        if (connection.status == ConnectStatus::connected) {
            return std::move(connection.fd);
        }
    }
    return {};
}

constexpr double kStartGraceSeconds = 5.0;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int) {
    stopRequested = 1;
}

class Daemon {
public:
    Daemon(UniqueFd listener, UniqueFd lock, std::string path, double idleSeconds,
           ModelLoader loader)
        : listener_(std::move(listener)), lock_(std::move(lock)), path_(std::move(path)),
          idleSeconds_(idleSeconds), engine_(std::move(loader)), programTime_(executableMtime()) {
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0) {
            socketFile_ = {st.st_dev, st.st_ino};
        }
        // The run that started the daemon connects within moments; even a zero time-out
        // serves it first.
        idleBy_ = nowSeconds() + std::max(idleSeconds_, kStartGraceSeconds);
    }

    int run();

private:
    struct Pending {
        UniqueFd fd;
        std::string bytes;
        double deadline = 0.0; // seconds on the steady clock
        bool ready = false;
    };
    enum class Progress { waiting, line, drop };
    enum class After { serving, end };

    void acceptAll();
    Progress readFrom(Pending& p);
    After serve(int fd, std::string_view line);
    void removeSocketFile();

    UniqueFd listener_;
    UniqueFd lock_;
    std::string path_;
    std::pair<dev_t, ino_t> socketFile_{};
    double idleSeconds_;
    double idleBy_ = 0.0; // seconds on the steady clock; moves with every answer
    Engine engine_;       // one model load for the daemon's whole life
    double programTime_;
    std::vector<Pending> pending_;
};

void Daemon::acceptAll() {
    while (pending_.size() < kMaxPendingConnections) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // EAGAIN: none left; other failures: tried again on the next round
        }
        if (!peerIsSelf(fd.get())) {
            continue; // a stranger: closed unanswered
        }
        pending_.push_back({std::move(fd), {}, nowSeconds() + kRequestWaitSeconds});
    }
}

Daemon::Progress Daemon::readFrom(Pending& p) {
    char buffer[kMaxLineBytes];
    for (;;) {
        const std::size_t room = kMaxLineBytes - p.bytes.size();
        const ssize_t n = ::read(p.fd.get(), buffer, room);
        if (n > 0) {
            const std::size_t from = p.bytes.size();
            p.bytes.append(buffer, static_cast<std::size_t>(n));
            if (p.bytes.find('\n', from) != std::string::npos) {
                return Progress::line;
            }
            if (p.bytes.size() >= kMaxLineBytes) {
                return Progress::drop;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Progress::waiting;
        }
        return Progress::drop; // closed before a whole line, or a failed read
    }
}

Daemon::After Daemon::serve(int fd, std::string_view line) {
    const auto wire = parseRequestLine(line);
    if (!wire) {
        return After::serving; // closed without a reply
    }
    // Another program file asks: it starts its own daemon once this one has gone.
    if (wire->programTime && !(*wire->programTime == programTime_)) {
        writeAll(fd, kRestartReply, deadlineIn(kRequestWaitSeconds));
        return After::end;
    }
    const Response response = performRequest(wire->request, engine_);
    // A client that went away in the meantime changes nothing here.
    writeAll(fd, answerBytes(response), deadlineIn(kRequestWaitSeconds));
    idleBy_ = nowSeconds() + idleSeconds_;
    return After::serving;
}

void Daemon::removeSocketFile() {
    // Under the lock, so no daemon starting now mistakes this one for a live one; and only
    // our own socket file, never one a later daemon bound.
    while (::flock(lock_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    listener_.reset();
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && std::pair{st.st_dev, st.st_ino} == socketFile_) {
        ::unlink(path_.c_str());
    }
}

int Daemon::run() {
    // SIGTERM and SIGINT are taken only while waiting, so a stop never cuts an answer short.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    int code = 0;
    while (!stopRequested) {
        std::vector<pollfd> fds;
        const bool accepting = pending_.size() < kMaxPendingConnections;
        if (accepting) {
            fds.push_back({listener_.get(), POLLIN, 0});
        }
        const double now = nowSeconds();
        // The idle time only counts with no connection being read (see the end of the loop).
        double wakeAt = pending_.empty() ? idleBy_ : std::numeric_limits<double>::infinity();
        for (const auto& p : pending_) {
            fds.push_back({p.fd.get(), POLLIN, 0});
            wakeAt = std::min(wakeAt, p.deadline);
        }
        const double wait = std::clamp(wakeAt - now, 0.0, 60.0);
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(wait);
        timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
        const int rc = ::ppoll(fds.data(), fds.size(), &timeout, &waitMask);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = 1;
            break;
        }
        const std::size_t first = accepting ? 1 : 0;
        for (std::size_t i = first; i < fds.size(); ++i) {
            pending_[i - first].ready = fds[i].revents != 0;
        }

        std::vector<Pending> still;
        bool end = false;
        for (auto& p : pending_) {
            if (end) {
                break;
            }
            if (p.ready) {
                p.ready = false;
                const Progress progress = readFrom(p);
                if (progress == Progress::line) {
                    const std::string_view bytes = p.bytes;
                    end = serve(p.fd.get(), bytes.substr(0, bytes.find('\n'))) == After::end;
                    continue;
                }
                if (progress == Progress::drop) {
                    continue;
                }
            }
            if (nowSeconds() < p.deadline) {
                still.push_back(std::move(p));
            }
        }
        pending_ = std::move(still);
        if (end) {
            break;
        }
        if (accepting && fds[0].revents != 0) {
            acceptAll();
        }
        // Connections still being read keep the daemon; they have their own deadlines.
        if (pending_.empty() && nowSeconds() >= idleBy_) {
            break;
        }
    }
    pending_.clear();
    removeSocketFile();
    return code;
}

} // namespace

std::optional<Response> classifyViaDaemon(const Request& request, const Settings& settings) {
    const std::string& path = settings.socketPath;
    if (!makeSocketAddress(path) || !preparePrivateFolder(socketFolder(path))) {
        return std::nullopt;
    }
    // The daemon runs elsewhere: a relative path must mean what it means here.
    std::error_code ec;
    Request wire = request;
    wire.path = std::filesystem::absolute(request.path, ec).string();
    if (ec) {
        return std::nullopt;
    }
    const auto line = requestLine(wire, executableMtime());
    if (!line) {
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const UniqueFd fd = connectOrStart(path);
        if (!fd || !peerIsSelf(fd.get())) {
            return std::nullopt;
        }
        const Deadline replyBy = deadlineIn(kReplyWaitSeconds);
        if (!writeAll(fd.get(), *line, replyBy)) {
            continue;
        }
        const auto headerLine = readLine(fd.get(), kMaxLineBytes, replyBy);
        if (!headerLine.value) {
            // Dropped unanswered: once more. A daemon that does not answer in time: in process.
            if (headerLine.failure == ReadFailure::closed) {
                continue;
            }
            return std::nullopt;
        }
        const auto header = parseReplyHeader(*headerLine.value);
        if (!header) {
            return std::nullopt;
        }
        if (std::holds_alternative<RestartHeader>(*header)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        const auto& answer = std::get<AnswerHeader>(*header);
        auto body = readExactly(fd.get(), answer.bodyLength, replyBy);
        if (!body.value || !isValidUtf8(*body.value)) {
            return std::nullopt;
        }
        return Response{std::move(*body.value), answer.exitCode};
    }
    return std::nullopt;
}

int runDaemon(const Settings& settings, ModelLoader loader) {
    std::signal(SIGPIPE, SIG_IGN);
    // Requests carry absolute paths; the folder the daemon was started in is not kept busy.
    if (::chdir("/") != 0) {
        return 1;
    }
    const std::string& path = settings.socketPath;
    const auto address = makeSocketAddress(path);
    if (!address || !preparePrivateFolder(socketFolder(path))) {
        return 1;
    }
    // O_NOFOLLOW: a link planted at the lock path must not make us create or lock its target.
    UniqueFd lock(
        ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (!lock || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        return 1;
    }
    // Daemons started at the same time take turns; only the first one binds.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return 1;
        }
    }
    if (connectToDaemon(path).status != ConnectStatus::absent) {
        return 0; // another daemon serves
    }
    ::unlink(path.c_str()); // a socket file left by a daemon that died
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) {
        return 1;
    }
    // Private from the moment it exists, not only after a chmod.
    const mode_t oldMask = ::umask(0177);
    const int bound =
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    ::umask(oldMask);
    if (bound != 0) {
        return 0;
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(listener.get(), 64) != 0) {
        ::unlink(path.c_str());
        return 1;
    }
    ::flock(lock.get(), LOCK_UN);
    Daemon daemon(std::move(listener), std::move(lock), path, settings.idleSeconds,
                  std::move(loader));
    return daemon.run();
}

} // namespace ambro
