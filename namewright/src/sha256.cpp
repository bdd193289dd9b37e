#include "sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace namewright {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // Only fails when the library cannot provide SHA-256 at all, which leaves nothing to do.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size())
        throw std::runtime_error("SHA-256 is not available from libcrypto");
    return digest;
}

} // namespace namewright
