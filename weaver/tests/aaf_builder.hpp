// Builds an object store in memory, as loading would leave it, for tests of the parser.
#pragma once

#include "aaf/aaf_reader.hpp"
#include "aaf/class_code.hpp"
#include "aaf/mob_id.hpp"
#include "aaf/pid.hpp"
#include "common/little_endian.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weaver::aaf::test {

using Bytes = std::vector<std::uint8_t>;

// A value's little-endian bytes.
template <std::unsigned_integral T> Bytes le_bytes(T v) {
    // The type alone sets the length: a uint16_t gives two bytes and a uint32_t four, so callers
    // choose the width by the wrapper they call.
    Bytes b(sizeof(T));
    common::write_le(b.data(), v);
    return b;
}
inline Bytes u16(std::uint16_t v) {
    return le_bytes(v);
}
inline Bytes u32(std::uint32_t v) {
    return le_bytes(v);
}
inline Bytes i64(std::int64_t v) {
    // Two's complement bits pass through unchanged, so -1 becomes eight 0xFF bytes.
    return le_bytes(static_cast<std::uint64_t>(v));
}
inline Bytes rational(std::uint32_t num, std::uint32_t den) {
    Bytes b = u32(num);
    const Bytes d = u32(den);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}
// UTF-16, low byte first, closed by a zero unit; an empty string still gives two bytes.
inline Bytes text(std::u16string_view s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}
inline Bytes ascii_text(std::string_view ascii) {
    // Widens one char to one unit without decoding, so it is right for ASCII and would garble
    // UTF-8 sequences.
    return text(std::u16string(ascii.begin(), ascii.end()));
}
// A 32-byte mob id whose last byte tells mobs apart.
inline Bytes mob_id(std::uint8_t n) {
    Bytes b(32, 17);
    b[31] = n;
    return b;
}
inline MobId mob(std::uint8_t n) {
    // Dereferenced unchecked: this relies on from_bytes accepting the 32 bytes that mob_id makes.
    return *MobId::from_bytes(mob_id(n));
}
// Data definitions as weak references: the identifier's bytes 5 and 10 tell the kind.
inline Bytes data_def(std::uint8_t b5, std::uint8_t b10) {
    Bytes v(21, 0);
    v[5] = b5;
    v[10] = b10;
    return v;
}
inline const Bytes sound = data_def(2, 2);
inline const Bytes picture = data_def(2, 1);
inline const Bytes timecode_def = data_def(1, 1);

using Props = std::initializer_list<std::pair<std::uint16_t, Bytes>>;

class Builder {
public:
    // Stores an object with its class code in byte 6 of the class id. A pid given twice in `props`
    // keeps the later value. The bytes go through file.keep because the caller's initializer list
    // ends with the call.
    AafObject& add(const std::string& path, std::uint8_t code, Props props) {
        AafObject& o = file.add_object(path);
        o.class_id[6] = code;
        for (const auto& [pid, data] : props)
            o.properties[pid] = AafProperty{pid, stored_form::data, file.keep(data)};
        // Indexed after each addition, so a test can look objects up at any point while it builds.
        file.index();
        // Three slashes pick out the mob itself: "/Header-2/Content-3b03/Mobs-1901{0}" has three,
        // while its slots and their segments have more and stay off the list.
        if (path.find("/Mobs-") != std::string::npos &&
            std::count(path.begin(), path.end(), '/') == 3)
            file.mob_paths.push_back(o.path);
        return o;
    }
    // A mob at /Header-2/Content-3b03/Mobs-1901{n}.
    std::string mob(int n, std::uint8_t code, Props props) {
        // `n` is written in decimal, but storage_index reads braces as hexadecimal: 10 gives
        // "{10}", which is element 16. Ascending order survives this, equality with `n` does not
        // from 10 on.
        const std::string path = "/Header-2/Content-3b03/Mobs-1901{" + std::to_string(n) + "}";
        add(path, code, props);
        return path;
    }
    // A slot with its segment; returns the segment's path.
    std::string slot(const std::string& mob, int n, Props slot_props, std::uint8_t segment_class,
                     Props segment_props) {
        const std::string slot_path = mob + "/Slots-4403{" + std::to_string(n) + "}";
        add(slot_path, class_code::timeline_mob_slot, slot_props);
        const std::string segment = slot_path + "/Segment-4803";
        add(segment, segment_class, segment_props);
        return segment;
    }
    std::string component(const std::string& parent, int n, std::uint8_t code, Props props) {
        // Returns the new path, so that it can serve as `parent` for components nested deeper.
        const std::string path = parent + "/Components-1001{" + std::to_string(n) + "}";
        add(path, code, props);
        return path;
    }
    AafFile file;
};

} // namespace weaver::aaf::test
