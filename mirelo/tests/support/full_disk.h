#pragma once

// Disks that fill up under a writer: a limit on the size of every file a process writes, which
// works for any user, and a small tmpfs, which needs root and a system that allows mounts.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace mirelo::testing_support {

// Sets the limit and makes a write past it fail with EFBIG instead of ending the process.
// Async-signal-safe, so that a child process can call it between fork and exec.
inline void limitFileSize(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// For the life of the value no file of this process can grow past `bytes`, as if the disk
// were full once that much is written.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedAction_);
        limitFileSize(bytes);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
};

// A tmpfs of 64 KiB mounted over `folder` for the life of the value, when this process may
// mount one (`mounted()` says; `why()` tells why not).
class SmallTmpfs {
public:
    explicit SmallTmpfs(QString folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            why_ = QStringLiteral("mounting a tmpfs needs root");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, "size=64k") != 0) {
            why_ = QStringLiteral("cannot mount a tmpfs: %1").arg(qt_error_string(errno));
            return;
        }
        mounted_ = true;
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs() {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }

    // Fills what is left with a file of its own, so that the next write finds no space.
    bool fill() const {
        const QByteArray path = QFile::encodeName(folder_ + QStringLiteral("/.filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        bool full = false;
        while (!full) {
            const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
            full = n < 0 ? errno == ENOSPC : n == 0;
            if (n < 0 && errno != ENOSPC && errno != EINTR)
                break;
        }
        ::close(fd);
        return full;
    }

private:
    QString folder_;
    QString why_;
    bool mounted_ = false;
};

} // namespace mirelo::testing_support
