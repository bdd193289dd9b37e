// The kind of a component in a composition, decided once from its class code and, for objects
// of classes that extend the standard ones, from the properties and children it holds.
#pragma once

#include "aaf/aaf_reader.hpp"

#include <cstdint>

namespace weaver::aaf {

enum class ComponentKind : std::uint8_t {
    filler,          // empty time
    transition,      // overlaps its neighbours
    source_clip,     // references a mob
    selector,        // one chosen segment among alternates
    operation_group, // an effect or any other wrapper of input segments
    sequence,        // components in a row (also a nested scope or anything else that holds them)
};

ComponentKind component_kind(const AafFile& file, const AafObject& component);

bool is_filler(const AafFile& file, const AafObject& object);
bool is_transition(const AafFile& file, const AafObject& object);
bool is_selector(const AafFile& file, const AafObject& object);

} // namespace weaver::aaf
