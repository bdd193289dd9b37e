#pragma once

#include "core/model/media_type.h"

// The sample rate of the tests' made-up projects and spans of it, defined once so that test files
// compiled together in one batch share them.
namespace mirelo::testing_support {

inline constexpr int rate = 48000;
inline constexpr Samples second = rate;
inline constexpr Samples oneHour = 3600 * second;

} // namespace mirelo::testing_support
