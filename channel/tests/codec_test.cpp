/*
 * Pins the channel codec down from both sides: fixed byte sequences that encoding must produce and
 * decoding must accept, round trips for values, calls and replies, and damaged input that must
 * come back as a DecodeError. Decoders return a variant, so a test checks which alternative it
 * holds before taking the value out; decodedOrFail does this for plain values. Round trips compare
 * whole objects, and the last test covers Value's own lookup and equality.
 */
#include "channel/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace channel {
namespace {

Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A decoding error is recorded as a non-fatal failure and a null Value returned, so the remaining
// cases of a loop still run.
Value decodedOrFail(const Bytes& bytes) {
    auto decoded = decodeValue(bytes);
    if (auto* error = std::get_if<DecodeError>(&decoded)) {
        ADD_FAILURE() << error->message;
        return Value();
    }
    return std::get<Value>(decoded);
}

// The exact bytes other implementations of the codec write and read.
TEST(ChannelCodec, WritesTheStandardByteLayout) {
    struct Case {
        const char* what;
        Value value;
        Bytes bytes;
    };
    // Numbers are little-endian: in 1 << 40 the 1 lands in the sixth byte after the tag. The
    // double has seven zero bytes after its tag, so its eight bytes start at offset 8; 1.0 is
    // 0x3FF0000000000000 and therefore ends in F0 3F.
    const std::vector<Case> cases{
        {"null", Value(), bytesOf({0})},
        {"true", Value(true), bytesOf({1})},
        {"false", Value(false), bytesOf({2})},
        {"small int as 32 bits", Value(-2), bytesOf({3, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"large int as 64 bits", Value(std::int64_t{1} << 40),
         bytesOf({4, 0, 0, 0, 0, 0, 1, 0, 0})},
        {"double padded to 8", Value(1.0),
         bytesOf({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"text", Value("ab"), bytesOf({7, 2, 'a', 'b'})},
        {"list", Value(List{Value(true), Value()}), bytesOf({12, 2, 1, 0})},
        {"map", Value(Map{{Value("k"), Value(false)}}), bytesOf({13, 1, 7, 1, 'k', 2})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeValue(c.value), c.bytes) << c.what;
        EXPECT_EQ(decodedOrFail(c.bytes), c.value) << c.what;
    }
}

TEST(ChannelCodec, SizesBeyondOneByteUseTheLongForms) {
    for (std::size_t size :
         {std::size_t{253}, std::size_t{254}, std::size_t{65535}, std::size_t{65536}}) {
        const Value text(std::string(size, 'x'));
        const Bytes bytes = encodeValue(text);
        // One tag byte plus the size: one byte below 254, else a marker byte and 16 or 32 bits. So
        // 253 characters take 255 bytes and 65536 take 65542.
        const std::size_t header = size < 254 ? 2 : (size <= 65535 ? 4 : 6);
        EXPECT_EQ(bytes.size(), header + size) << size;
        EXPECT_EQ(decodedOrFail(bytes), text) << size;
    }
}

TEST(ChannelCodec, NestedValuesAndDoublesInsideContainersRoundTrip) {
    const Value value(Map{
        {Value("scores"), Value(Map{{Value("DRUMS"), Value(0.25)}, {Value("BASS"), Value(0.75)}})},
        {Value(7),
         Value(List{Value("a"), Value(-1.5), Value(std::numeric_limits<std::int64_t>::min())})},
        {Value("nothing"), Value()},
    });
    EXPECT_EQ(decodedOrFail(encodeValue(value)), value);
}

TEST(ChannelCodec, CallsAndRepliesRoundTrip) {
    const MethodCall call{"classify", Value(Map{{Value("filename"), Value("Kick In")}})};
    auto decodedCall = decodeCall(encodeCall(call));
    // Must be fatal: std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<MethodCall>(decodedCall));
    EXPECT_EQ(std::get<MethodCall>(decodedCall), call);

    const std::vector<Reply> replies{
        Success{Value(List{Value(1.0), Value("x")})},
        Error{"bad_args", std::string("filename is required"), Value()},
        Error{"engine", std::nullopt, Value(Map{{Value("why"), Value(3)}})},
        NotImplemented{},
    };
    for (const Reply& reply : replies) {
        auto decoded = decodeReply(encodeReply(reply));
        ASSERT_TRUE(std::holds_alternative<Reply>(decoded));
        EXPECT_EQ(std::get<Reply>(decoded), reply);
    }
    // An empty reply means NotImplemented, so decodeReply accepts zero bytes while decodeValue
    // refuses them.
    EXPECT_TRUE(encodeReply(NotImplemented{}).empty());
}

TEST(ChannelCodec, DamagedBytesGiveErrorsNotCrashes) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each pair of 12s reads as a list tag and a count of 12, so these bytes open 50,000 lists
    // inside one another.
    Bytes deep(100000, 12); // lists nested far beyond the limit
    deep.push_back(0);
    // The oversized counts claim 0x7FFFFFFF list elements with no bytes left and 65,535 map
    // entries with one byte left.
    const std::vector<Case> cases{
        {"empty", {}},
        {"unknown type", bytesOf({99})},
        {"typed data list", bytesOf({8, 0})},
        {"short int", bytesOf({3, 1, 2})},
        {"text longer than the message", bytesOf({7, 10, 'a'})},
        {"32-bit size beyond the message", bytesOf({12, 255, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"map count beyond the message", bytesOf({13, 254, 0xFF, 0xFF, 0})},
        {"trailing byte", bytesOf({0, 0})},
        {"deep nesting", deep},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeValue(c.bytes))) << c.what;

    // Well-formed apart from the type of the name: the integer 0, then null arguments.
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeCall(bytesOf({3, 0, 0, 0, 0, 0}))))
        << "method name must be text";
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeCall(bytesOf({7, 1, 'm'}))))
        << "arguments missing";
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeReply(bytesOf({2, 0}))))
        << "unknown envelope";
    // Envelope byte 1 marks an error; its code, message and details are all null here.
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeReply(bytesOf({1, 0, 0, 0}))))
        << "error code must be text";
}

TEST(ChannelValue, FindLooksUpTextKeysOnly) {
    // The integer key 1 comes first, so a lookup that ignored key types would return "one".
    const Value map(Map{{Value(1), Value("one")}, {Value("1"), Value("text one")}});
    ASSERT_NE(map.find("1"), nullptr);
    EXPECT_EQ(map.find("1")->asText(), "text one");
    EXPECT_EQ(map.find("2"), nullptr);
    EXPECT_EQ(Value(List{}).find("1"), nullptr);
    EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
}

} // namespace
} // namespace channel
