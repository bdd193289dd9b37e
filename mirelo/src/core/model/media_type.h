#pragma once

#include <cstdint>

namespace mirelo {

enum class MediaType { audio, video };

// A position or a length on the session timeline, counted in samples at the session rate.
using Samples = std::int64_t;

} // namespace mirelo
