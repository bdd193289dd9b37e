// How sure recognition is of a name: a score per instrument hit, a share per category and one
// confidence for the whole name. Only instrument hits carry weight; general-information hits
// count towards the share of the name that the hits explain.
#pragma once

#include "pipeline.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace namewright::Confidence {

inline constexpr double mainWeight = 0.55;
inline constexpr double strongWeight = 1.0;
inline constexpr double infoWeight = 0.45;
inline constexpr double weakWeight = 0.55;
inline constexpr double noOptionWeight = 0.9;
inline constexpr double groupHitScore = 0.9;
inline constexpr double nonCanonicalFactor = 0.92;

struct Score {
    std::map<std::string, double> categoryScores; // shares adding up to 1, or empty
    std::vector<double> hitScores;                // one per instrument hit, in list order
    double confidence = 0;
};

double baseWeight(const std::optional<Option>& option);

Score score(const HitList& instruments, const HitList& generalInfo, std::string_view normalized);

// The share of the name's non-space characters that some hit covers.
double coverage(const HitList& instruments, const HitList& generalInfo,
                std::string_view normalized);

} // namespace namewright::Confidence
