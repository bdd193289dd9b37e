/*
 * Compiles a pattern once with PCRE2 and runs it over UTF-8 bytes. The other searches rest on
 * find: search asks it once, findAll repeats it from a moving offset, and replaceAll rebuilds the
 * text from what findAll returns. Each find creates its own match data, so calls share only the
 * compiled code.
 */
#include "core/support/regex.h"

// Has to come before the include: it makes the unsuffixed pcre2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace mirelo {

// Freeing null is allowed, so this also cleans up when the constructor throws after a failed
// compile.
struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// Sized from the pattern, with a pair for the whole match and one per group, so pcre2_match never
// returns 0 for too few pairs.
struct MatchData {
    explicit MatchData(const pcre2_code* code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!data)
            throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data;
};

std::string errorMessage(int code) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buffer));
}

// Skips UTF-8 continuation bytes (10xxxxxx): from the start of a two-byte character at 0 it gives
// 2. At the end of the text it gives size + 1, which stops the loop in findAll.
std::size_t nextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

} // namespace

Regex::Regex(std::string_view pattern, unsigned flags)
    : pattern_(pattern), code_(std::make_unique<Code>()) {
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
    if (flags & caseless)
        options |= PCRE2_CASELESS;
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        throw std::bad_alloc();
    // Set for each pattern, since the default depends on how the library was built.
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                options, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!code_->code)
        throw std::invalid_argument("bad regular expression \"" + pattern_ + "\" at offset " +
                                    std::to_string(offset) + ": " + errorMessage(error));
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE); // an interpreter run when JIT is absent
}

// Defaulted here, where Code is complete, because unique_ptr needs that to delete it. A moved-from
// Regex has no code and must be assigned again before it searches.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view text) const {
    return find(text).has_value();
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const {
    // An offset equal to the size is allowed, as an empty match can sit at the very end.
    if (from > text.size())
        return std::nullopt;
    MatchData match(code_->code);
    // The whole text is passed with an offset, not a substring, so look-behind, \b and ^ still see
    // what precedes `from`.
    int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                         0, match.data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    if (rc < 0)
        throw std::runtime_error("regular expression \"" + pattern_ +
                                 "\" failed: " + errorMessage(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
    std::uint32_t pairs = pcre2_get_ovector_count(match.data);
    RegexMatch result;
    result.start = ovector[0];
    result.end = ovector[1];
    result.groups.reserve(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        // rc is one more than the highest group that matched. For (a)|(b)|(c) on "b" it is 3:
        // group 1 is unset and group 3 lies past rc, so both are absent.
        if (i >= static_cast<std::uint32_t>(rc) || ovector[2 * i] == PCRE2_UNSET)
            result.groups.emplace_back(std::nullopt);
        else
            result.groups.emplace_back(
                std::string(text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
    }
    return result;
}

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
    std::vector<RegexMatch> matches;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto m = find(text, at);
        if (!m)
            break;
        // Worked out before the match is moved away. x* on "ab" gives empty matches at 0, 1 and 2,
        // then `at` is 3 and the loop ends.
        at = m->end > m->start ? m->end : nextCharacter(text, m->end);
        matches.push_back(std::move(*m));
    }
    return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    std::string out;
    std::size_t copied = 0;
    for (const auto& m : findAll(text)) {
        out.append(text.substr(copied, m.start - copied));
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            if (c != '$' || i + 1 == replacement.size()) {
                out.push_back(c);
                continue;
            }
            char next = replacement[i + 1];
            if (next == '$') {
                out.push_back('$');
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            bool braced = next == '{';
            if (braced)
                ++j;
            std::size_t digitsFrom = j;
            while (j < replacement.size() && replacement[j] >= '0' && replacement[j] <= '9')
                ++j;
            // Without digits, with more than four, or with an unclosed brace, the dollar sign is
            // copied as it stands and the rest follows as plain text. The limit also keeps stoul
            // in range.
            if (j == digitsFrom || j - digitsFrom > 4 || (braced && (j == replacement.size() || replacement[j] != '}'))) {
                out.push_back(c);
                continue;
            }
            // All digits count, so $12 is group 12; ${1}2 is group 1 followed by a 2.
            std::size_t n = std::stoul(std::string(replacement.substr(digitsFrom, j - digitsFrom)));
            out.append(m.group(n));
            // Stops on the last character used, the brace or the last digit, because the loop adds
            // one.
            i = braced ? j : j - 1;
        }
        copied = m.end;
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace mirelo
