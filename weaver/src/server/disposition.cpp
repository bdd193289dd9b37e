/*
 * Builds two forms of a file name in one pass over its bytes: a plain ASCII one, and a
 * percent-encoded one that is sent only when a byte beyond ASCII was met. For "é.aaf" the plain
 * form is "_.aaf" and the encoded one "%C3%A9.aaf".
 */
#include "server/disposition.hpp"

#include "common/utf8.hpp"

namespace weaver::server {
namespace {

bool is_refused(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '/';
}

// RFC 5987 attr-char: what stands in filename* unencoded.
bool is_attr_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string attachment_disposition(std::string_view file_name) {
    const std::string name = common::utf8_lossy(file_name);
    std::string plain;
    std::string encoded;
    bool beyond_ascii = false;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            beyond_ascii = true;
            // One "_" per character: only at the first byte of its sequence.
            if ((c & 0xC0) != 0x80)
                plain += '_';
        } else {
            plain += is_refused(c) ? '_' : static_cast<char>(c);
        }
        // The encoded form gets the same "_" as the plain one. Otherwise a slash would travel as
        // "%2F" and be a slash again once the receiver decodes it.
        const unsigned char kept = c < 0x80 && is_refused(c) ? '_' : c;
        if (is_attr_char(kept)) {
            encoded += static_cast<char>(kept);
        } else {
            encoded += '%';
            // High half first, then the low one: byte 0xC3 becomes "%C3".
            encoded += hex[kept >> 4];
            encoded += hex[kept & 0xF];
        }
    }
    std::string value = "attachment; filename=\"" + plain + "\"";
    if (beyond_ascii)
        value += "; filename*=UTF-8''" + encoded;
    return value;
}

} // namespace weaver::server
