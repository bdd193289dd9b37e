// The manifest beside the model file: the input it takes and its outputs in order.
#pragma once

#include "result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ambro {

struct Manifest {
    std::string inputName;
    std::vector<std::string> outputs; // in the model's order; the first one is read
};

// The input must be "waveform", float32, shape [1, kWindowSize].
Result<Manifest> parseManifest(std::string_view text);

} // namespace ambro
