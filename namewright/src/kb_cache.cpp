/*
 * Keeps compiled blobs on disk, each followed by its SHA-256. Storing puts the new file in place
 * first and then clears out the other cache files; reading recomputes the checksum and returns
 * only the blob part. The file name carries both the source digest and the format version, so a
 * change in either leads to a different path. Failures end in an empty result or a plain return.
 */
#include "kb_cache.hpp"

#include "kb_binary_format.hpp"
#include "sha256.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace namewright::KBCache {

namespace fs = std::filesystem;

namespace {

// Writes everything to a new file beside the target and renames it into place, so that a
// reader sees either the old file or the complete new one.
bool writeAtomically(std::span<const std::uint8_t> bytes, const fs::path& target) {
    // The temporary file sits in the target's folder because a rename is atomic only within one
    // file system. Its leading dot keeps isCacheFileName from matching it, so the sweep in store
    // leaves a file still being written alone.
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write may take fewer bytes than asked, so the loop goes on from done. An interrupted
        // write is repeated; a zero result counts as failure, or the loop could spin for ever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // The close comes first in the expression so that the descriptor is released even after an
    // earlier failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool isCacheFileName(std::string_view name) {
    return name.starts_with("kb-") && name.ends_with(".bin");
}

} // namespace

std::optional<fs::path> cachesFolder(const char* xdgCacheHome, const char* home) {
    if (xdgCacheHome && *xdgCacheHome) {
        fs::path p(xdgCacheHome);
        if (p.is_absolute())
            return p;
    }
    if (home && *home) {
        fs::path p(home);
        if (p.is_absolute())
            return p / ".cache";
    }
    return std::nullopt;
}

std::optional<fs::path> directoryIn(const fs::path& caches) {
    const fs::path folder = caches / folderName;
    std::error_code ec;
    fs::create_directories(folder, ec); // also fails when it exists; what counts is below
    if (fs::is_directory(folder, ec))
        return folder;
    return std::nullopt;
}

std::optional<fs::path> defaultDirectory() {
    const auto caches = cachesFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    if (!caches)
        return std::nullopt;
    return directoryIn(*caches);
}

std::string fileName(std::span<const std::uint8_t> sha256) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "kb-";
    // Two digits per byte, high half first: 0x3f, 0xa0 gives "3fa0". A digest shorter than eight
    // bytes gives a shorter name.
    for (std::size_t i = 0; i < 8 && i < sha256.size(); ++i) {
        name.push_back(hex[sha256[i] >> 4]);
        name.push_back(hex[sha256[i] & 0xF]);
    }
    name += "-fmt" + std::to_string(KBBinaryFormat::formatVersion) + ".bin";
    return name;
}

fs::path fileURL(std::span<const std::uint8_t> sha256, const fs::path& in) {
    return in / fileName(sha256);
}

void store(std::span<const std::uint8_t> blob, const fs::path& at) {
    Blob::Bytes file(blob.begin(), blob.end());
    const Sha256Digest checksum = sha256(blob);
    file.insert(file.end(), checksum.begin(), checksum.end());
    // Nothing has been removed yet, so a failed write leaves the older cache files as they were.
    if (!writeAtomically(file, at))
        return;
    std::error_code ec;
    fs::directory_iterator it(at.parent_path(), ec);
    if (ec)
        return;
    const std::string keepName = at.filename().string();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return;
        const std::string name = it->path().filename().string();
        if (name != keepName && isCacheFileName(name)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

std::shared_ptr<const Blob> read(const fs::path& at) {
    const auto file = Blob::readFile(at, maxFileSize + checksumSize);
    // The size test also protects the subtraction below, which would wrap round for a file shorter
    // than the checksum.
    if (!file || file->size() < checksumSize)
        return nullptr;
    const auto bytes = file->bytes();
    const auto blob = bytes.first(bytes.size() - checksumSize);
    const Sha256Digest checksum = sha256(blob);
    if (!std::equal(checksum.begin(), checksum.end(), bytes.end() - checksumSize))
        return nullptr;
    // The checksum is left off because validation requires the size in the blob's header to equal
    // the blob's own size.
    return Blob::fromBytes(Blob::Bytes(blob.begin(), blob.end()));
}

} // namespace namewright::KBCache
