// Compiled knowledge bases kept between runs in the user's caches folder, one file per
// knowledge-base JSON, named after its digest. Every failure here is silent: without a usable
// folder the engine simply compiles on every load.
#pragma once

#include "blob.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace namewright::KBCache {

inline constexpr const char* folderName = "TarvoRenameKit";

// "TarvoRenameKit" in the user's caches folder, created when missing; nothing when there is
// no caches folder or no folder can be had at that path.
std::optional<std::filesystem::path> defaultDirectory();

// The user's caches folder by the XDG rule: XDG_CACHE_HOME when it is an absolute path,
// else HOME/.cache; nothing when neither is usable. Takes the two variables' values.
std::optional<std::filesystem::path> cachesFolder(const char* xdgCacheHome, const char* home);

// The cache folder inside the given caches folder, created when missing.
std::optional<std::filesystem::path> directoryIn(const std::filesystem::path& cachesFolder);

// kb-<first 8 digest bytes in hex>-fmt<format version>.bin
std::string fileName(std::span<const std::uint8_t> sha256);
std::filesystem::path fileURL(std::span<const std::uint8_t> sha256,
                              const std::filesystem::path& in);

// Cache files larger than this are never read; compiled knowledge bases are a few megabytes.
inline constexpr std::size_t maxFileSize = std::size_t{256} << 20;

// A cache file is the blob followed by the SHA-256 of the blob, so that damage anywhere in
// it (a flipped bit inside a string, say) is noticed and the file is compiled again.
inline constexpr std::size_t checksumSize = 32;

// Writes the blob and its checksum whole or not at all, then removes every other cache file
// of the folder.
void store(std::span<const std::uint8_t> blob, const std::filesystem::path& at);

// The blob of the cache file at `at`, read into memory; nothing when the file is missing,
// unreadable, too large or fails its checksum.
std::shared_ptr<const Blob> read(const std::filesystem::path& at);

} // namespace namewright::KBCache
