// WAV files built byte by byte for the header repair's tests.
#pragma once

#include "common/little_endian.hpp"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelo::testing_support {

inline constexpr std::uint16_t wavFormatPcm = 1;
inline constexpr std::uint16_t wavFormatFloat = 3;
inline constexpr std::uint16_t wavFormatExtensible = 0xFFFE;
// Offsets into a format chunk's data.
inline constexpr int wavFormatTagAt = 0;
inline constexpr int wavSubFormatAt = 24;

inline void appendLe16(QByteArray& to, std::uint16_t v) {
    char b[2];
    common::write_le(b, v);
    to.append(b, 2);
}
inline void appendLe32(QByteArray& to, std::uint32_t v) {
    char b[4];
    common::write_le(b, v);
    to.append(b, 4);
}

// A format chunk's data: 16 bytes, or 40 for the extensible format, whose sub-format GUID
// begins with `subFormat`.
inline QByteArray wavFormat(std::uint16_t tag, std::uint16_t bits,
                            std::optional<std::uint16_t> subFormat = std::nullopt) {
    constexpr std::uint16_t channels = 2;
    constexpr std::uint32_t rate = 48000;
    QByteArray d;
    appendLe16(d, tag);
    appendLe16(d, channels);
    appendLe32(d, rate);
    appendLe32(d, rate * channels * bits / 8);
    appendLe16(d, static_cast<std::uint16_t>(channels * bits / 8));
    appendLe16(d, bits);
    if (subFormat) {
        constexpr std::uint16_t extensionSize = 22;
        appendLe16(d, extensionSize);
        appendLe16(d, bits); // valid bits
        appendLe32(d, 0);    // channel mask
        appendLe16(d, *subFormat);
        d.append(QByteArray(14, '\x11')); // the rest of the GUID
    }
    return d;
}

struct WavChunk {
    std::string id;
    QByteArray data;
    std::optional<std::uint32_t> declaredSize = std::nullopt; // the data's length when absent
};

// "RIFF", its size, "WAVE" and the chunks, each odd one followed by its pad byte.
inline QByteArray riffWave(const std::vector<WavChunk>& chunks) {
    QByteArray body("WAVE");
    for (const auto& c : chunks) {
        body.append(c.id.data(), static_cast<qsizetype>(c.id.size()));
        appendLe32(body, c.declaredSize.value_or(static_cast<std::uint32_t>(c.data.size())));
        body.append(c.data);
        if (c.data.size() % 2)
            body.append('\0');
    }
    QByteArray file("RIFF");
    appendLe32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

inline QByteArray samples(int bytes) {
    return QByteArray(bytes, '\x5a');
}

} // namespace mirelo::testing_support
