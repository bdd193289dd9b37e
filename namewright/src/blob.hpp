// Read-only bytes of a compiled knowledge base, either owned in memory or mapped from the
// cache file. Shared by every copy of a knowledge base and its automaton.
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
    // The whole file, mapped when it is a regular file that can be mapped, else read. Nothing
    // when the file is missing or unreadable.
    static std::shared_ptr<const Blob> readFile(const std::filesystem::path& path);

    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    ~Blob();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    bool isMapped() const { return mapped_; }

private:
    Blob() = default;

    Bytes owned_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

} // namespace namewright
