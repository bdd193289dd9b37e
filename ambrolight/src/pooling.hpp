// Turns the model's per-window scores into one verdict for the whole clip.
#pragma once

#include "constants.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ambro {

struct Verdict {
    std::string label;
    Stem stem = Stem::effects;
    double confidence = 0.0;       // the winning stem's mass
    double labelConfidence = 0.0;  // pooled probability of the label
    std::map<Stem, double> masses; // only the stems that received mass
};

std::vector<double> softmax(const std::vector<double>& x);

// windowLogits: one score vector per window in time order, each with at least kLabelCount
// values; duration: seconds of classified audio. Nothing when no verdict can be formed.
std::optional<Verdict> determineVerdict(const std::vector<std::vector<double>>& windowLogits,
                                        double duration);

} // namespace ambro
