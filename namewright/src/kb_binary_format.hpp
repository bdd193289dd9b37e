// Constants of the compiled knowledge-base format and little-endian helpers shared by its
// writer, its validator and the automaton that searches it in place.
#pragma once

#include "common/little_endian.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace namewright::KBBinaryFormat {

inline constexpr std::uint8_t magic[4] = {'T', 'R', 'K', 'B'};
inline constexpr std::uint32_t formatVersion = 1;
inline constexpr std::size_t headerSize = 128;
inline constexpr std::size_t digestOffset = 16;
inline constexpr std::size_t digestSize = 32;
inline constexpr std::size_t sectionTableOffset = 48;
inline constexpr std::size_t entryRecordSize = 28;
inline constexpr std::uint32_t absentString = 0xFFFFFFFF;
inline constexpr std::uint8_t noOption = 0xFF;

// Letters a-z, digits 0-9 and the space: every character a normalised keyword can hold.
inline constexpr int symbolCount = 37;

enum class Section : std::uint8_t {
    gotoTable,
    failLinks,
    outputOffsets,
    outputData,
    patternLengths,
    formCategoryCount,
    ownerOffsets,
    owners,
    entries,
    stringPool,
};
inline constexpr std::size_t sectionCount = 10;

// Bytes of one element of a section.
constexpr std::size_t elementSize(Section s) {
    switch (s) {
    case Section::entries:
        return entryRecordSize;
    case Section::stringPool:
        return 1;
    case Section::gotoTable:
    case Section::failLinks:
    case Section::outputOffsets:
    case Section::outputData:
    case Section::patternLengths:
    case Section::formCategoryCount:
    case Section::ownerOffsets:
    case Section::owners:
        return 4;
    }
    return 1;
}

// The symbol of each ASCII code, or -1 when the code has none.
const std::array<std::int8_t, 128>& asciiOrdinals();

inline std::uint32_t readU32(const std::uint8_t* p) {
    return common::le32(p);
}
inline std::int32_t readI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(common::le32(p));
}
inline void writeU32(std::uint8_t* p, std::uint32_t v) {
    common::write_le(p, v);
}

} // namespace namewright::KBBinaryFormat
