/*
 * Connects, reads and writes over Unix-domain stream sockets with bounded waits. Reads poll before
 * each attempt, while writes try first and poll only when the socket is full; both measure what is
 * left until one fixed point in time, so many small steps do not stretch the total. Sockets opened
 * here sit in a UniqueFd, which closes them on early returns. The folder and peer checks compare
 * against the effective user id.
 */
#include "local_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ambro {

Deadline deadlineIn(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    reset();
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the descriptor held and takes over fd; -1 leaves the object empty. fd must not be the
// descriptor already held, as that would be closed and then kept.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

std::optional<sockaddr_un> makeSocketAddress(std::string_view path) {
    sockaddr_un address{};
    // The extra byte is for the ending NUL, which the zeroed struct supplies: with the 108-byte
    // field of Linux the longest path is 107 bytes. A NUL inside the path would cut it short.
    if (path.empty() || path.size() + 1 > sizeof(address.sun_path) ||
        path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

bool preparePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty() || !folder.is_absolute()) {
        return false;
    }
    // A folder that already exists passes here, whoever made it; the checks below decide whether
    // it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    // lstat: a link could point anywhere, also into another user's reach.
    if (::lstat(folder.c_str(), &st) != 0) {
        return false;
    }
    // The mask keeps the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 0050 and
    // fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

bool peerIsSelf(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The kernel recorded these credentials when the connection was set up; they are not something
    // the peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) {
        return false;
    }
    return peer.uid == ::geteuid();
}

Connection connectToDaemon(const std::string& path) {
    Connection c;
    const auto address = makeSocketAddress(path);
    if (!address) {
        return c;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return c;
    }
    int rc = 0;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // On a non-blocking Unix socket EAGAIN means a full backlog; every other error, such as a
        // refused connection, counts as absent.
        c.status = errno == EAGAIN ? ConnectStatus::busy : ConnectStatus::absent;
        return c;
    }
    c.status = ConnectStatus::connected;
    c.fd = std::move(fd);
    return c;
}

namespace {

// Waits until fd is ready for events or the deadline passes.
bool waitFor(int fd, short events, Deadline deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        // The cast above drops the fraction, so one is added to keep poll from waking just short
        // of the deadline: 5.7 ms left gives a timeout of 6. The cap keeps the value within an
        // int; with 90 s left, poll waits 60 s and the loop then measures again.
        const int timeout = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
        const int rc = ::poll(&p, 1, timeout);
        if (rc > 0) {
            return true; // errors and hang-ups show in the next read or write
        }
        if (rc < 0 && errno != EINTR) {
            return false;
        }
    }
}

// One read: bytes read, 0 at the peer's end, -1 on failure or when the deadline passes.
// Waits first, so a blocking descriptor keeps the deadline too.
ssize_t readSome(int fd, char* into, std::size_t size, Deadline deadline, bool& timedOut) {
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) {
            timedOut = Clock::now() >= deadline;
            return -1;
        }
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0) {
            return n;
        }
        // A descriptor reported ready can still have nothing to read; that case goes back to
        // waiting, as an interrupted read does.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
    }
}

} // namespace

bool writeAll(int fd, std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, and MSG_DONTWAIT
        // leaves all waiting to waitFor, even on a blocking descriptor.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline)) {
            continue;
        }
        return false;
    }
    return true;
}

ReadResult<std::string> readLine(int fd, std::size_t maxLength, Deadline deadline) {
    ReadResult<std::string> r;
    // Stands when the loop runs out without a line feed. With maxLength 4, "abc" and a line feed
    // gives "abc", while "abcd" is too long.
    r.failure = ReadFailure::tooLong;
    std::string line;
    while (line.size() < maxLength) {
        char c = 0;
        bool timedOut = false;
        const ssize_t n = readSome(fd, &c, 1, deadline, timedOut);
        if (n <= 0) {
            r.failure = timedOut ? ReadFailure::timedOut : ReadFailure::closed;
            return r;
        }
        if (c == '\n') {
            r.value = std::move(line);
            return r;
        }
        line += c;
    }
    return r;
}

ReadResult<std::string> readExactly(int fd, std::size_t count, Deadline deadline) {
    ReadResult<std::string> r;
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        bool timedOut = false;
        const ssize_t n = readSome(fd, bytes.data() + have, count - have, deadline, timedOut);
        // The peer ended or the read failed before count bytes came; the part already received is
        // dropped. A count of 0 never gets here and gives an empty string.
        if (n <= 0) {
            r.failure = timedOut ? ReadFailure::timedOut : ReadFailure::closed;
            return r;
        }
        have += static_cast<std::size_t>(n);
    }
    r.value = std::move(bytes);
    return r;
}

double executableMtime() {
    struct stat st {};
    // The file this process runs, also when it has been replaced since.
    if (::stat("/proc/self/exe", &st) != 0) {
        return 0.0;
    }
    // A double near 1.7e9 resolves about 0.24 microseconds, so the last nanosecond digits are lost
    // and times closer than that can compare equal.
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

} // namespace ambro
