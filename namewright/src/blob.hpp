// Read-only bytes of a compiled knowledge base, held in memory. Shared by every copy of a
// knowledge base and its automaton. Cache files are read, never mapped: another process may
// truncate a file in place, and a mapping would then fault (SIGBUS) in the middle of a search,
// taking the application down with the plug-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace namewright {

class Blob {
public:
    using Bytes = std::vector<std::uint8_t>;

    static std::shared_ptr<const Blob> fromBytes(Bytes bytes);
    // The whole of a regular file of at most `maxSize` bytes. Nothing when the file is
    // missing, unreadable, not a regular file or larger.
    static std::shared_ptr<const Blob> readFile(const std::filesystem::path& path,
                                                std::size_t maxSize);

    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    Blob() = default;

    Bytes owned_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace namewright
