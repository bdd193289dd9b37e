// How deep JSON text nests, found without parsing it: readers of outside JSON refuse text nested
// past their bound before a parser, a walk over the value or its serialisation recurses into it
// (text nested 100 000 deep would exhaust the stack).
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// Whether the arrays and objects of `text` nest deeper than `limit` levels. Brackets inside
// strings do not count; the text need not be valid JSON (the parser judges that).
constexpr bool json_nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace common
