#pragma once

#include <optional>

namespace mirelo {

// One field of a copyWith: replaced when a new value is given, else kept.
template <class T> void replaceIfGiven(T& field, const std::optional<T>& given) {
    if (given)
        field = *given;
}

} // namespace mirelo
