// The plain records of a compiled knowledge base: entries and the owners of keyword forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace namewright {

// Codes as the compiled form stores them.
enum class EntryKind : std::uint8_t { instrument = 0, categorizable = 1, generalInfo = 2 };
enum class Option : std::uint8_t { main = 0, strong = 1, info = 2, weak = 3 };

struct Entry {
    std::int32_t id = 0; // position in the entry list
    EntryKind kind = EntryKind::instrument;
    std::string category; // upper-cased
    std::optional<std::string> instrument;
    std::string keep; // as written in the JSON
    std::optional<Option> option;

    bool operator==(const Entry&) const = default;
};

struct FormOwner {
    std::int32_t entryIndex = 0;
    bool isCanonical = false; // the form is the entry's own `keep`

    bool operator==(const FormOwner&) const = default;
};

} // namespace namewright
