#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace mirelo {

// The stored names of an enumeration, specialised next to each enumeration:
//   template <> struct EnumNames<E> {
//       static constexpr std::string_view typeName = "E";
//       static constexpr std::array<std::pair<E, std::string_view>, N> entries{...};
//   };
// Settings files store a value by its name, so the names are spelt exactly as stored.
template <class E> struct EnumNames;

template <class E> std::string_view enumNameView(E value) {
    for (const auto& [entry, name] : EnumNames<E>::entries) {
        if (entry == value)
            return name;
    }
    return {};
}

template <class E> QString enumName(E value) {
    const std::string_view name = enumNameView(value);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// "<type>.<value>", the printed form of a value.
template <class E> QString enumText(E value) {
    const std::string_view type = EnumNames<E>::typeName;
    return QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())) + u'.' +
           enumName(value);
}

// The value with exactly this name (case-sensitive), or none.
template <class E> std::optional<E> enumByName(std::string_view name) {
    for (const auto& [entry, entryName] : EnumNames<E>::entries) {
        if (entryName == name)
            return entry;
    }
    return std::nullopt;
}

} // namespace mirelo
