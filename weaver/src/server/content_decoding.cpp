/*
 * Undoes the content codings of a request body one after another. decode_content splits the
 * header's list and runs the matching decoder for each name, feeding the output of one step to the
 * next and stopping at the first step that does not give text. The three decoders work alike: fill
 * a fixed buffer, append it to the output, ask over_limits, and only then look at whether the
 * stream has ended. Output is thus checked after every piece, and passes a limit by no more than
 * one piece before decoding stops.
 */
#include "server/content_decoding.hpp"

#include "common/text.hpp"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace weaver::server {
namespace {

constexpr std::size_t chunk = 64 * 1024;

// Checks the decoded size after each piece: the size limit, the ratio, then the shared budget.
std::optional<DecodeResult> over_limits(std::size_t decoded, std::size_t encoded,
                                        const DecodeLimits& limits) {
    if (decoded > limits.max_size)
        return DecodedTooLarge{};
    // Dividing avoids the overflow that multiplying `encoded` could bring, and rounds down: with a
    // ratio of 100 and 20000 encoded bytes, 2000099 decoded bytes pass and 2000100 do not.
    // `max_ratio` must not be zero.
    if (decoded > limits.ratio_floor && decoded / limits.max_ratio > encoded)
        return DecodeFailure{"the decoded body is more than " + std::to_string(limits.max_ratio) +
                             " times its encoded size"};
    // Gets the total size so far, not the growth since the last piece. It comes last, so no room
    // is asked for a body that the other limits already refuse.
    if (limits.reserve && !limits.reserve(decoded))
        return BudgetSpent{};
    return std::nullopt;
}

// window_bits: 15 + 32 for gzip or zlib by header, 15 for zlib, -15 for raw deflate.
DecodeResult inflate_body(std::string_view in, int window_bits, const DecodeLimits& limits) {
    z_stream zs{};
    if (inflateInit2(&zs, window_bits) != Z_OK)
        return DecodeFailure{"cannot start the decoder"};
    // Made only after inflateInit2 succeeded; from here each return runs inflateEnd.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    std::string out;
    std::array<char, chunk> buf{};
    // zlib declares its input pointer without const, but inflate does not write through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        int rc = inflate(&zs, Z_NO_FLUSH);
        // Appended before `rc` is examined, because the call that reports the end of the stream
        // can also deliver its last bytes.
        out.append(buf.data(), buf.size() - zs.avail_out);
        if (auto stop = over_limits(out.size(), in.size(), limits))
            return *std::move(stop);
        if (rc == Z_STREAM_END) {
            if (zs.avail_in != 0)
                return DecodeFailure{"trailing data after the compressed stream"};
            return out;
        }
        // Z_BUF_ERROR means that no progress was possible. The output buffer is empty at each
        // call, so with no input left the stream was cut short.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            return DecodeFailure{"unexpected end of compressed data"};
        // Also takes Z_NEED_DICT, since no preset dictionary is supplied.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return DecodeFailure{zs.msg != nullptr
                                     ? std::string("corrupt deflate stream: ") + zs.msg
                                     : std::string("corrupt deflate stream")};
    }
}

DecodeResult brotli_body(std::string_view in, const DecodeLimits& limits) {
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> st(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!st)
        return DecodeFailure{"cannot start the decoder"};
    std::string out;
    std::array<std::uint8_t, chunk> buf{};
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    std::size_t avail_in = in.size();
    for (;;) {
        std::uint8_t* next_out = buf.data();
        std::size_t avail_out = buf.size();
        // The decoder moves `next_in` and `avail_in` itself, so the next round goes on where this
        // one stopped.
        auto rc = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out,
                                                &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
        if (auto stop = over_limits(out.size(), in.size(), limits))
            return *std::move(stop);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
            if (avail_in != 0)
                return DecodeFailure{"trailing data after the compressed stream"};
            return out;
        }
        // The whole body was offered from the first call, so a wish for more means that it is
        // incomplete.
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return DecodeFailure{"unexpected end of compressed data"};
        if (rc == BROTLI_DECODER_RESULT_ERROR)
            return DecodeFailure{std::string("corrupt brotli stream: ") +
                                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st.get()))};
    }
}

DecodeResult zstd_body(std::string_view in, const DecodeLimits& limits) {
    std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(),
                                                                     ZSTD_freeDStream);
    if (!ds)
        return DecodeFailure{"cannot start the decoder"};
    std::string out;
    std::vector<char> buf(ZSTD_DStreamOutSize());
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    // Zero once a frame is fully decoded and flushed. Starting at 1 makes the loop run for an
    // empty body too, which would otherwise pass as empty text.
    std::size_t last = 1;
    // Input left after a finished frame starts another round, so frames that follow one another
    // are joined into one text.
    while (input.pos < input.size || last != 0) {
        ZSTD_outBuffer output{buf.data(), buf.size(), 0};
        last = ZSTD_decompressStream(ds.get(), &output, &input);
        if (ZSTD_isError(last))
            return DecodeFailure{std::string("corrupt zstd stream: ") + ZSTD_getErrorName(last)};
        out.append(buf.data(), output.pos);
        if (auto stop = over_limits(out.size(), in.size(), limits))
            return *std::move(stop);
        // Room left in the buffer shows that the decoder had nothing more to hand out. A full
        // buffer may only mean that more output is waiting, so the loop goes on.
        if (input.pos == input.size && output.pos < output.size && last != 0)
            return DecodeFailure{"unexpected end of compressed data"};
    }
    return out;
}

} // namespace

DecodeResult decode_content(std::string body, std::string_view encodings,
                            const DecodeLimits& limits) {
    std::vector<std::string> codings;
    while (!encodings.empty()) {
        auto comma = encodings.find(',');
        auto name = common::ascii_lower(common::trim(encodings.substr(0, comma)));
        // Dropped names need no step: "gzip, identity" is the same as "gzip".
        if (!name.empty() && name != "identity")
            codings.push_back(name);
        encodings =
            comma == std::string_view::npos ? std::string_view{} : encodings.substr(comma + 1);
    }
    // The last coding applied is undone first.
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        // For "gzip, br" brotli is undone first, then gzip. The ratio is measured in each step
        // against that step's own input, not against the body as it was sent.
        DecodeResult step;
        if (*it == "gzip" || *it == "x-gzip")
            step = inflate_body(body, 15 + 16, limits);
        else if (*it == "deflate") {
            // Senders disagree on whether "deflate" carries the zlib wrapper; accept both.
            step = inflate_body(body, 15, limits);
            // Only a DecodeFailure leads to the second try; an output that is too large or a spent
            // budget is final. If both tries fail, the message is that of the raw one.
            if (std::holds_alternative<DecodeFailure>(step))
                step = inflate_body(body, -15, limits);
        } else if (*it == "br")
            step = brotli_body(body, limits);
        else if (*it == "zstd")
            step = zstd_body(body, limits);
        else
            return DecodeFailure{"unsupported content encoding: " + *it};
        if (!std::holds_alternative<std::string>(step))
            return step;
        body = std::get<std::string>(std::move(step));
    }
    // Without codings no decoder has checked the size, so a plain body meets the limit here.
    if (body.size() > limits.max_size)
        return DecodedTooLarge{};
    return body;
}

} // namespace weaver::server
