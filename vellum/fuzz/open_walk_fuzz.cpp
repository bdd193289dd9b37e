// Opens arbitrary bytes as a compound file, for reading only and for rewriting, walks it and
// reads every stream; then rewrites a few streams and reads the result again.
#include "common/memory_file.hpp"
#include "read_streams.hpp"
#include "vellum/compound_file.hpp"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Reads every stream; returns the paths of the streams.
std::vector<std::string> read_all(const vellum::CompoundFile& file) {
    std::vector<std::string> streams;
    std::uint8_t buf[4096];
    (void)vellum::testkit::read_every_stream(
        file, buf, [&](const vellum::EntryInfo& entry) { streams.push_back(entry.path); });
    return streams;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = common::memory_file(data, size);
    if (fd < 0)
        return 0;
    const int again = ::dup(fd);
    {
        // Open for reading only, as readers of outside files open them: read whole at opening,
        // names left in place, short chains kept apart.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (auto file = vellum::CompoundFile::open(::open(path.c_str(), O_RDONLY | O_CLOEXEC)))
            (void)read_all(*file);
    }
    {
        auto file = vellum::CompoundFile::open(fd);
        if (!file) {
            ::close(again);
            return 0;
        }
        const auto streams = read_all(*file);
        // Shrink, grow and overwrite a few streams; errors are fine, crashes and hangs are not.
        const std::vector<std::uint8_t> bytes(5000, 0x5A);
        for (std::size_t i = 0; i < std::min<std::size_t>(streams.size(), 4); ++i) {
            auto stream = file->open_stream(streams[i]);
            if (!stream)
                continue;
            const std::uint64_t len = std::min<std::uint64_t>(stream->len(), 9000);
            if (!stream->set_len(i % 2 ? len / 2 : len + 4000))
                continue;
            if (!stream->write_all(std::span(bytes).first(i % 2 ? 100 : bytes.size())))
                continue;
            (void)stream->flush();
        }
    }
    if (auto file = vellum::CompoundFile::open(again))
        (void)read_all(*file);
    return 0;
}
