// A strict JSON reader over the raw body. It keeps the position of every fault, reports keys
// given twice, and skips values of unknown keys after checking that they are well formed.
#include "server/json_body.hpp"

#include "numeric.hpp"

#include "vellum/names.hpp"

#include <cstdint>
#include <optional>

namespace weaver::server {
namespace {

struct Fault {
    std::string text;
    std::size_t pos; // bytes consumed when the fault was found
};

class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}

    std::string_view text() const { return s_; }
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }
    void bump() { ++pos_; }

    void skip_ws() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }
    // A fault at the byte about to be read counts it as read.
    Fault peek_fault(std::string text) const {
        return {std::move(text), at_end() ? pos_ : pos_ + 1};
    }
    Fault fault(std::string text) const { return {std::move(text), pos_}; }

    // After an opening quote: the decoded string, or a fault.
    std::variant<std::string, Fault> string_body() {
        std::string out;
        for (;;) {
            if (at_end())
                return fault("EOF while parsing a string");
            auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                bump();
                return out;
            }
            if (c < 0x20) {
                bump();
                return fault("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c == '\\') {
                bump();
                if (at_end())
                    return fault("EOF while parsing a string");
                char e = peek();
                bump();
                switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto first = hex4();
                    if (auto* f = std::get_if<Fault>(&first))
                        return *f;
                    std::uint32_t cp = std::get<std::uint32_t>(first);
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fault("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(pos_, 2) != "\\u")
                            return fault("unexpected end of hex escape");
                        pos_ += 2;
                        auto second = hex4();
                        if (auto* f = std::get_if<Fault>(&second))
                            return *f;
                        std::uint32_t lo = std::get<std::uint32_t>(second);
                        if (lo < 0xDC00 || lo > 0xDFFF)
                            return fault("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    vellum::append_utf8(out, cp);
                    break;
                }
                default:
                    return fault("invalid escape");
                }
                continue;
            }
            // Raw bytes must be UTF-8.
            std::size_t n = c < 0x80           ? 1
                            : (c >> 5) == 0x6  ? 2
                            : (c >> 4) == 0xE  ? 3
                            : (c >> 3) == 0x1E ? 4
                                               : 0;
            if (n == 0 || pos_ + n > s_.size())
                return peek_fault("invalid unicode code point");
            std::uint32_t cp = n == 1   ? c
                               : n == 2 ? (c & 0x1Fu)
                               : n == 3 ? (c & 0x0Fu)
                                        : (c & 0x07u);
            for (std::size_t k = 1; k < n; ++k) {
                auto d = static_cast<unsigned char>(s_[pos_ + k]);
                if ((d & 0xC0) != 0x80)
                    return peek_fault("invalid unicode code point");
                cp = (cp << 6) | (d & 0x3Fu);
            }
            if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
                cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return peek_fault("invalid unicode code point");
            out.append(s_.substr(pos_, n));
            pos_ += n;
        }
    }

    // A number's text, checked against the JSON grammar.
    std::variant<std::string, Fault> number() {
        std::size_t start = pos_;
        if (!at_end() && peek() == '-')
            bump();
        if (at_end() || !is_digit(peek()))
            return peek_fault("invalid number");
        if (peek() == '0') {
            bump();
        } else {
            while (!at_end() && is_digit(peek()))
                bump();
        }
        if (!at_end() && peek() == '.') {
            bump();
            if (at_end() || !is_digit(peek()))
                return peek_fault("invalid number");
            while (!at_end() && is_digit(peek()))
                bump();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            bump();
            if (!at_end() && (peek() == '+' || peek() == '-'))
                bump();
            if (at_end() || !is_digit(peek()))
                return peek_fault("invalid number");
            while (!at_end() && is_digit(peek()))
                bump();
        }
        return std::string(s_.substr(start, pos_ - start));
    }

    // One of the words true, false, null.
    std::optional<Fault> word(std::string_view w) {
        for (char c : w) {
            if (at_end())
                return fault("EOF while parsing a value");
            if (peek() != c)
                return peek_fault("expected ident");
            bump();
        }
        return std::nullopt;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::variant<std::uint32_t, Fault> hex4() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fault("EOF while parsing a string");
            char c = peek();
            const int d = hex_digit(c);
            if (d < 0)
                return peek_fault("invalid escape");
            bump();
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }


    std::string_view s_;
    std::size_t pos_ = 0;
};

constexpr int max_depth = 128;

// Checks and skips one value of any kind.
// After an element of a list or an object: the closing bracket ends the container (true),
// a comma leads to the next element (false).
std::variant<bool, Fault> after_element(Cursor& c, char close, const char* eof, const char* expected) {
    c.skip_ws();
    if (c.at_end())
        return c.fault(eof);
    if (c.peek() == close) {
        c.bump();
        return true;
    }
    if (c.peek() != ',')
        return c.peek_fault(expected);
    c.bump();
    c.skip_ws();
    if (!c.at_end() && c.peek() == close)
        return c.peek_fault("trailing comma");
    return false;
}

std::optional<Fault> skip_value(Cursor& c, int depth) {
    c.skip_ws();
    if (c.at_end())
        return c.fault("EOF while parsing a value");
    if (depth > max_depth)
        return c.peek_fault("recursion limit exceeded");
    char ch = c.peek();
    if (ch == '"') {
        c.bump();
        auto s = c.string_body();
        if (auto* f = std::get_if<Fault>(&s))
            return *f;
        return std::nullopt;
    }
    if (ch == 't')
        return c.word("true");
    if (ch == 'f')
        return c.word("false");
    if (ch == 'n')
        return c.word("null");
    if (ch == '-' || (ch >= '0' && ch <= '9')) {
        auto n = c.number();
        if (auto* f = std::get_if<Fault>(&n))
            return *f;
        return std::nullopt;
    }
    if (ch == '[') {
        c.bump();
        c.skip_ws();
        if (!c.at_end() && c.peek() == ']') {
            c.bump();
            return std::nullopt;
        }
        for (;;) {
            if (auto f = skip_value(c, depth + 1))
                return f;
            auto ended = after_element(c, ']', "EOF while parsing a list", "expected `,` or `]`");
            if (auto* f = std::get_if<Fault>(&ended))
                return *f;
            if (std::get<bool>(ended))
                return std::nullopt;
        }
    }
    if (ch == '{') {
        c.bump();
        c.skip_ws();
        if (!c.at_end() && c.peek() == '}') {
            c.bump();
            return std::nullopt;
        }
        for (;;) {
            c.skip_ws();
            if (c.at_end())
                return c.fault("EOF while parsing an object");
            if (c.peek() != '"')
                return c.peek_fault("key must be a string");
            c.bump();
            auto key = c.string_body();
            if (auto* f = std::get_if<Fault>(&key))
                return *f;
            c.skip_ws();
            if (c.at_end())
                return c.fault("EOF while parsing an object");
            if (c.peek() != ':')
                return c.peek_fault("expected `:`");
            c.bump();
            if (auto f = skip_value(c, depth + 1))
                return f;
            auto ended = after_element(c, '}', "EOF while parsing an object", "expected `,` or `}`");
            if (auto* f = std::get_if<Fault>(&ended))
                return *f;
            if (std::get<bool>(ended))
                return std::nullopt;
        }
    }
    return c.peek_fault("expected value");
}

// How a value that is not the wanted kind is described; the value is consumed.
std::variant<std::string, Fault> describe_unexpected(Cursor& c) {
    char ch = c.peek();
    if (ch == '[')
        return std::string("sequence");
    if (ch == '{')
        return std::string("map");
    std::size_t start = c.pos();
    if (auto f = skip_value(c, 0))
        return *f;
    std::string_view raw = c.text().substr(start, c.pos() - start);
    if (ch == 't' || ch == 'f')
        return "boolean `" + std::string(raw) + "`";
    if (ch == 'n')
        return std::string("null");
    if (ch == '"') {
        Cursor again(raw);
        again.bump();
        auto decoded = again.string_body();
        return "string \"" + std::get<std::string>(decoded) + "\"";
    }
    bool is_float = raw.find_first_of(".eE") != std::string_view::npos;
    return (is_float ? "floating point `" : "integer `") + std::string(raw) + "`";
}

// A string value where the body type wants one.
std::variant<std::string, Fault> string_value(Cursor& c) {
    c.skip_ws();
    if (c.at_end())
        return c.fault("EOF while parsing a value");
    if (c.peek() == '"') {
        c.bump();
        return c.string_body();
    }
    auto desc = describe_unexpected(c);
    if (auto* f = std::get_if<Fault>(&desc))
        return *f;
    return c.fault("invalid type: " + std::get<std::string>(desc) + ", expected a string");
}

std::variant<AafPathRequest, Fault> read_request(Cursor& c) {
    constexpr const char* type_name = "struct AafPathRequest";
    c.skip_ws();
    if (c.at_end())
        return c.fault("EOF while parsing a value");
    std::optional<std::string> path;
    if (c.peek() == '[') {
        c.bump();
        c.skip_ws();
        if (c.at_end())
            return c.fault("EOF while parsing a list");
        if (c.peek() == ']') {
            c.bump();
            return c.fault(std::string("invalid length 0, expected ") + type_name +
                           " with 1 element");
        }
        auto s = string_value(c);
        if (auto* f = std::get_if<Fault>(&s))
            return *f;
        c.skip_ws();
        if (c.at_end())
            return c.fault("EOF while parsing a list");
        if (c.peek() == ',') {
            c.bump();
            c.skip_ws();
            return c.peek_fault(!c.at_end() && c.peek() == ']' ? "trailing comma"
                                                               : "trailing characters");
        }
        if (c.peek() != ']')
            return c.peek_fault("expected `,` or `]`");
        c.bump();
        return AafPathRequest{std::get<std::string>(std::move(s))};
    }
    if (c.peek() != '{') {
        auto desc = describe_unexpected(c);
        if (auto* f = std::get_if<Fault>(&desc))
            return *f;
        return c.fault("invalid type: " + std::get<std::string>(desc) + ", expected " + type_name);
    }
    c.bump();
    c.skip_ws();
    bool first = true;
    for (;;) {
        c.skip_ws();
        if (c.at_end())
            return c.fault("EOF while parsing an object");
        if (first && c.peek() == '}') {
            c.bump();
            break;
        }
        first = false;
        if (c.peek() != '"')
            return c.peek_fault("key must be a string");
        c.bump();
        auto key = c.string_body();
        if (auto* f = std::get_if<Fault>(&key))
            return *f;
        const bool is_path = std::get<std::string>(key) == "aaf_path";
        if (is_path && path)
            return c.fault("duplicate field `aaf_path`");
        c.skip_ws();
        if (c.at_end())
            return c.fault("EOF while parsing an object");
        if (c.peek() != ':')
            return c.peek_fault("expected `:`");
        c.bump();
        if (is_path) {
            auto s = string_value(c);
            if (auto* f = std::get_if<Fault>(&s))
                return *f;
            path = std::get<std::string>(std::move(s));
        } else if (auto f = skip_value(c, 1)) {
            return *f;
        }
        c.skip_ws();
        if (c.at_end())
            return c.fault("EOF while parsing an object");
        if (c.peek() == '}') {
            c.bump();
            break;
        }
        if (c.peek() != ',')
            return c.peek_fault("expected `,` or `}`");
        c.bump();
        c.skip_ws();
        if (!c.at_end() && c.peek() == '}')
            return c.peek_fault("trailing comma");
    }
    if (!path)
        return c.fault("missing field `aaf_path`");
    return AafPathRequest{std::move(*path)};
}

std::string with_position(const Fault& f, std::string_view text) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < f.pos && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return f.text + " at line " + std::to_string(line) + " column " +
           std::to_string(f.pos - line_start);
}

} // namespace

std::variant<AafPathRequest, std::string> read_aaf_path_request(std::string_view body) {
    Cursor c(body);
    auto result = read_request(c);
    if (auto* f = std::get_if<Fault>(&result))
        return with_position(*f, body);
    c.skip_ws();
    if (!c.at_end())
        return with_position(c.peek_fault("trailing characters"), body);
    return std::get<AafPathRequest>(std::move(result));
}

} // namespace weaver::server
