/*
 * Finds a map entry by text key with a front-to-back scan, first match winning, and compares
 * values by their stored contents.
 */
#include "channel/value.hpp"

namespace channel {

const Value* Value::find(std::string_view key) const {
    if (!isMap())
        return nullptr;
    for (const MapEntry& entry : asMap()) {
        if (entry.key.isText() && entry.key.asText() == key)
            return &entry.value;
    }
    return nullptr;
}

bool Value::operator==(const Value& other) const {
    return v_ == other.v_;
}

} // namespace channel
