// The JSON body of the AAF routes, read with nlohmann's SAX parser. The handler keeps what the
// parser does not give: the byte position of each event (through a counting input), the checks
// of the body type (a repeated key, a value of the wrong kind, an empty list), and the wording of
// every fault as callers of the service see it in 400 answers.
#include "server/json_body.hpp"

#include "server/json_reading.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <iterator>
#include <optional>

namespace weaver::server {
namespace {

using json = nlohmann::json;

constexpr const char* type_name = "struct AafPathRequest";

struct Fault {
    std::string text;
    std::size_t pos; // bytes taken when the fault was found
};

} // namespace

bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The description of a syntax fault that the parser reported, in our words.
std::string syntax_fault(const std::string& what, std::size_t pos, std::string_view text) {
    const auto size = text.size();
    const auto has = [&](const char* s) { return what.find(s) != std::string::npos; };
    std::string context;
    if (auto at = what.find("while parsing "); at != std::string::npos) {
        at += 14;
        context = what.substr(at, what.find(" - ", at) - at);
    }
    if (has("unexpected end of input")) {
        if (context == "array")
            return "EOF while parsing a list";
        if (context.rfind("object", 0) == 0)
            return "EOF while parsing an object";
        return "EOF while parsing a value";
    }
    if (has("missing closing quote"))
        return "EOF while parsing a string";
    if (has("forbidden character after backslash") || has("must be followed by 4 hex digits"))
        return "invalid escape";
    if (has("surrogate"))
        return "lone leading surrogate in hex escape";
    if (has("ill-formed UTF-8"))
        return "invalid unicode code point";
    if (has("control character"))
        return "control character (\\u0000-\\u001F) found while parsing a string";
    if (has("invalid number"))
        return "invalid number";
    if (has("expected end of input"))
        return "trailing characters";
    if (context == "object key")
        return has("unexpected '}'") ? "trailing comma" : "key must be a string";
    if (context == "object separator")
        return "expected `:`";
    if (context == "object")
        return "expected `,` or `}`";
    if (context == "array")
        return "expected `,` or `]`";
    if (has("unexpected ']'"))
        return "trailing comma";
    if (has("invalid literal")) {
        if (pos > size)
            return "EOF while parsing a value";
        // A word that began as true, false or null.
        const auto is_letter = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        };
        std::size_t i = std::min(pos, size);
        while (i > 0 && !is_letter(text[i - 1]))
            --i;
        while (i > 0 && is_letter(text[i - 1]))
            --i;
        if (i < size && (text[i] == 't' || text[i] == 'f' || text[i] == 'n'))
            return "expected ident";
    }
    return "expected value";
}

namespace {

class Reader final : public nlohmann::json_sax<json> {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::size_t* taken() { return &taken_; }
    const std::optional<Fault>& fault() const { return fault_; }
    std::optional<AafPathRequest> request() const {
        if (!path_)
            return std::nullopt;
        return AafPathRequest{*path_};
    }

    bool null() override { return scalar("null"); }
    bool boolean(bool v) override { return scalar(v ? "boolean `true`" : "boolean `false`"); }
    bool number_integer(number_integer_t) override { return number(); }
    bool number_unsigned(number_unsigned_t) override { return number(); }
    bool number_float(number_float_t, const string_t&) override { return number(); }
    bool binary(binary_t&) override { return scalar("bytes"); }
    bool string(string_t& s) override {
        if (wants_path()) {
            path_ = s;
            path_end_ = taken_;
            return taken_value();
        }
        return value("string \"" + s + "\"", taken_);
    }

    bool start_object(std::size_t) override { return open("map"); }
    bool start_array(std::size_t) override { return open("sequence"); }

    bool key(string_t& k) override {
        if (depth_ == 1) {
            path_key_ = k == "aaf_path";
            if (path_key_ && path_)
                return fail("duplicate field `aaf_path`", taken_);
        }
        return true;
    }

    bool end_object() override {
        if (--depth_ == 0 && !path_)
            return fail("missing field `aaf_path`", taken_);
        return true;
    }
    bool end_array() override {
        if (--depth_ == 0 && elements_ == 0) {
            // Appended piece by piece: GCC 12 warns falsely on a temporary string plus text.
            std::string message = "invalid length 0, expected ";
            message += type_name;
            message += " with 1 element";
            return fail(message, taken_);
        }
        return true;
    }

    bool parse_error(std::size_t pos, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        return fail(syntax_fault(ex.what(), pos, text_), std::min(pos, text_.size()));
    }

private:
    // The value just read is the path of the list form, or the path key's value.
    bool wants_path() const {
        return (depth_ == 1 && root_is_list_ && elements_ == 0) ||
               (depth_ == 1 && !root_is_list_ && path_key_);
    }
    bool taken_value() {
        if (root_is_list_)
            ++elements_;
        path_key_ = false;
        return true;
    }

    bool open(const char* kind) {
        if (depth_ == 0) {
            root_is_list_ = std::string_view(kind) == "sequence";
            ++depth_;
            return true;
        }
        // The bracket has been taken; the fault is told at it.
        if (!value(kind, taken_ - 1))
            return false;
        if (++depth_ > max_body_depth)
            return fail("recursion limit exceeded", taken_);
        return true;
    }

    bool scalar(const std::string& description) { return value(description, taken_); }

    // A number: the parser has looked one byte past it unless it ended the text.
    bool number() {
        std::size_t end = taken_;
        if (end > 0 && !is_number_byte(text_[end - 1]))
            --end;
        std::size_t start = end;
        while (start > 0 && is_number_byte(text_[start - 1]))
            --start;
        const auto raw = text_.substr(start, end - start);
        const bool is_float = raw.find_first_of(".eE") != std::string_view::npos;
        return value((is_float ? "floating point `" : "integer `") + std::string(raw) + "`", end);
    }

    // Any value other than the wanted path.
    bool value(const std::string& description, std::size_t pos) {
        if (depth_ == 0)
            return fail("invalid type: " + description + ", expected " + type_name, pos);
        if (depth_ > 1)
            return true;
        if (root_is_list_) {
            if (elements_ > 0)
                return fail("trailing characters", after_comma());
            return fail("invalid type: " + description + ", expected a string", pos);
        }
        if (path_key_)
            return fail("invalid type: " + description + ", expected a string", pos);
        return true; // the value of a key the body type does not know
    }

    // In the list form, a second element: told at its first byte.
    std::size_t after_comma() const {
        std::size_t i = text_.find(',', path_end_);
        if (i == std::string_view::npos)
            return taken_;
        ++i;
        while (i < text_.size() &&
               (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r'))
            ++i;
        return i + 1;
    }
    bool fail(std::string text, std::size_t pos) {
        if (!fault_)
            fault_ = Fault{std::move(text), pos};
        return false;
    }

    std::string_view text_;
    std::size_t taken_ = 0;
    int depth_ = 0;
    bool root_is_list_ = false;
    bool path_key_ = false;
    int elements_ = 0;
    std::size_t path_end_ = 0; // in the list form, where the path ended
    std::optional<std::string> path_;
    std::optional<Fault> fault_;
};

std::string with_position(const Fault& f, std::string_view text) {
    return placed(f.text, f.pos, text);
}

} // namespace

std::string placed(const std::string& fault, std::size_t pos, std::string_view body) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos && i < body.size(); ++i) {
        if (body[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fault + " at line " + std::to_string(line) + " column " +
           std::to_string(pos - line_start);
}

std::variant<AafPathRequest, std::string> read_aaf_path_request(std::string_view body) {
    Reader reader(body);
    CountingIterator first(body.data(), reader.taken());
    CountingIterator last(body.data() + body.size(), reader.taken());
    const bool ok = json::sax_parse(first, last, &reader, json::input_format_t::json, true);
    if (const auto& fault = reader.fault())
        return with_position(*fault, body);
    auto request = reader.request();
    if (!ok || !request)
        return with_position(Fault{"expected value", body.size()}, body);
    return std::move(*request);
}

} // namespace weaver::server
