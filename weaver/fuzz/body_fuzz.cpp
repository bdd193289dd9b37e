// Request bodies from anywhere: decoded under every content coding, then read as the JSON
// body of the AAF routes.
#include "server/content_decoding.hpp"
#include "server/json_body.hpp"
#include "server/record_body.hpp"

#include <cstdint>
#include <string>

namespace {

// Every body is also read as a record of each kind of field, required and not.
void read_all(const std::string& body) {
    using weaver::server::FieldType;
    using weaver::server::RecordField;
    static constexpr RecordField fields[] = {{"a", FieldType::string, true},
                                             {"b", FieldType::unsigned_integer},
                                             {"c", FieldType::boolean},
                                             {"d", FieldType::number}};
    (void)weaver::server::read_aaf_path_request(body);
    (void)weaver::server::read_record(body, "struct Fuzzed", fields);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the coding; the rest is the body.
    static constexpr const char* codings[] = {"",     "gzip",     "deflate",  "br",
                                              "zstd", "gzip, br", "identity", "x"};
    const std::string_view coding = codings[data[0] % 8];
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    read_all(body);
    const weaver::server::DecodeLimits limits{1 << 20, 100, 64 * 1024,
                                              [](std::size_t n) { return n < (1 << 19); }};
    const auto decoded = weaver::server::decode_content(std::move(body), coding, limits);
    if (const auto* text = std::get_if<std::string>(&decoded))
        read_all(*text);
    return 0;
}
