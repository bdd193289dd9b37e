// Opens arbitrary bytes as a compound file, walks it and reads every stream.
#include "common/memory_file.hpp"
#include "vellum/compound_file.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = common::memory_file(data, size);
    if (fd < 0)
        return 0;
    auto file = vellum::CompoundFile::open(fd);
    if (!file)
        return 0;
    auto entries = file->walk();
    std::uint8_t buf[4096];
    while (auto info = entries.next()) {
        if (info->type != vellum::ObjectType::stream)
            continue;
        auto stream = file->open_stream(info->path);
        if (!stream)
            continue;
        while (true) {
            auto n = stream->read(buf);
            if (!n || *n == 0)
                break;
        }
    }
    return 0;
}
