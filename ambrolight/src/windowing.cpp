/*
 * Collects samples into windows of kWindowSize, scores the audible ones and turns the scores into
 * one outcome. push may be called repeatedly with pieces of any length; it passes each full window
 * to consume, which either counts it as silent or keeps its scores. finish comes once, after the
 * last push, handles the remainder and decides from the kept scores and the silent count. An error
 * from the scorer ends either call.
 */
#include "windowing.hpp"

#include <algorithm>
#include <cmath>

namespace ambro {

std::vector<float> fillWindow(std::span<const float> samples, std::size_t size) {
    std::vector<float> out;
    out.reserve(size);
    if (samples.empty()) {
        out.resize(size, 0.0f);
        return out;
    }
    // Each round copies the whole input or just what still fits: a b c filled to 8 gives a b c a b
    // c a b.
    while (out.size() < size) {
        const std::size_t n = std::min(samples.size(), size - out.size());
        out.insert(out.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

double rootMeanSquare(std::span<const float> samples) {
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (float s : samples) {
        sum += static_cast<double>(s) * static_cast<double>(s);
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

bool underSilenceFloor(std::span<const float> samples) {
    // The test is strict and ignores the sign, so a single sample at the floor makes the window
    // audible; so does a NaN, which fails every comparison.
    return std::all_of(samples.begin(), samples.end(),
                       [](float s) { return std::fabs(s) < kSilenceFloor; });
}

WindowState::WindowState(Scorer scorer) : scorer_(std::move(scorer)) {
    pending_.reserve(kWindowSize);
}

Result<void> WindowState::consume(std::span<const float> window) {
    if (underSilenceFloor(window)) {
        ++silentWindows_;
        return {};
    }
    auto scores = scorer_(window);
    if (!scores) {
        return std::move(scores).error();
    }
    // Scores that are not finite numbers say nothing: the window counts as unreadable.
    if (scores->has_value() && std::all_of((*scores)->begin(), (*scores)->end(),
                                           [](double v) { return std::isfinite(v); })) {
        logits_.push_back(std::move(**scores));
    }
    return {};
}

Result<void> WindowState::push(std::span<const float> samples) {
    total_ += static_cast<std::int64_t>(samples.size());
    while (!samples.empty()) {
        const std::size_t n = std::min(samples.size(), kWindowSize - pending_.size());
        pending_.insert(pending_.end(), samples.begin(),
                        samples.begin() + static_cast<std::ptrdiff_t>(n));
        samples = samples.subspan(n);
        if (pending_.size() == kWindowSize) {
            // Full windows follow each other without overlap.
            auto handled = consume(pending_);
            if (!handled) {
                return handled;
            }
            // Keeps the full window for finish and recycles the older buffer, so no samples are
            // copied.
            std::swap(pending_, lastWindow_);
            pending_.clear();
            pending_.reserve(kWindowSize);
        }
    }
    return {};
}

Result<Outcome> WindowState::finish() {
    if (total_ == 0) {
        return Outcome{DigitalSilence{}};
    }
    if (!pending_.empty()) {
        std::vector<float> last;
        if (!lastWindow_.empty()) {
            // The last window ends with the clip's end and overlaps its predecessor.
            last.reserve(kWindowSize);
            // With a window of 10 and 23 samples, 3 are pending: 7 come from the previous window,
            // and the last one covers samples 13 to 22.
            const std::size_t fromPrevious = kWindowSize - pending_.size();
            last.insert(last.end(), lastWindow_.end() - static_cast<std::ptrdiff_t>(fromPrevious),
                        lastWindow_.end());
            last.insert(last.end(), pending_.begin(), pending_.end());
        } else {
            last = fillWindow(pending_, kWindowSize);
        }
        auto handled = consume(last);
        if (!handled) {
            return std::move(handled).error();
        }
    }
    // No level test over the whole range: every sample lies in some window, so the clip is
    // silence exactly when every window was, and a short event in a long quiet clip is heard.
    if (!logits_.empty()) {
        // Uses the true sample count, so the overlap of the last window does not lengthen the
        // clip.
        const double duration = static_cast<double>(total_) / kSampleRate;
        if (auto verdict = determineVerdict(logits_, duration)) {
            return Outcome{std::move(*verdict)};
        }
        return Outcome{NotFound{}};
    }
    if (silentWindows_ > 0) {
        return Outcome{DigitalSilence{}};
    }
    return Outcome{NotFound{}};
}

} // namespace ambro
