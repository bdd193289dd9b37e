#include "blob.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace namewright {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::shared_ptr<const Blob> Blob::fromBytes(Bytes bytes) {
    std::shared_ptr<Blob> blob(new Blob());
    blob->owned_ = std::move(bytes);
    blob->data_ = blob->owned_.data();
    blob->size_ = blob->owned_.size();
    return blob;
}

std::shared_ptr<const Blob> Blob::readFile(const std::filesystem::path& path, std::size_t maxSize) {
    // Non-blocking, so that a FIFO in the file's place cannot stall the caller; only regular
    // files are read at all.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > maxSize)
        return nullptr;

    // The size is a hint only: the file may shrink or grow while it is read.
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxSize)
            return nullptr;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return fromBytes(std::move(bytes));
}

} // namespace namewright
