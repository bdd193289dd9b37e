/*
 * Gathers what a clip needs to know about the mob it references, and separately settles one bit
 * depth for the file's audio. The table is built by running mob_metadata on each mob that has an
 * id; an entry keeps a pointer to the mob's object, not a copy, beside its metadata. The bit depth
 * is a vote among the essence descriptors, where descriptor_bits supplies each vote and turns to
 * the header bytes in summary_bits when the descriptor has no value of its own.
 */
#include "aaf/mob_table.hpp"

#include "common/little_endian.hpp"

#include "aaf/class_code.hpp"
#include "aaf/media_chain.hpp"
#include "aaf/pid.hpp"
#include "aaf/values.hpp"

namespace weaver::aaf {
namespace {

// Bits per sample from the header of the media file that a WAVE or AIFC descriptor keeps as
// its summary: the "fmt " chunk of a RIFF file (little-endian), the "COMM" chunk of an AIFF
// or AIFC file (big-endian).
std::optional<std::uint32_t> summary_bits(std::span<const std::uint8_t> d, bool big_endian) {
    // Neither reader checks bounds: the loop condition covers the eight bytes of a chunk header,
    // and the return covers the two bytes of the result.
    auto u16 = [&](std::size_t at) {
        return big_endian ? std::uint32_t(d[at] << 8 | d[at + 1])
                          : std::uint32_t(common::le16(&d[at]));
    };
    auto u32 = [&](std::size_t at) {
        return big_endian ? (u16(at) << 16 | u16(at + 2)) : (u16(at) | u16(at + 2) << 16);
    };
    const std::string_view chunk = big_endian ? "COMM" : "fmt ";
    // Offsets within the chunk's data. In "COMM" the channel count (2 bytes) and frame count (4)
    // come first; in "fmt " the format tag, channels, sample rate, byte rate and block align take
    // 2 + 2 + 4 + 4 + 2 = 14.
    const std::size_t bits_at = big_endian ? 6 : 14;
    std::size_t at = 12; // after the file's own chunk header and form type
    while (at + 8 <= d.size()) {
        const std::string_view id(reinterpret_cast<const char*>(&d[at]), 4);
        const std::size_t size = u32(at + 4);
        if (id == chunk)
            return at + 8 + bits_at + 2 <= d.size() ? std::optional(u16(at + 8 + bits_at))
                                                    : std::nullopt;
        // A chunk that claims more than the whole summary ends the search. The test comes after
        // the id check, so the wanted chunk is still read when only its own size is too large.
        if (size > d.size())
            break;
        // Chunks start at even offsets, so an odd size is followed by a pad byte: size 5 moves on
        // by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// The first source present decides: a summary is read only when the descriptor has no
// QuantizationBits, and a WAVE summary that yields nothing ends in none.
std::optional<std::uint32_t> descriptor_bits(const AafObject& d) {
    if (const auto bits = d.uint(pid::sound_descriptor_quantization_bits))
        return bits;
    if (const AafProperty* wave = d.property(pid::wave_descriptor_summary))
        return summary_bits(wave->data, false);
    if (const AafProperty* aifc = d.property(pid::aifc_descriptor_summary))
        return summary_bits(aifc->data, true);
    return std::nullopt;
}

} // namespace

std::map<std::string, std::string> mob_metadata(const AafFile& file, const AafObject& mob) {
    std::map<std::string, std::string> meta;
    const AafObject* descriptor = essence_descriptor(file, mob);
    if (descriptor) {
        if (const auto channels = descriptor->uint(pid::sound_descriptor_channels);
            channels && *channels != 0)
            meta["channel_count"] = std::to_string(*channels);
        if (const auto bits = descriptor->uint(pid::sound_descriptor_quantization_bits))
            meta["bit_depth"] = std::to_string(*bits);
        if (const auto rate = descriptor->rational(pid::sound_descriptor_audio_sampling_rate))
            meta["essence_sample_rate"] = std::to_string(saturate_u32(*rate));
        if (auto url = locator_url(file, *descriptor))
            meta["original_file_path"] = std::move(*url);
    } else if (mob.class_code() == class_code::master_mob) {
        // Without a descriptor, a master mob's channels are counted from its slots: two sound
        // slots and one picture slot give "2". With no sound slot the key is left out.
        std::size_t sound = 0;
        for (const AafObject* slot : file.children(mob.path, "Slots"))
            if (const AafObject* segment = file.child(slot->path, "Segment");
                segment && segment->data_kind() == DataKind::Sound)
                ++sound;
        if (sound > 0)
            meta["channel_count"] = std::to_string(sound);
    }
    if (std::string created = timestamp_text(mob, pid::mob_creation_time); !created.empty())
        meta["creation_date"] = std::move(created);
    // Tagged values come last and share the map with the facts above, so one named "bit_depth"
    // replaces the descriptor's, and the later of two with the same name stays.
    for (const AafObject* tagged : file.tagged_values(mob.path)) {
        if (!tagged->has(pid::tagged_value_name))
            continue;
        if (auto value = indirect_value_text(tagged->property(pid::tagged_value_value)))
            meta[text_of(*tagged, pid::tagged_value_name)] = std::move(*value);
    }
    return meta;
}

MobTable build_mob_table(const AafFile& file) {
    MobTable table;
    // A later mob with the same id replaces an earlier one.
    for (const AafObject* mob : file.mobs()) {
        const auto id = mob_id_of(*mob);
        // Clips find their mob by id, so a mob without one gets no entry.
        if (!id)
            continue;
        MobInfo info;
        info.object = mob;
        if (auto meta = mob_metadata(file, *mob); !meta.empty())
            info.metadata = std::make_shared<const ClipMetadata>(meta);
        table[*id] = std::move(info);
    }
    return table;
}

std::uint32_t audio_bit_depth(const AafFile& file) {
    return found_audio_bit_depth(file).value_or(24);
}

std::optional<std::uint32_t> found_audio_bit_depth(const AafFile& file) {
    std::map<std::uint32_t, std::size_t> counts;
    auto count = [&](const AafObject& o) {
        // A depth of zero says nothing about the audio and gets no vote.
        if (const auto bits = descriptor_bits(o); bits && *bits > 0)
            ++counts[*bits];
    };
    for (const AafObject* mob : file.mobs()) {
        const AafObject* descriptor = essence_descriptor(file, *mob);
        if (!descriptor)
            continue;
        count(*descriptor);
        // The descriptors inside a multiple descriptor, one per track of its file.
        for (const AafObject* inner : file.contents(descriptor->path))
            count(*inner);
    }
    std::optional<std::uint32_t> depth;
    std::size_t most = 0;
    // The map runs from the smallest depth up, and >= lets a later equal count win: with 16 and 24
    // found twice each, 16 is taken first and 24 then replaces it.
    for (const auto& [bits, n] : counts)
        if (n >= most) {
            depth = bits;
            most = n;
        }
    return depth;
}

} // namespace weaver::aaf
