// The sound-classification model as the engine sees it: one window of 32 kHz mono samples in,
// the label scores out. The runtime behind it lives in its own unit.
#pragma once

#include "result.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ambro {

class Model {
public:
    virtual ~Model() = default;
    // window holds kWindowSize samples. Gives the first kLabelCount scores, or nothing when the
    // model's output cannot be read; fails when the prediction itself fails.
    virtual Result<std::optional<std::vector<double>>> predict(std::span<const float> window) = 0;
};

// Loads the model; called on first use and again after a failed load.
using ModelLoader = std::function<Result<std::unique_ptr<Model>>()>;

} // namespace ambro
