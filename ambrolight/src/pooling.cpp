/*
 * Turns each window's scores into probabilities, sets silent windows aside and pools the raw
 * scores of the rest into one distribution over the classes. Those probabilities are summed by
 * stem, the heaviest stem wins, and the label is the likeliest class within it. When all windows
 * are silent, a silence verdict is given before any pooling. Scores and probabilities of the kept
 * windows are stored side by side, because pooling needs the first and the dialogue check the
 * second.
 */
#include "pooling.hpp"

#include <cmath>
#include <limits>

namespace ambro {

std::vector<double> softmax(const std::vector<double>& x) {
    if (x.empty()) {
        return {};
    }
    double m = x.front();
    for (double v : x) {
        m = std::max(m, v);
    }
    std::vector<double> e(x.size());
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Subtracting the largest score leaves the ratios alone and caps the exponent at 0, so
        // large scores cannot overflow: 1000 and 1001 give 0.3679 and 1, then 0.2689 and 0.7311
        // after the division.
        e[i] = std::exp(x[i] - m);
        s += e[i];
    }
    // Negated so that a NaN sum, for which the comparison is false, is caught as well.
    if (!(s > 0.0)) {
        // Only non-finite input gets here.
        return std::vector<double>(x.size(), 0.0);
    }
    for (double& v : e) {
        v /= s;
    }
    return e;
}

namespace {

std::vector<double> firstLabels(const std::vector<double>& scores) {
    return {scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(kLabelCount)};
}

bool isSilentWindow(const std::vector<double>& p) {
    const double silence = p[kSilenceClass];
    if (!(silence >= kSilenceWindowProb)) {
        return false;
    }
    for (double v : p) {
        if (v > silence) {
            return false;
        }
    }
    return true; // a tie with the largest class still counts as silent
}

} // namespace

std::optional<Verdict> determineVerdict(const std::vector<std::vector<double>>& windowLogits,
                                        double duration) {
    if (windowLogits.empty()) {
        return std::nullopt;
    }
    // Checked for all windows first, since firstLabels and the loops below read kLabelCount values
    // without a bounds check.
    for (const auto& w : windowLogits) {
        if (w.size() < kLabelCount) {
            return std::nullopt;
        }
    }

    std::vector<std::vector<double>> keptScores;
    std::vector<std::vector<double>> keptProbs;
    double silenceSum = 0.0;
    for (const auto& w : windowLogits) {
        std::vector<double> scores = firstLabels(w);
        std::vector<double> p = softmax(scores);
        // Added up for every window but read only when all are silent, which is why the mean
        // divides by the full window count.
        silenceSum += p[kSilenceClass];
        if (!isSilentWindow(p)) {
            keptScores.push_back(std::move(scores));
            keptProbs.push_back(std::move(p));
        }
    }

    if (keptScores.empty()) {
        const double mean = silenceSum / static_cast<double>(windowLogits.size());
        return Verdict{"silence", Stem::silence, mean, mean, {{Stem::silence, mean}}};
    }

    // Log-mean-exp of the raw scores, class by class.
    const double n = static_cast<double>(keptScores.size());
    std::vector<double> pooled(kLabelCount);
    for (std::size_t k = 0; k < kLabelCount; ++k) {
        // With two windows scoring 2 and 0, m is 2, the sum is 1 + 0.1353, and the result is 2 +
        // log(0.5677) = 1.434, between their mean of 1 and their maximum of 2.
        double m = -std::numeric_limits<double>::infinity();
        for (const auto& s : keptScores) {
            m = std::max(m, s[k]);
        }
        double sum = 0.0;
        for (const auto& s : keptScores) {
            sum += std::exp(s[k] - m);
        }
        // A class scored minus infinity in every kept window has no probability; the formula
        // would give not-a-number and wipe out every other class in the softmax.
        pooled[k] = std::isinf(m) && m < 0 ? m : m + std::log(sum / n);
    }
    const std::vector<double> P = softmax(pooled);

    // Skipped classes keep their share in P and it is not spread over the others, so the masses
    // can add up to less than 1.
    std::map<Stem, double> masses;
    for (std::size_t k = 0; k < kLabelCount; ++k) {
        const Stem stem = kStemForClass[k];
        if (stem == Stem::silence) {
            continue;
        }
        if (stem == Stem::music && duration < kShortMusicDuration) {
            continue;
        }
        masses[stem] += P[k];
    }
    if (masses.empty()) {
        return std::nullopt;
    }

    // Largest mass; on an exact tie the stem that comes first (dialogue, music, effects) wins.
    Stem winner = masses.begin()->first;
    double best = masses.begin()->second;
    for (const auto& [stem, mass] : masses) {
        if (mass > best) {
            winner = stem;
            best = mass;
        }
    }

    // A short effects clip with one strongly spoken window is dialogue.
    if (winner == Stem::effects && duration < kDialogueOverrideMaxDuration) {
        // Single windows are examined because pooling can dilute a brief spoken one. The switch
        // leaves masses alone, so the reported confidence is then dialogue's pooled mass, which is
        // no larger than that of effects.
        for (const auto& p : keptProbs) {
            double dialogue = 0.0;
            for (std::size_t k = 0; k < kLabelCount; ++k) {
                if (kStemForClass[k] == Stem::dialogue) {
                    dialogue += p[k];
                }
            }
            if (dialogue >= kDialoguePeakMass) {
                winner = Stem::dialogue;
                break;
            }
        }
    }

    std::optional<std::size_t> label;
    for (std::size_t k = 0; k < kLabelCount; ++k) {
        // The strict comparison keeps the lowest class index on a tie.
        if (kStemForClass[k] == winner && (!label || P[k] > P[*label])) {
            label = k;
        }
    }
    if (!label) {
        return std::nullopt;
    }

    const auto massOf = masses.find(winner);
    // Braced initialisers are evaluated left to right, so massOf is read before the last one moves
    // masses away.
    return Verdict{std::string(kLabels[*label]), winner,
                   massOf == masses.end() ? 0.0 : massOf->second, P[*label], std::move(masses)};
}

} // namespace ambro
