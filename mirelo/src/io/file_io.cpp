#include "io/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

// Closes on every path out; close() reports what a failed close must not hide.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // 0 on success, else the errno of the failure.
    int close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

QString systemError(int code) {
    return qt_error_string(code);
}

Error cannotWrite(const QString& path, int code) {
    return Error{QStringLiteral("cannot write %1: %2").arg(path, systemError(code))};
}

// The file a chain of links ends at, as a saved file replaces the target and not the link.
QString finalTarget(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// A new file beside the target, made by this call alone.
int createTemporary(const QString& folder, const QString& name, QByteArray& created, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            QStringLiteral("%1/.%2.%3.tmp")
                .arg(folder, name,
                     QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                              QLatin1Char('0')));
        created = QFile::encodeName(candidate);
        const int fd =
            ::open(created.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int writeAll(int fd, const QByteArray& content) {
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        left -= n;
    }
    return 0;
}

// A file system that cannot sync has nothing to sync; any other failure counts.
bool syncFailed(int fd) {
    return ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP;
}

Result<void> writeAtomically(const QString& path, const QByteArray& content, bool ownerOnly) {
    const QString target = finalTarget(path);
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    QByteArray temporary;
    Descriptor out(createTemporary(folder, info.fileName(), temporary, ownerOnly ? 0600 : 0666));
    if (out.get() < 0)
        return cannotWrite(path, errno);
    const auto fail = [&](int code) -> Result<void> {
        ::unlink(temporary.constData());
        return cannotWrite(path, code);
    };
    // An existing file keeps who may read it; a private one is the user's alone (the creation
    // mode is only narrowed by the umask, never widened, so it is set exactly).
    struct stat existing {};
    if (ownerOnly) {
        if (::fchmod(out.get(), 0600) != 0)
            return fail(errno);
    } else if (::stat(QFile::encodeName(target).constData(), &existing) == 0 &&
               S_ISREG(existing.st_mode) && ::fchmod(out.get(), existing.st_mode & 07777) != 0)
        return fail(errno);
    if (const int code = writeAll(out.get(), content))
        return fail(code);
    if (syncFailed(out.get()))
        return fail(errno);
    if (const int code = out.close())
        return fail(code);
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        return fail(errno);
    // The rename itself reaches the disk with its folder.
    Descriptor directory(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        (void)::fsync(directory.get());
    return {};
}

} // namespace

Result<void> writeFileAtomically(const QString& path, const QByteArray& content) {
    return writeAtomically(path, content, false);
}

Result<void> writePrivateFileAtomically(const QString& path, const QByteArray& content) {
    return writeAtomically(path, content, true);
}

Result<std::optional<QByteArray>> readRegularFile(const QString& path, qint64 maxSize) {
    const auto cannotRead = [&](const QString& reason) {
        return Error{QStringLiteral("cannot read %1: %2").arg(path, reason)};
    };
    Descriptor in(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return cannotRead(systemError(errno));
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return cannotRead(systemError(errno));
    if (!S_ISREG(st.st_mode))
        return cannotRead(QStringLiteral("not a regular file"));
    if (st.st_size > maxSize)
        return cannotRead(QStringLiteral("%1 bytes is too large").arg(st.st_size));
    QByteArray content;
    content.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    // The file may grow while it is read: at most one byte past the limit tells.
    for (;;) {
        if (got == content.size()) {
            if (got > maxSize)
                return cannotRead(QStringLiteral("too large"));
            content.resize(std::min<qint64>(got + 4096, maxSize + 1));
        }
        const ssize_t n =
            ::read(in.get(), content.data() + got, static_cast<size_t>(content.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return cannotRead(systemError(errno));
        }
        if (n == 0)
            break;
        got += n;
    }
    content.truncate(got);
    return std::optional<QByteArray>(std::move(content));
}

} // namespace mirelo
