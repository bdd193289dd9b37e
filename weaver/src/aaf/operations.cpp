/*
 * Finds the name of the operation that an effect object refers to. effect_operation_id goes
 * through the whole file once and maps each defined identifier to its name; the caller hands that
 * table to collect_effect_operations for each object. There operation_id_of extracts the 16-byte
 * identifier, which is looked up in the table first and among the built-in names second.
 */
#include "aaf/operations.hpp"

#include "aaf/pid.hpp"

#include <algorithm>

namespace weaver::aaf {
namespace {

// Standard operation identifiers, as stored (first three fields little-endian).
OperationId id_from_text(const char* hex) {
    // The text must hold 32 digits with letters in lower case, as nothing here checks it. "ea"
    // becomes 14 * 16 + 10 = 234.
    OperationId id{};
    for (int i = 0; i < 16; ++i) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        id[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    }
    return id;
}

// Names of standard operations that a file may use without defining them. Identifiers in
// their stored byte order (the GUID's first three fields little-endian).
const std::map<OperationId, std::string>& builtin_operations() {
    static const std::map<OperationId, std::string> table = {
        {id_from_text("40ea3b0c05fcd2118a290050040ef7d2"), "Video Dissolve"},
        {id_from_text("41ea3b0c05fcd2118a290050040ef7d2"), "Mono Audio Dissolve"},
        {id_from_text("93a82e9d6809d3118a380050040ef7d2"), "Mono Audio Pan"},
        {id_from_text("94a82e9d6809d3118a380050040ef7d2"), "Mono Audio Gain"},
    };
    return table;
}

} // namespace

OperationTable effect_operation_id(const AafFile& file) {
    OperationTable table;
    // Deterministic order, so that a later definition with the same identifier wins the
    // same way on every run.
    std::vector<const AafObject*> defs;
    for (const AafObject& object : file.objects()) {
        const std::string_view path = object.path;
        const auto slash = path.rfind('/');
        // A definition is recognised by the last part of its path, so objects nested below one are
        // not taken for definitions themselves.
        if (slash != std::string::npos && !object.properties.empty() &&
            names_property(path.substr(slash + 1), "OperationDefinitions"))
            defs.push_back(&object);
    }
    std::sort(defs.begin(), defs.end(),
              [](const AafObject* a, const AafObject* b) { return a->path < b->path; });
    for (const AafObject* def : defs) {
        const AafProperty* id = def->property(pid::definition_identification);
        if (!id || id->data.size() < 16)
            continue;
        std::string name = text_of(*def, pid::definition_name);
        // A definition without a name is left out, so that it cannot hide a built-in name for the
        // same identifier.
        if (name.empty())
            continue;
        OperationId key{};
        std::copy_n(id->data.begin(), 16, key.begin());
        table[key] = std::move(name);
    }
    return table;
}

std::optional<OperationId> operation_id_of(const AafFile& file, const AafObject& object) {
    const AafProperty* ref = object.property(pid::operation_group_operation);
    if (!ref) {
        // Without the standard property, one that the file itself names "Operation" is used.
        // Sorting makes the lowest such pid win, whatever order the properties are stored in.
        std::vector<std::uint16_t> pids;
        for (const AafProperty& property : object.properties)
            pids.push_back(property.pid);
        std::sort(pids.begin(), pids.end());
        for (std::uint16_t pid : pids) {
            const auto name = file.property_names.find(pid);
            if (name != file.property_names.end() && name->second == "Operation") {
                ref = object.property(pid);
                break;
            }
        }
    }
    if (!ref)
        return std::nullopt;
    OperationId key{};
    // In a value of 21 bytes or more the identifier follows five leading bytes, so it is bytes 5
    // to 20. A value of 16 to 20 bytes is read from its start, and a shorter one holds no
    // identifier.
    if (ref->data.size() >= 21)
        std::copy_n(ref->data.begin() + 5, 16, key.begin());
    else if (ref->data.size() >= 16)
        std::copy_n(ref->data.begin(), 16, key.begin());
    else
        return std::nullopt;
    return key;
}

std::optional<std::string> standard_operation_name(const OperationId& id) {
    if (const auto it = builtin_operations().find(id); it != builtin_operations().end())
        return it->second;
    return std::nullopt;
}

std::optional<std::string> collect_effect_operations(const AafFile& file, const AafObject& object,
                                                     const OperationTable& table) {
    const auto key = operation_id_of(file, object);
    if (!key)
        return std::nullopt;
    // The file's own definition goes before the built-in name.
    if (const auto it = table.find(*key); it != table.end())
        return it->second;
    return standard_operation_name(*key);
}

} // namespace weaver::aaf
