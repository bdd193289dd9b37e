#pragma once

#include <QString>

#include <optional>

namespace mirelo {

// The state of a holder of loaded data: nothing yet (both absent), the data, or the text
// of the failure that the user sees in place of it.
template <class T> struct LoadResult {
    std::optional<T> data;
    std::optional<QString> error;

    bool isEmpty() const { return !data && !error; }
};

} // namespace mirelo
