#include "blob.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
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

std::shared_ptr<const Blob> Blob::readFile(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO in the file's place cannot stall the caller; only regular
    // files are read at all.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;

    // Cache files are replaced by rename, never rewritten in place, so a mapping of a
    // regular file keeps seeing the bytes that were validated.
    if (st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (p != MAP_FAILED) {
            std::shared_ptr<Blob> blob(new Blob());
            blob->data_ = static_cast<const std::uint8_t*>(p);
            blob->size_ = size;
            blob->mapped_ = true;
            return blob;
        }
    }

    Bytes bytes;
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
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return fromBytes(std::move(bytes));
}

Blob::~Blob() {
    if (mapped_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

} // namespace namewright
