// The few Unicode operations the engine needs, on UTF-8 text, through ICU. Invalid UTF-8
// is read as U+FFFD, so none of these fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace namewright::unicode {

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// The text's characters (extended grapheme clusters), as slices of the text.
std::vector<std::string_view> characters(std::string_view text);

// The number of characters of the text.
std::size_t characterCount(std::string_view text);

// The ASCII code of one character: its code point when it is a single code point below 128,
// 10 for a CR LF pair, and -1 for anything else.
int asciiCode(std::string_view character);

// Full upper- and lower-case mappings, independent of any locale (ß becomes SS).
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);

// The compatibility decomposition (NFKD) of the text.
std::string nfkd(std::string_view text);

// The text decoded and encoded again, each invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view text);

} // namespace namewright::unicode
