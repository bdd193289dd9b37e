// Cuts the converted audio into 10-second windows, scores those that rise above the silence floor
// and forms the outcome at the end. Holds a bounded number of samples whatever the clip's length.
#pragma once

#include "constants.hpp"
#include "outcome.hpp"
#include "result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace ambro {

// Exactly size samples: zeros for no samples, otherwise the samples repeated from the start.
std::vector<float> fillWindow(std::span<const float> samples, std::size_t size);

double rootMeanSquare(std::span<const float> samples);

// Whether no sample reaches the silence floor: the window is silence without asking the model.
bool underSilenceFloor(std::span<const float> samples);

class WindowState {
public:
    // Scores one full window; nothing when the model's output could not be read.
    using Scorer =
        std::function<Result<std::optional<std::vector<double>>>(std::span<const float>)>;

    explicit WindowState(Scorer scorer);

    // Appends converted samples and handles every window they complete.
    Result<void> push(std::span<const float> samples);
    // Handles the last, partial window and forms the outcome.
    Result<Outcome> finish();

    std::int64_t total() const { return total_; }

private:
    Result<void> consume(std::span<const float> window);

    Scorer scorer_;
    std::vector<float> pending_;    // fewer than kWindowSize samples between windows
    std::vector<float> lastWindow_; // most recent full window, empty until the first
    std::int64_t total_ = 0;
    std::int64_t silentWindows_ = 0;
    std::vector<std::vector<double>> logits_;
};

} // namespace ambro
