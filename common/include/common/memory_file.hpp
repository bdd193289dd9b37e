// Bytes as an anonymous in-memory file, for fuzz targets and tests of code that reads a
// descriptor.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace common {

// A new descriptor holding the bytes (its offset at the end), or -1 when one cannot be made.
inline int memory_file(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("memory_file", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

} // namespace common
