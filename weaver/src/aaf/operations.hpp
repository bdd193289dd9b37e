// Names of the operations that operation groups perform, from the file's dictionary.
#pragma once

#include "aaf/aaf_reader.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>

namespace weaver::aaf {

using OperationId = std::array<std::uint8_t, 16>;
using OperationTable = std::map<OperationId, std::string>;

// Operation identifier -> name, from the dictionary's operation definitions.
OperationTable effect_operation_id(const AafFile& file);

// The identifier of the operation an operation group performs (its Operation reference, or
// the property the dictionary names "Operation"); none without one.
std::optional<OperationId> operation_id_of(const AafFile& file, const AafObject& object);

// The name of a standard operation that files use without defining it; none for others.
std::optional<std::string> standard_operation_name(const OperationId& id);

// The name of the operation an operation group performs, or none.
std::optional<std::string> collect_effect_operations(const AafFile& file, const AafObject& object,
                                                     const OperationTable& table);

} // namespace weaver::aaf
