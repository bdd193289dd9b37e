// Fuzzes the validation of compiled knowledge-base blobs (a cache file is outside input) and
// the search over every blob that passes: matches must lie inside the searched text.

#include "compiled_automaton.hpp"
#include "kb_binary_format.hpp"
#include "kb_format.hpp"
#include "unicode_text.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace namewright;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

void checkSearch(const CompiledAutomaton& automaton, std::string_view text) {
    const auto length = static_cast<std::int64_t>(unicode::characterCount(text));
    std::int64_t lastEnd = 0;
    for (const PatternMatch& m : automaton.search(text)) {
        require(m.patternIndex >= 0 && m.patternIndex < automaton.patternCount());
        require(m.start >= 0 && m.start < m.end && m.end <= length);
        require(m.end - m.start ==
                automaton.patternLengths()[static_cast<std::size_t>(m.patternIndex)]);
        require(m.end >= lastEnd);
        lastEnd = m.end;
    }
}

void checkBlob(const Blob::Bytes& bytes, std::string_view extraText) {
    const auto parsed = CompiledKB::validating(Blob::fromBytes(bytes), std::nullopt);
    if (!parsed)
        return;
    const auto patternCount = static_cast<std::size_t>(parsed->automaton.patternCount());
    require(parsed->patternOwners.size() == patternCount);
    require(parsed->formCategoryCount.size() == patternCount);
    for (const auto& owners : parsed->patternOwners) {
        for (const FormOwner& o : owners)
            require(o.entryIndex >= 0 &&
                    static_cast<std::size_t>(o.entryIndex) < parsed->entries.size());
    }
    static const char* const texts[] = {
        "",
        "kick in 01",
        "snare top l",
        "bass di",
        "gtr 120 take 3",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        "abcdefghijklmnopqrstuvwxyz 0123456789",
        "\xC3\xA9 kick\r\nsnare e\xCC\x81 bass",
    };
    for (const char* t : texts)
        checkSearch(parsed->automaton, t);
    checkSearch(parsed->automaton, extraText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Blob::Bytes bytes(data, data + size);
    // Up to 64 trailing bytes double as a name to search, valid UTF-8 or not.
    const std::size_t textSize = size < 64 ? size : 64;
    const std::string text(reinterpret_cast<const char*>(data + size - textSize), textSize);

    checkBlob(bytes, text);
    // Most mutations change the length, which the first check rejects; patch the length
    // field so that such inputs also reach the deeper checks.
    if (size >= 16 && KBBinaryFormat::readU32(bytes.data() + 12) != size) {
        KBBinaryFormat::writeU32(bytes.data() + 12, static_cast<std::uint32_t>(size));
        checkBlob(bytes, text);
    }
    return 0;
}
