// Names of storages and streams: their order, validation, and conversion between paths and
// name lists.
#pragma once

#include "vellum/result.hpp"

#include <compare>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

// Sibling order of the directory tree: shorter names first, then character by character
// with case folded by fold_upper.
std::strong_ordering compare_names(std::u16string_view a, std::u16string_view b);

// The character a name character is compared as.
char32_t fold_upper(char32_t c);

// Checks that a name may be stored (at most 31 UTF-16 code units, none of / \ : !).
Result<void> validate_name(std::u16string_view name);

// The names along a slash-separated path; "." and empty components vanish, ".." goes up.
Result<std::vector<std::string>> name_chain(std::string_view path);

// An absolute path text from a list of names; no names give "/".
std::string join_path(std::span<const std::string> names);

// UTF-8 <-> UTF-16 for names. to_utf16 fails on text that is not valid UTF-8.
Result<std::u16string> to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);
// The same into `out`, replacing what it held and keeping its memory.
void to_utf8(std::u16string_view utf16, std::string& out);

} // namespace vellum
