#include "normalizer.hpp"

#include "unicode_text.hpp"

namespace namewright::Normalizer {

namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiAlnum(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Everything before the last dot when what follows it is an audio extension, in any case.
std::string_view withoutAudioExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return name;
    const std::string_view ending = name.substr(dot + 1);
    const std::string lowered =
        unicode::isAscii(ending) ? asciiLower(ending) : unicode::toLower(ending);
    if (audioExtensions().contains(lowered))
        return name.substr(0, dot);
    return name;
}

} // namespace

const std::set<std::string, std::less<>>& audioExtensions() {
    static const std::set<std::string, std::less<>> extensions{
        "wav", "wave", "bwf", "aif",  "aiff", "aifc", "caf",
        "mp3", "m4a",  "aac", "flac", "ogg",  "opus", "wma",
    };
    return extensions;
}

std::string stripBPM(std::string_view text) {
    // Digits and "bpm" are ASCII, so walking UTF-8 bytes gives the same result as walking
    // scalars: no byte of a multi-byte sequence is a digit or one of those letters.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t j = i;
        while (j < n && isAsciiDigit(text[j]))
            ++j;
        const std::size_t run = j - i;
        if (run >= 4) {
            // Only the last two or three digits of a long run can belong to a mark.
            out.append(text.substr(i, run - 3));
            i = j - 3;
            continue;
        }
        if (run >= 2) {
            if (text.substr(j, 3) == "bpm") {
                i = j + 3;
            } else {
                out.append(text.substr(i, run));
                i = j;
            }
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

NormalizedName normalize(std::string_view name) {
    // Most names are ASCII, which is valid UTF-8 as it stands: no copy to repair it.
    const bool asciiName = unicode::isAscii(name);
    const std::string repaired = asciiName ? std::string() : unicode::sanitize(name);
    const std::string_view valid = asciiName ? name : std::string_view(repaired);
    NormalizedName result;
    result.cleaned = stripBPM(withoutAudioExtension(valid));

    // Fold to ASCII: decompose, then drop every code point above 127. ASCII text is its own
    // decomposition, and no byte of a multi-byte sequence is below 128.
    std::string folded;
    const bool needsFolding = !asciiName && !unicode::isAscii(result.cleaned);
    if (needsFolding) {
        const std::string decomposed = unicode::nfkd(result.cleaned);
        folded.reserve(decomposed.size());
        for (char c : decomposed) {
            if (static_cast<unsigned char>(c) < 0x80)
                folded.push_back(c);
        }
    }
    const std::string_view ascii = needsFolding ? std::string_view(folded) : result.cleaned;

    result.normalized.reserve(ascii.size());
    bool inSeparator = false;
    for (char c : ascii) {
        if (isAsciiAlnum(c)) {
            result.normalized.push_back(c);
            inSeparator = false;
        } else if (!inSeparator) {
            result.normalized.push_back(' ');
            inSeparator = true;
        }
    }
    return result;
}

} // namespace namewright::Normalizer
