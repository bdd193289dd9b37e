// What the service's JSON body readers share: an input that counts the bytes the parser has
// taken, so that a fault found in a SAX event can be placed, and the wording of syntax faults
// and of their place, as callers of the service see them in 400 answers.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace weaver::server {

// An input iterator over the body that counts the bytes the parser has taken.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, std::size_t* taken) : p_(p), taken_(taken) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        ++*taken_;
        return *this;
    }
    CountingIterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }
    bool operator!=(const CountingIterator& other) const { return p_ != other.p_; }

private:
    const char* p_;
    std::size_t* taken_;
};

// How deep a body's arrays and objects may nest.
inline constexpr int max_body_depth = 128;

// Whether a byte can be part of a JSON number.
bool is_number_byte(char c);

// The description of a syntax fault that the parser reported (its exception text), in our
// words; `pos` is where the parser stopped in `text`.
std::string syntax_fault(const std::string& what, std::size_t pos, std::string_view text);

// The fault followed by " at line L column C" for the byte position `pos` of `body`.
std::string placed(const std::string& fault, std::size_t pos, std::string_view body);

} // namespace weaver::server
