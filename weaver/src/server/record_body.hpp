// Reading a flat JSON request record (an object of named fields, or a list of the fields'
// values in order) whose fields are strings, unsigned integers, booleans or numbers, each
// possibly optional. Faults are worded as the service's other body readers word them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace weaver::server {

enum class FieldType : std::uint8_t { string, unsigned_integer, boolean, number };

struct RecordField {
    std::string_view name;
    FieldType type;
    bool required = false;
};

// A field's value; absent and null both read as none.
using FieldValue = std::variant<std::string, std::uint64_t, bool, double>;

struct Record {
    std::vector<std::optional<FieldValue>> values; // one per field, in the fields' order

    const std::string* text(std::size_t i) const { return get<std::string>(i); }
    std::optional<std::uint64_t> unsigned_integer(std::size_t i) const {
        auto* v = get<std::uint64_t>(i);
        return v ? std::optional(*v) : std::nullopt;
    }
    std::optional<bool> boolean(std::size_t i) const {
        auto* v = get<bool>(i);
        return v ? std::optional(*v) : std::nullopt;
    }
    std::optional<double> number(std::size_t i) const {
        auto* v = get<double>(i);
        return v ? std::optional(*v) : std::nullopt;
    }

private:
    template <class T> const T* get(std::size_t i) const {
        return i < values.size() && values[i] ? std::get_if<T>(&*values[i]) : nullptr;
    }
};

// The record, or the fault followed by " at line L column C". `type_name` names the record in
// faults, as in "struct ConvertAudioRequest".
std::variant<Record, std::string> read_record(std::string_view body, std::string_view type_name,
                                              std::span<const RecordField> fields);

} // namespace weaver::server
