// Writes an AAF file of N audio clips for measuring how `weaver parse` grows with a session:
// one composition with one sound track holding N source clips in a row, each referencing its
// own mob, whose essence descriptor locates a media file that is not there.
//   weaver_make_clips OUT.aaf N
#include "aaf/class_code.hpp"
#include "aaf/pid.hpp"

#include "cfb_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using vellum::testkit::Node;
namespace pid = weaver::aaf::pid;
namespace class_code = weaver::aaf::class_code;

// Appends the low `bytes` bytes of `v`, lowest first: 0x1234 in 2 bytes becomes 34 12. Higher
// bytes are dropped.
void put(Bytes& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Widens each char to a 16-bit unit and ends with a zero unit, so "A" becomes 41 00 00 00. The
// cast to unsigned char prevents sign extension. This gives correct text for plain ASCII, which is
// what the callers pass.
Bytes text(const std::string& s) {
    Bytes b;
    for (char c : s)
        put(b, static_cast<unsigned char>(c), 2);
    put(b, 0, 2);
    return b;
}

Bytes i64(std::int64_t v) {
    Bytes b;
    put(b, static_cast<std::uint64_t>(v), 8);
    return b;
}

Bytes rational(std::uint32_t num, std::uint32_t den) {
    Bytes b;
    put(b, num, 4);
    put(b, den, 4);
    return b;
}

// The ids differ only in their last four bytes, which hold `n` lowest byte first. The composition
// takes 0 and clip number i takes i + 1, so a clip's reference and its mob must be built from the
// same number.
Bytes mob_id(std::uint32_t n) {
    Bytes b(32, 0x5A);
    for (int i = 0; i < 4; ++i)
        b[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return b;
}

// The data definition of sound, as a weak reference whose identifier's bytes 5 and 10 say so.
Bytes sound() {
    Bytes v(21, 0);
    v[5] = 2;
    v[10] = 2;
    return v;
}

// A "properties" stream of data values.
Bytes properties(const std::vector<std::pair<std::uint16_t, Bytes>>& values) {
    // Layout: two fixed bytes, a 16-bit count, then 6 bytes per value (id, stored form, length),
    // then the values themselves. Two values of 8 and 4 bytes give 4 + 12 + 12 = 28 bytes.
    Bytes s{'L', 0};
    put(s, values.size(), 2);
    // Collected apart because the whole index comes first. No offsets are stored: a value is found
    // by adding up the lengths before it, so both parts must keep the same order.
    Bytes data;
    for (const auto& [id, v] : values) {
        put(s, id, 2);
        put(s, 0x82, 2);
        put(s, v.size(), 2);
        data.insert(data.end(), v.begin(), v.end());
    }
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

std::u16string name16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Builds one object as a directory: the class code goes into byte 6 of the class id, the object's
// own values into a "properties" stream, and the objects it owns become entries beside that
// stream.
Node object(const std::string& name, std::uint8_t code,
            const std::vector<std::pair<std::uint16_t, Bytes>>& values,
            std::vector<Node> inner = {}) {
    std::array<std::uint8_t, 16> clsid{};
    clsid[6] = code;
    inner.push_back(Node::stream(u"properties", properties(values)));
    return Node::dir(name16(name), std::move(inner), clsid);
}

// Lower case without leading zeros, so 26 gives "1a"; eight digits and the terminator fit the
// buffer.
std::string hex(std::uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", n);
    return buf;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.aaf CLIPS\n", argv[0]);
        return 2;
    }
    // Text that is not a number gives 0, and the file then holds an empty sequence and the
    // composition mob alone.
    const auto clips = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    constexpr std::int64_t length = 100; // edit units at 25 fps

    std::vector<Node> components;
    std::vector<Node> mobs;
    // One more than the clips, for the composition mob.
    components.reserve(clips);
    mobs.reserve(clips + 1);
    // Each pass adds a source clip to the sequence and the mob it refers to, tied together by
    // mob_id(i + 1). Entry names carry the index in hex: the clip with i = 10 is
    // "Components-1001{a}" and its mob "Mobs-1901{b}".
    for (std::uint32_t i = 0; i < clips; ++i) {
        components.push_back(object("Components-1001{" + hex(i) + "}", class_code::source_clip,
                                    {{pid::component_data_definition, sound()},
                                     {pid::component_length, i64(length)},
                                     {pid::source_reference_source_id, mob_id(i + 1)},
                                     {pid::source_clip_start_time, i64(0)}}));
        // Nodes are built from the inside out, since each is moved into its parent: locator,
        // descriptor, mob.
        Node locator =
            object("Locator-2f01{0}", class_code::network_locator,
                   {{pid::network_locator_url_string,
                     text("file:///Volumes/Media/take%20" + std::to_string(i) + ".wav")}});
        Node descriptor = object("EssenceDescription-4701", class_code::pcm_descriptor,
                                 {{pid::sound_descriptor_quantization_bits, Bytes{16, 0, 0, 0}}},
                                 {std::move(locator)});
        mobs.push_back(object(
            "Mobs-1901{" + hex(i + 1) + "}", class_code::source_mob,
            {{pid::mob_mob_id, mob_id(i + 1)}, {pid::mob_name, text("take " + std::to_string(i))}},
            {std::move(descriptor)}));
    }
    // The clips lie end to end, so the sequence lasts their sum: 1000 clips make 100000 edit
    // units, or 4000 s. The 64-bit `length` makes this a 64-bit product.
    Node sequence = object(
        "Segment-4803", class_code::sequence,
        {{pid::component_data_definition, sound()}, {pid::component_length, i64(length * clips)}},
        std::move(components));
    Node slot = object("Slots-4403{0}", class_code::timeline_mob_slot,
                       {{pid::timeline_mob_slot_edit_rate, rational(25, 1)},
                        {pid::mob_slot_slot_id, Bytes{1, 0, 0, 0}}},
                       {std::move(sequence)});
    // Comes after the loop because its slot takes over the finished sequence; its entry name still
    // has index 0, which the source mobs leave free.
    mobs.push_back(object("Mobs-1901{0}", class_code::composition_mob,
                          {{pid::mob_mob_id, mob_id(0)}, {pid::mob_name, text("generated")}},
                          {std::move(slot)}));
    // Without values of its own the object still gets a "properties" stream, with a count of 0.
    Node content = object("Content-3b03", class_code::content_storage, {}, std::move(mobs));
    Node header = object("Header-2", class_code::header, {}, {std::move(content)});
    std::vector<Node> root{std::move(header), Node::stream(u"properties", properties({}))};

    vellum::testkit::BuildOptions options;
    options.sector_size = 4096;
    const auto cfb = vellum::testkit::build_cfb(root, options);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(cfb.bytes.data()),
              static_cast<std::streamsize>(cfb.bytes.size()));
    // A failed open leaves the stream in a failed state as well, so this covers both opening and
    // writing.
    return out ? 0 : 1;
}
