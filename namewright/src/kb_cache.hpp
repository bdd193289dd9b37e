// Compiled knowledge bases kept between runs in the user's caches folder, one file per
// knowledge-base JSON, named after its digest. Every failure here is silent: without a usable
// folder the engine simply compiles on every load.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Writes the blob whole or not at all, then removes every other cache file of the folder.
void store(std::span<const std::uint8_t> blob, const std::filesystem::path& at);

} // namespace namewright::KBCache
