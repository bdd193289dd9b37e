// Unix-domain socket and file routines shared by the daemon and its client: every read and
// write has a deadline, and both sides talk only to processes of their own user.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ambro {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

Deadline deadlineIn(double seconds);

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The path in the address's path field, NUL-terminated; nothing when it does not fit.
std::optional<sockaddr_un> makeSocketAddress(std::string_view path);

// Creates the socket's folder when it is missing (mode 0700), then checks that it is a real
// folder (not a link) owned by this user with no access for anyone else.
bool preparePrivateFolder(const std::filesystem::path& folder);

// True when the peer process runs as this process's user.
bool peerIsSelf(int fd);

enum class ConnectStatus {
    connected,
    absent, // nothing listens at the path (no file, a stale file, a path that does not fit)
    busy,   // a listener whose backlog is full
};

struct Connection {
    ConnectStatus status = ConnectStatus::absent;
    UniqueFd fd; // non-blocking; only when connected
};

// Never waits: a full backlog is reported as busy.
Connection connectToDaemon(const std::string& path);

// Writes all bytes before the deadline, repeating interrupted and partial writes.
bool writeAll(int fd, std::string_view bytes, Deadline deadline);

enum class ReadFailure {
    timedOut,
    closed, // the peer closed first, or a read failed
    tooLong,
};

template <class T> struct ReadResult {
    std::optional<T> value;
    ReadFailure failure = ReadFailure::closed;
};

// One line without its line feed, read a byte at a time so nothing after it is consumed; at
// most maxLength - 1 bytes before the line feed.
ReadResult<std::string> readLine(int fd, std::size_t maxLength, Deadline deadline);

// Exactly count bytes.
ReadResult<std::string> readExactly(int fd, std::size_t count, Deadline deadline);

// The running program file's modification time in seconds since 1970; 0 when unknown.
double executableMtime();

} // namespace ambro
