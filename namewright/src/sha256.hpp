// SHA-256 of the knowledge-base JSON, which names and guards its compiled cache file.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace namewright {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

} // namespace namewright
