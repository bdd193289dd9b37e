// What one classification request comes to.
#pragma once

#include "pooling.hpp"

#include <variant>

namespace ambro {

struct DigitalSilence {
    bool operator==(const DigitalSilence&) const = default;
};
// The audio has signal, but no verdict could be formed.
struct NotFound {
    bool operator==(const NotFound&) const = default;
};

using Outcome = std::variant<Verdict, DigitalSilence, NotFound>;

} // namespace ambro
