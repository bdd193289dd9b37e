/*
 * Sorts components into kinds by class code where that settles it, else by the properties and
 * children present. component_kind asks the single tests in a fixed order and takes the first that
 * holds, so an object that would pass several gets the earliest kind. Each test looks up children
 * by path, so the file must be indexed first.
 */
#include "aaf/component_kind.hpp"

#include "aaf/class_code.hpp"
#include "aaf/pid.hpp"

namespace weaver::aaf {
namespace {

bool has_source_id(const AafObject& o) {
    return o.has(pid::source_reference_source_id);
}

bool has_child_segments(const AafFile& file, const AafObject& o) {
    return file.child(o.path, "InputSegments") || file.child(o.path, "Segment");
}

// A component with no more than the properties every component has (data definition and
// length, perhaps an edit rate): nothing in it to play.
constexpr std::size_t bare_component_properties = 4;

} // namespace

bool is_filler(const AafFile& file, const AafObject& o) {
    if (o.class_code() == class_code::filler)
        return true;
    // A source reference, an effect or a child that can hold clips rules out filler, however few
    // properties there are.
    if (has_source_id(o) || o.has(pid::transition_operation_group) ||
        file.child(o.path, "Components") || file.child(o.path, "Slots") ||
        has_child_segments(file, o))
        return false;
    return o.properties.size() < bare_component_properties;
}

bool is_transition(const AafFile& file, const AafObject& o) {
    if (o.class_code() == class_code::transition)
        return true;
    if ((o.has(pid::transition_operation_group) || o.has(pid::source_clip_start_time)) &&
        !has_source_id(o))
        return true;
    if (!has_source_id(o) && !has_child_segments(file, o))
        return file.child(o.path, "OperationGroup") != nullptr;
    return false;
}

bool is_selector(const AafFile& file, const AafObject& o) {
    if (o.class_code() == class_code::selector)
        return true;
    if (has_source_id(o) || has_child_segments(file, o))
        return false;
    return file.child(o.path, "Selected") != nullptr || file.child(o.path, "Alternates") != nullptr;
}

ComponentKind component_kind(const AafFile& file, const AafObject& o) {
    if (is_filler(file, o))
        return ComponentKind::filler;
    if (is_transition(file, o))
        return ComponentKind::transition;
    // Filler and transition are settled by now, so a source reference is enough here.
    if (has_source_id(o))
        return ComponentKind::source_clip;
    if (has_child_segments(file, o))
        return ComponentKind::operation_group;
    if (is_selector(file, o))
        return ComponentKind::selector;
    // The fallback: callers look for components inside and get nothing when there are none.
    return ComponentKind::sequence;
}

} // namespace weaver::aaf
