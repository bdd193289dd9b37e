// Request bodies sent with Content-Encoding gzip, deflate, br or zstd, decoded with a cap on
// the decoded size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace weaver::server {

struct DecodedTooLarge {};
struct DecodeFailure {
    std::string description;
};
using DecodeResult = std::variant<std::string, DecodedTooLarge, DecodeFailure>;

// `encodings` is the Content-Encoding header's value (codings in the order they were applied);
// an empty value or "identity" leaves the body as it is.
DecodeResult decode_content(std::string body, std::string_view encodings, std::size_t limit);

} // namespace weaver::server
