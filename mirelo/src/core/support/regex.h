// Regular expressions over UTF-8 text with one dialect for the whole classification: Perl
// syntax, `$` only at the very end of the text, `.` never across a line end (CR, LF or CR LF),
// `\s`, `\w`, `\d` and `\b` in their Unicode meaning. Text that is not valid UTF-8 is searched
// in its valid stretches and never matches across a bad byte.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// One match: byte offsets into the searched text and the captured groups (group 0 is the
// whole match; a group that took no part is absent).
struct RegexMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<std::optional<std::string>> groups;

    // The text of group `n`, empty when it took no part or does not exist.
    std::string group(std::size_t n) const {
        return n < groups.size() && groups[n] ? *groups[n] : std::string();
    }
};

class Regex {
public:
    enum Flags : unsigned { none = 0, caseless = 1u << 0 };

    // Throws std::invalid_argument naming the pattern and the position of a syntax error.
    explicit Regex(std::string_view pattern, unsigned flags = none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Whether the pattern matches anywhere in the text.
    bool search(std::string_view text) const;
    // The first match at or after byte `from`.
    std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;
    // Every non-overlapping match, left to right; an empty match moves on by one character.
    std::vector<RegexMatch> findAll(std::string_view text) const;
    // Every match replaced by `replacement`, in which $1 or ${1} stands for a group and $$ for
    // a dollar sign.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

    const std::string& pattern() const { return pattern_; }

private:
    struct Code;
    std::string pattern_;
    std::unique_ptr<Code> code_;
};

} // namespace mirelo
