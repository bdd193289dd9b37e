// The float-tag repair of session WAV files. The chunk walk keeps its offsets in 64 bits and
// stops at the file's end, so a damaged or crafted chunk size (up to 0xFFFFFFFF) jumps past the
// end instead of wrapping round to an earlier offset and walking forever.
#include "io/session_folders/session_folders.h"

#include "common/little_endian.hpp"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace mirelo {
namespace fs = std::filesystem;

namespace {

namespace wav {
// RIFF header: "RIFF", the RIFF size, "WAVE".
constexpr std::uint64_t riffHeaderSize = 12;
constexpr std::size_t riffIdOffset = 0;
constexpr std::size_t waveIdOffset = 8;
// A header and the smallest format chunk; anything shorter is not a WAV file worth reading.
constexpr qint64 minFileSize = 44;
// Chunk header: a four-character id and an unsigned 32-bit little-endian size.
constexpr std::uint64_t chunkHeaderSize = 8;
constexpr std::size_t chunkSizeOffset = 4;
// Format chunk data.
constexpr std::uint32_t minFormatSize = 16;
constexpr std::uint32_t formatReadCap = 48;
constexpr std::size_t formatTagOffset = 0;
constexpr std::size_t bitsPerSampleOffset = 14;
// Extensible format: the sub-format GUID begins with the format tag it stands for.
constexpr std::uint32_t minExtensibleSize = 40;
constexpr std::size_t subFormatOffset = 24;
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatIeeeFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;
} // namespace wav

bool holdsText(const char* bytes, std::size_t offset, const char (&text)[5]) {
    return std::equal(text, text + 4, bytes + offset);
}

// Float samples are 32 or 64 bits; any other depth tagged float is an integer file mis-tagged.
bool isMisTaggedDepth(std::uint16_t bitsPerSample) {
    return bitsPerSample != 32 && bitsPerSample != 64;
}

// Whether the file was repaired; an error text when it could not be read or written.
Result<bool> repairFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return Error{file.errorString()};
    const qint64 length = file.size();
    if (length < wav::minFileSize)
        return false;
    std::array<char, wav::riffHeaderSize> riff{};
    if (file.read(riff.data(), riff.size()) != static_cast<qint64>(riff.size()) ||
        !holdsText(riff.data(), wav::riffIdOffset, "RIFF") ||
        !holdsText(riff.data(), wav::waveIdOffset, "WAVE"))
        return false;

    const auto fileLength = static_cast<std::uint64_t>(length);
    std::optional<std::uint64_t> formatAt;
    std::uint32_t formatSize = 0;
    for (std::uint64_t p = wav::riffHeaderSize; p + wav::chunkHeaderSize <= fileLength;) {
        std::array<char, wav::chunkHeaderSize> header{};
        if (!file.seek(static_cast<qint64>(p)) ||
            file.read(header.data(), header.size()) != static_cast<qint64>(header.size()))
            return false;
        const std::uint32_t size = common::le32(header.data() + wav::chunkSizeOffset);
        if (holdsText(header.data(), 0, "fmt ") && size >= wav::minFormatSize) {
            formatAt = p;
            formatSize = size;
            break;
        }
        p += wav::chunkHeaderSize + size + (size & 1u); // odd chunks carry a pad byte
    }
    if (!formatAt)
        return false;

    const std::uint64_t dataAt = *formatAt + wav::chunkHeaderSize;
    std::array<char, wav::formatReadCap> data{};
    const qint64 wanted = std::min(formatSize, wav::formatReadCap);
    if (!file.seek(static_cast<qint64>(dataAt)))
        return Error{file.errorString()};
    const qint64 got = file.read(data.data(), wanted);
    if (got < static_cast<qint64>(wav::minFormatSize))
        return Error{QStringLiteral("short read of the format chunk")};
    const std::uint16_t formatTag = common::le16(data.data() + wav::formatTagOffset);
    const std::uint16_t bitsPerSample = common::le16(data.data() + wav::bitsPerSampleOffset);

    std::optional<std::uint64_t> patchAt;
    if (formatTag == wav::formatIeeeFloat && isMisTaggedDepth(bitsPerSample))
        patchAt = dataAt + wav::formatTagOffset;
    else if (formatTag == wav::formatExtensible && formatSize >= wav::minExtensibleSize &&
             got >= static_cast<qint64>(wav::subFormatOffset + 2) &&
             common::le16(data.data() + wav::subFormatOffset) == wav::formatIeeeFloat &&
             isMisTaggedDepth(bitsPerSample))
        patchAt = dataAt + wav::subFormatOffset;
    if (!patchAt)
        return false;

    std::array<char, 2> pcm{};
    common::write_le(pcm.data(), wav::formatPcm);
    if (!file.seek(static_cast<qint64>(*patchAt)) ||
        file.write(pcm.data(), pcm.size()) != static_cast<qint64>(pcm.size()) || !file.flush())
        return Error{file.errorString()};
    return true;
}

} // namespace

Result<int> repairFloatTaggedWavs(const QString& sessionFolder, const PrintFn& log) {
    const QString folder = audioFilesFolder(sessionFolder);
    const fs::path root(folder.toStdString());
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return 0;
    int repaired = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        // Links are not followed: only files that are really in the session get written.
        std::error_code fileEc;
        const QString path = QString::fromStdString(it->path().string());
        if (it->symlink_status(fileEc).type() == fs::file_type::regular &&
            path.toLower().endsWith(QLatin1String(".wav"))) {
            auto outcome = repairFile(path);
            if (!outcome)
                log(QStringLiteral("wav-repair skipped \"%1\": %2").arg(path, outcome.error()));
            else if (outcome.value())
                ++repaired;
        }
        it.increment(ec);
    }
    if (ec)
        return Error{
            QStringLiteral("cannot list %1: %2").arg(folder, QString::fromStdString(ec.message()))};
    if (repaired > 0)
        log(QStringLiteral("repaired %1 float-tagged WAV header(s) in %2")
                .arg(repaired)
                .arg(folder));
    return repaired;
}

} // namespace mirelo
