// The standard method codec: values, method calls and replies to and from bytes. Decoding reads
// untrusted bytes: every size is checked against what is left and nesting is bounded, so bad
// input gives an error, never a crash.
#pragma once

#include "channel/method.hpp"
#include "channel/value.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace channel {

using Bytes = std::vector<std::uint8_t>;

// Why bytes could not be decoded.
struct DecodeError {
    std::string message;
};

// Nesting deeper than this is refused when decoding.
inline constexpr int maxDecodeDepth = 128;

void encodeValue(const Value& value, Bytes& out);
Bytes encodeValue(const Value& value);
// Exactly one value filling all the bytes.
std::variant<Value, DecodeError> decodeValue(std::span<const std::uint8_t> bytes);

Bytes encodeCall(const MethodCall& call);
std::variant<MethodCall, DecodeError> decodeCall(std::span<const std::uint8_t> bytes);

// Success: 0 then the value; error: 1, code, message (text or null), details; not implemented:
// no bytes at all.
Bytes encodeReply(const Reply& reply);
std::variant<Reply, DecodeError> decodeReply(std::span<const std::uint8_t> bytes);

} // namespace channel
