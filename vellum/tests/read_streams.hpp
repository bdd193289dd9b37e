// Reading every stream of an open file as a reader that walks it does; shared by the
// benchmark and the fuzz target (header-only, so the fuzz build needs no test library).
#pragma once

#include "vellum/compound_file.hpp"

#include <cstdint>
#include <span>

namespace vellum::testkit {

// Opens each stream the walk lists straight from its entry and reads it to the end through
// `buf`, calling on_stream(entry) first. A stream that fails to open or read is left, and
// the walk goes on. Returns the bytes read.
template <class OnStream>
std::uint64_t read_every_stream(const CompoundFile& file, std::span<std::uint8_t> buf,
                                OnStream on_stream, WalkNames names = WalkNames::with_paths) {
    std::uint64_t bytes = 0;
    auto walk = file.walk(names);
    EntryInfo entry;
    while (walk.next(entry)) {
        if (entry.type != ObjectType::stream)
            continue;
        on_stream(entry);
        auto stream = file.open_stream(entry);
        if (!stream)
            continue;
        while (true) {
            auto n = stream->read(buf);
            if (!n || *n == 0)
                break;
            bytes += *n;
        }
    }
    return bytes;
}

// The same for a reader that needs no names: the walk builds none.
inline std::uint64_t read_every_stream(const CompoundFile& file, std::span<std::uint8_t> buf) {
    return read_every_stream(
        file, buf, [](const EntryInfo&) {}, WalkNames::none);
}

} // namespace vellum::testkit
