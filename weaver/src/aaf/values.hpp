// Decoders of AAF values beyond plain numbers and text, one per kind of value: indirect
// values, text-valued properties of unknown type, locator URLs and time stamps.
#pragma once

#include "aaf/aaf_reader.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace weaver::aaf {

// An indirect value (a tagged value's Value) as text: a UTF-16 string, or a signed 32- or
// 64-bit integer in decimal. None for an empty string, a value of any other type, or one too
// short for its type.
std::optional<std::string> indirect_value_text(const AafProperty* value);

// The text of a property whose type the reader does not know: present only when it is stored
// as data and holds one complete, terminated UTF-16 string of printable characters (not an
// id, a number or a reference that happens to decode).
std::optional<std::string> text_value(const AafProperty& property);

// A locator URL as a file path: "file://" and then "localhost" dropped, percent escapes
// decoded (kept as they were when the result is not UTF-8); another host stays as the start
// of a UNC path, file://host/share/a.wav giving //host/share/a.wav.
std::string url_to_path(std::string_view url);

// "YYYY-MM-DD hh:mm:ss" from an 8-byte AAF timestamp; empty when absent or short.
std::string timestamp_text(const AafObject& object, std::uint16_t pid);

} // namespace weaver::aaf
