/*
 * Writes values, calls and replies as tagged bytes and reads them back. Encoding walks a Value
 * recursively and appends a tag, a size where one is needed and the payload; decoding moves one
 * Reader over the input, which holds the position and the first error. Both sides count a double's
 * padding from the start of the message, so all parts of a message must go through the same buffer
 * or the same Reader, in the same order. The public decode functions turn a failed read into a
 * DecodeError and refuse bytes left over at the end.
 */
#include "channel/codec.hpp"

#include "common/little_endian.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace channel {

namespace {

// Type bytes of the standard codec. The typed-data lists (bytes, 32- and 64-bit integers,
// floats) exist in the format but carry nothing this channel uses; they are refused.
enum class Tag : std::uint8_t {
    null = 0,
    trueValue = 1,
    falseValue = 2,
    int32 = 3,
    int64 = 4,
    float64 = 6,
    text = 7,
    list = 12,
    map = 13,
};

// Sizes below this fit in the tag byte itself; the two values above it announce a 16- or a
// 32-bit size that follows.
constexpr std::uint8_t sizeInline = 254;
constexpr std::uint8_t size16 = 254;
constexpr std::uint8_t size32 = 255;

constexpr std::uint8_t envelopeSuccess = 0;
constexpr std::uint8_t envelopeError = 1;

void putTag(Bytes& out, Tag tag) {
    out.push_back(static_cast<std::uint8_t>(tag));
}

// The type of `value` sets how many bytes are written, so callers cast to the exact width the
// format asks for.
template <class T> void putLittleEndian(Bytes& out, T value) {
    std::uint8_t raw[sizeof(T)];
    common::write_le(raw, value);
    out.insert(out.end(), raw, raw + sizeof(T));
}

// Takes the shortest form: 253 is the single byte FD, 254 becomes FE FE 00, and 65536 becomes FF
// 00 00 01 00.
void putSize(Bytes& out, std::size_t size) {
    if (size < sizeInline) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= std::numeric_limits<std::uint16_t>::max()) {
        out.push_back(size16);
        putLittleEndian(out, static_cast<std::uint16_t>(size));
    } else {
        out.push_back(size32);
        putLittleEndian(out, static_cast<std::uint32_t>(size));
    }
}

// Doubles start at a multiple of 8 from the start of the message.
void alignTo8(Bytes& out) {
    // Counts from the start of `out`, so the buffer must begin where the message begins. With only
    // a tag written, seven zeros follow and the double starts at byte 8; a size of 8 needs none.
    while (out.size() % 8 != 0)
        out.push_back(0);
}

// The size is in bytes, not characters, and no terminator is written.
void putText(Bytes& out, const std::string& text) {
    putTag(out, Tag::text);
    putSize(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Must match the forms putSize chooses: 1, 3 or 5 bytes.
std::size_t sizeFieldBytes(std::size_t size) {
    return size < sizeInline ? 1 : (size <= std::numeric_limits<std::uint16_t>::max() ? 3 : 5);
}

// Bytes the value takes at most (a double's padding counted in full), so that a large message
// is written into one buffer instead of being copied at every growth.
std::size_t sizeBound(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::null:
    case Value::Kind::boolean:
        return 1;
    case Value::Kind::integer:
        // The tag and the 64-bit form; integers that fit 32 bits take only 5.
        return 9;
    case Value::Kind::real:
        return 1 + 7 + 8;
    case Value::Kind::text:
        return 1 + sizeFieldBytes(value.asText().size()) + value.asText().size();
    case Value::Kind::list: {
        std::size_t n = 1 + sizeFieldBytes(value.asList().size());
        for (const Value& element : value.asList())
            n += sizeBound(element);
        return n;
    }
    case Value::Kind::map: {
        std::size_t n = 1 + sizeFieldBytes(value.asMap().size());
        for (const MapEntry& entry : value.asMap())
            n += sizeBound(entry.key) + sizeBound(entry.value);
        return n;
    }
    }
    // Each kind has returned above; this line gives the function a result on the remaining path.
    return 1;
}

// A cursor over the input. Its reading methods return false on failure, and callers must then
// stop, since the position no longer marks the start of a value. pos_ never passes the end, so
// `bytes_.size() - pos_` cannot wrap around.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ == bytes_.size(); }
    std::size_t position() const { return pos_; }
    const std::optional<std::string>& error() const { return error_; }

    // Keeps the first message and ignores later ones, so the cause is reported and not what
    // follows from it. Returning false lets callers write `return fail(...)`.
    bool fail(std::string message) {
        if (!error_)
            error_ = std::move(message) + " at byte " + std::to_string(pos_);
        return false;
    }

    // Compares `n` with what is left instead of adding it to pos_, a sum that could overflow for a
    // huge size. On success `at` points into the input itself, without a copy; on failure the
    // position stays where it was.
    bool take(std::size_t n, const std::uint8_t*& at) {
        if (n > bytes_.size() - pos_)
            return fail("message ends early");
        at = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }

    bool byte(std::uint8_t& out) {
        const std::uint8_t* at = nullptr;
        if (!take(1, at))
            return false;
        out = *at;
        return true;
    }

    // Reverses putSize: FE 2C 01 gives 300. A longer form than necessary is accepted too, so FE 05
    // 00 gives 5.
    bool size(std::size_t& out) {
        std::uint8_t first = 0;
        if (!byte(first))
            return false;
        const std::uint8_t* at = nullptr;
        if (first < sizeInline) {
            out = first;
        } else if (first == size16) {
            if (!take(2, at))
                return false;
            out = common::le16(at);
        } else {
            if (!take(4, at))
                return false;
            out = common::le32(at);
        }
        return true;
    }

    // Reads one value with everything nested in it. `depth` is 0 for the outermost value and grows
    // by one per list or map, which bounds the recursion and so the stack: depth 128 is read, 129
    // refused. `out` is assigned only once a value is complete, so a half-read list is dropped.
    bool value(Value& out, int depth) {
        if (depth > maxDecodeDepth)
            return fail("values nested too deeply");
        std::uint8_t tag = 0;
        if (!byte(tag))
            return false;
        const std::uint8_t* at = nullptr;
        switch (static_cast<Tag>(tag)) {
        case Tag::null:
            out = Value();
            return true;
        case Tag::trueValue:
            out = Value(true);
            return true;
        case Tag::falseValue:
            out = Value(false);
            return true;
        case Tag::int32:
            if (!take(4, at))
                return false;
            // Going through int32_t restores the sign before widening: FF FF FF FF gives -1, not
            // 4294967295. Both integer widths end up as the same kind of Value.
            out = Value(std::int64_t{static_cast<std::int32_t>(common::le32(at))});
            return true;
        case Tag::int64:
            if (!take(8, at))
                return false;
            out = Value(static_cast<std::int64_t>(common::le64(at)));
            return true;
        case Tag::float64: {
            // Zeros to skip before the double: 7 at position 1, and 0 at position 8, where the
            // outer remainder turns 8 into 0. This must agree with alignTo8.
            const std::size_t padding = (8 - pos_ % 8) % 8;
            if (!take(padding, at) || !take(8, at))
                return false;
            out = Value(std::bit_cast<double>(common::le64(at)));
            return true;
        }
        case Tag::text: {
            std::size_t n = 0;
            if (!size(n) || !take(n, at))
                return false;
            // Copies the bytes, so the value does not depend on the input buffer afterwards.
            out = Value(std::string(reinterpret_cast<const char*>(at), n));
            return true;
        }
        case Tag::list: {
            std::size_t n = 0;
            if (!size(n))
                return false;
            // Every element takes at least one byte, so a count beyond what is left is a lie;
            // checking first keeps a forged count from reserving gigabytes.
            if (n > bytes_.size() - pos_)
                return fail("list longer than the message");
            List list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Adds a null element first and decodes straight into it, which saves a move per
                // element.
                list.emplace_back();
                if (!value(list.back(), depth + 1))
                    return false;
            }
            out = Value(std::move(list));
            return true;
        }
        case Tag::map: {
            std::size_t n = 0;
            if (!size(n))
                return false;
            // An entry takes at least two bytes, one for the key and one for the value, so 5 bytes
            // left allow 2 entries at most. Halving the rest avoids doubling `n`, which could
            // overflow.
            if (n > (bytes_.size() - pos_) / 2)
                return fail("map longer than the message");
            Map map;
            map.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Entries are appended as they come: order is kept, and a repeated key stays as a
                // second entry.
                map.emplace_back();
                if (!value(map.back().key, depth + 1) || !value(map.back().value, depth + 1))
                    return false;
            }
            out = Value(std::move(map));
            return true;
        }
        }
        // The tag has already been consumed; stepping back makes the error name the byte where the
        // tag stands.
        --pos_;
        return fail("unsupported value type " + std::to_string(tag));
    }

private:
    // A view only: the caller's bytes must outlive the reader.
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::optional<std::string> error_;
};

DecodeError errorOf(const Reader& reader) {
    return DecodeError{reader.error().value_or("undecodable message")};
}

} // namespace

// Appends to what `out` already holds, and the padding of doubles depends on that content. The
// recursion relies on this to align doubles inside lists and maps.
void encodeValue(const Value& value, Bytes& out) {
    switch (value.kind()) {
    case Value::Kind::null:
        putTag(out, Tag::null);
        return;
    case Value::Kind::boolean:
        putTag(out, value.asBool() ? Tag::trueValue : Tag::falseValue);
        return;
    case Value::Kind::integer: {
        const std::int64_t i = value.asInt();
        // Uses the 32-bit form where the number fits: 2147483647 takes 5 bytes with its tag,
        // 2147483648 takes 9.
        if (i >= std::numeric_limits<std::int32_t>::min() &&
            i <= std::numeric_limits<std::int32_t>::max()) {
            putTag(out, Tag::int32);
            putLittleEndian(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(i)));
        } else {
            putTag(out, Tag::int64);
            putLittleEndian(out, static_cast<std::uint64_t>(i));
        }
        return;
    }
    case Value::Kind::real:
        putTag(out, Tag::float64);
        // The padding goes between the tag and the number, where the reader skips it.
        alignTo8(out);
        putLittleEndian(out, std::bit_cast<std::uint64_t>(value.asDouble()));
        return;
    case Value::Kind::text:
        putText(out, value.asText());
        return;
    case Value::Kind::list:
        putTag(out, Tag::list);
        putSize(out, value.asList().size());
        for (const Value& element : value.asList())
            encodeValue(element, out);
        return;
    case Value::Kind::map:
        putTag(out, Tag::map);
        putSize(out, value.asMap().size());
        // Key first, then value; the reader takes them in the same order.
        for (const MapEntry& entry : value.asMap()) {
            encodeValue(entry.key, out);
            encodeValue(entry.value, out);
        }
        return;
    }
}

// The result is a message of its own, with padding counted from its first byte. Appending it to
// other bytes could misplace its doubles; use the overload above for that.
Bytes encodeValue(const Value& value) {
    Bytes out;
    out.reserve(sizeBound(value));
    encodeValue(value, out);
    return out;
}

std::variant<Value, DecodeError> decodeValue(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    Value value;
    if (!reader.value(value, 0))
        return errorOf(reader);
    if (!reader.atEnd())
        return DecodeError{"trailing bytes after the value at byte " +
                           std::to_string(reader.position())};
    return value;
}

// The method name and the arguments follow each other directly, so the length of the name affects
// the padding of doubles in the arguments.
Bytes encodeCall(const MethodCall& call) {
    Bytes out;
    putText(out, call.method);
    encodeValue(call.arguments, out);
    return out;
}

std::variant<MethodCall, DecodeError> decodeCall(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    Value method;
    Value arguments;
    if (!reader.value(method, 0))
        return errorOf(reader);
    // Checked before the arguments are read, so a wrong name is reported even if they are damaged
    // as well.
    if (!method.isText())
        return DecodeError{"the method name is not text"};
    if (!reader.value(arguments, 0))
        return errorOf(reader);
    if (!reader.atEnd())
        return DecodeError{"trailing bytes after the arguments at byte " +
                           std::to_string(reader.position())};
    return MethodCall{method.asText(), std::move(arguments)};
}

Bytes encodeReply(const Reply& reply) {
    Bytes out;
    if (const auto* success = std::get_if<Success>(&reply)) {
        out.reserve(1 + sizeBound(success->value));
        out.push_back(envelopeSuccess);
        encodeValue(success->value, out);
    } else if (const auto* error = std::get_if<Error>(&reply)) {
        out.push_back(envelopeError);
        putText(out, error->code);
        // A missing message is written as null and not left out, because the reader expects three
        // values in fixed order.
        encodeValue(error->message ? Value(*error->message) : Value(), out);
        encodeValue(error->details, out);
    }
    return out; // not implemented: no bytes
}

std::variant<Reply, DecodeError> decodeReply(std::span<const std::uint8_t> bytes) {
    // Has to come before the Reader is used: no bytes are a valid reply here, but an early end to
    // the Reader.
    if (bytes.empty())
        return Reply{NotImplemented{}};
    Reader reader(bytes);
    std::uint8_t envelope = 0;
    // Read through the same Reader because the envelope counts towards alignment: in a successful
    // double it is byte 0, the tag byte 1, the padding bytes 2 to 7, and the number starts at byte
    // 8.
    if (!reader.byte(envelope))
        return errorOf(reader);
    if (envelope == envelopeSuccess) {
        Value value;
        if (!reader.value(value, 0))
            return errorOf(reader);
        if (!reader.atEnd())
            return DecodeError{"trailing bytes after the reply"};
        return Reply{Success{std::move(value)}};
    }
    if (envelope != envelopeError)
        return DecodeError{"unknown reply envelope " + std::to_string(envelope)};
    Value code;
    Value message;
    Value details;
    // Evaluated from left to right and stopped at the first failure, so the three values are taken
    // in the order they were written.
    if (!reader.value(code, 0) || !reader.value(message, 0) || !reader.value(details, 0))
        return errorOf(reader);
    // The details may be of any kind and are not checked.
    if (!code.isText() || !(message.isText() || message.isNull()))
        return DecodeError{"malformed error reply"};
    // Some senders append a stack trace as text; it is read and dropped.
    if (!reader.atEnd()) {
        // The extra value may be of any kind, but it must decode and be the last thing in the
        // message.
        Value trace;
        if (!reader.value(trace, 0) || !reader.atEnd())
            return DecodeError{"trailing bytes after the error reply"};
    }
    Error error{code.asText(), std::nullopt, std::move(details)};
    // A null message stays nullopt, which keeps it apart from an empty text.
    if (message.isText())
        error.message = message.asText();
    return Reply{std::move(error)};
}

} // namespace channel
