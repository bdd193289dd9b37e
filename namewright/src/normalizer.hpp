// The two forms of a track or clip name on which recognition works: the cleaned name the user
// will see again, and the ASCII-folded form in which keywords are searched.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace namewright {

struct NormalizedName {
    std::string cleaned;    // less one audio extension and every tempo mark; otherwise as written
    std::string normalized; // ASCII letters and digits of `cleaned`; other runs become one space

    bool operator==(const NormalizedName&) const = default;
};

namespace Normalizer {

// The 14 lower-case audio file extensions that a name loses at its end.
const std::set<std::string, std::less<>>& audioExtensions();

// Never fails; an empty name gives two empty texts. Invalid UTF-8 is read as U+FFFD.
NormalizedName normalize(std::string_view name);

// The text without tempo marks: two or three ASCII digits directly followed by "bpm".
std::string stripBPM(std::string_view text);

} // namespace Normalizer

} // namespace namewright
