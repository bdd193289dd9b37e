#pragma once

#include "core/model/aaf_check_result.h"

#include <QString>

#include <optional>

namespace mirelo {

// The help text of one check line: its own explanation, else the built-in text for its key
// (as given, then lower-cased) or its lower-cased label, else its action; none when nothing
// applies.
std::optional<QString> resolveExplanation(const CheckEntry& entry);

} // namespace mirelo
