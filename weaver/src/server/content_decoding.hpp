// Request bodies sent with Content-Encoding gzip, deflate, br or zstd, decoded with a cap on
// the decoded size, on its ratio to the encoded size, and on the memory all bodies share.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace weaver::server {

struct DecodedTooLarge {};
struct BudgetSpent {};
struct DecodeFailure {
    std::string description;
};
using DecodeResult = std::variant<std::string, DecodedTooLarge, DecodeFailure, BudgetSpent>;

// A body of a few kilobytes may not decode to gigabytes: past `ratio_floor`, decoded bytes may
// be at most `max_ratio` times the encoded ones.
struct DecodeLimits {
    std::size_t max_size = 0;
    std::size_t max_ratio = 100;
    std::size_t ratio_floor = 1024 * 1024;
    // Asked for room before the decoded text grows to the given size; false ends decoding.
    std::function<bool(std::size_t)> reserve = {};
};

// `encodings` is the Content-Encoding header's value (codings in the order they were applied);
// an empty value or "identity" leaves the body as it is.
DecodeResult decode_content(std::string body, std::string_view encodings,
                            const DecodeLimits& limits);

} // namespace weaver::server
