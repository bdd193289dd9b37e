// Class codes of the AAF object model: byte 6 of an object's class identifier, which tells the
// classes that weaver acts on apart.
#pragma once

#include <cstdint>

namespace weaver::aaf::class_code {

// Gives names to the values that AafObject::class_code() reads from byte 6 of the class
// identifier, so that code can compare against them directly. The values are all distinct, and a
// new one must stay so, or two classes would be taken for one. An identifier of zeros, as an
// object of unknown class has, gives code 0, which matches none of them.
inline constexpr std::uint8_t event = 0x06;
inline constexpr std::uint8_t comment_marker = 0x08;
inline constexpr std::uint8_t filler = 0x09;
inline constexpr std::uint8_t operation_group = 0x0A;
inline constexpr std::uint8_t nested_scope = 0x0B;
inline constexpr std::uint8_t selector = 0x0E;
inline constexpr std::uint8_t sequence = 0x0F;
inline constexpr std::uint8_t source_clip = 0x11;
inline constexpr std::uint8_t timecode = 0x14;
inline constexpr std::uint8_t transition = 0x17;
inline constexpr std::uint8_t operation_definition = 0x1C;
// Lower than the code before it: the constants are compared for equality, so their order carries
// no meaning.
inline constexpr std::uint8_t content_storage = 0x18;
inline constexpr std::uint8_t essence_data = 0x23;
inline constexpr std::uint8_t header = 0x2F;
inline constexpr std::uint8_t identification = 0x30;
inline constexpr std::uint8_t network_locator = 0x32;
inline constexpr std::uint8_t composition_mob = 0x35;
inline constexpr std::uint8_t master_mob = 0x36;
inline constexpr std::uint8_t source_mob = 0x37;
inline constexpr std::uint8_t event_mob_slot = 0x39;
inline constexpr std::uint8_t timeline_mob_slot = 0x3B;
inline constexpr std::uint8_t tagged_value = 0x3F;
inline constexpr std::uint8_t descriptive_marker = 0x41;
inline constexpr std::uint8_t pcm_descriptor = 0x48;

} // namespace weaver::aaf::class_code
