/*
 * Turns sample counts, zoom levels and pixel sizes into scroll positions, row sizes and zoom
 * limits for the timeline. Horizontal content pixels are samples times pixels per sample, so the
 * largest scroll position is that product for the total less the visible width, or 0 when the
 * content is narrower. Zoom steps and the slider share one lower-bound function, and scrolling to
 * a row builds on the row pitch. Only the velocity tracker keeps state between calls: positions go
 * in first, and its fitted slope can then be turned into a fling.
 */
#include "core/time/timeline_geometry.h"

#include <algorithm>
#include <cmath>

namespace mirelo::timeline {

namespace {
constexpr double fitTolerance = 0.005;
constexpr double flingLimit = 8000;
constexpr double minFling = 50;
constexpr double followCentreShare = 0.8;
constexpr double velocityHorizonMs = 100;
} // namespace

double totalSamples(Samples durationSamples, int sampleRate) {
    return double(durationSamples) + tailSeconds * sampleRate;
}

double viewportWidth(double windowWidth) {
    return windowWidth - viewportInset;
}

double rowPitch(double zoomY) {
    return trackUnitHeight * zoomY + rowGap;
}

double initialPixelsPerSample(double windowWidth, double total) {
    if (total < 1)
        return minPixelsPerSample;
    // A 15-minute total at 48 kHz is 43 200 000 samples, so a window 1450 wide gives 1200 / 43 200
    // 000, about 0.000028 pixels per sample.
    return std::clamp((windowWidth - 250) / total, minPixelsPerSample, maxPixelsPerSample);
}

double zoomLowerBound(double viewport, double total, bool forStep) {
    if (total > 0)
        return 0.9 * viewport / total;
    return forStep ? 0.9 * minPixelsPerSample : minPixelsPerSample;
}

ZoomResult zoomStep(const ZoomInputs& in) {
    const double anchor =
        std::clamp(in.focalPx.value_or(in.scrollerWidth / 2), 0.0, std::max(0.0, in.scrollerWidth));
    const double p = in.pixelsPerSample;
    // A lower bound above the upper one (a viewport wider than 0.05 px per sample fills) gives
    // way to the upper one.
    const double lower = std::min(zoomLowerBound(in.viewport, in.total, true), maxPixelsPerSample);
    const double q = std::clamp(p * in.factor, lower, maxPixelsPerSample);
    const double maxPosition = std::max(0.0, in.total * q - in.scrollerWidth);
    // The pixel under the anchor becomes a sample at the old zoom and a pixel again at the new
    // one, so p must not be 0. With base 1000, anchor 400, p 0.01 and q 0.013 that is sample 140
    // 000, then pixel 1820, then position 1420. At either end of the content the clamp wins over
    // the anchor.
    const double position =
        std::clamp((in.basePosition + anchor) / p * q - anchor, 0.0, maxPosition);
    return {q, position};
}

double pixelsPerSampleToSlider(double pixelsPerSample, double viewport, double total) {
    const double low = zoomLowerBound(viewport, total, false);
    const double high = maxPixelsPerSample;
    // Equal or crossed bounds leave no range to divide by, and clamp needs them in order.
    if (!(low < high))
        return 1;
    const double clamped = std::clamp(pixelsPerSample, low, high);
    return std::clamp((std::log(clamped) - std::log(low)) / (std::log(high) - std::log(low)), 0.0,
                      1.0);
}

double sliderToPixelsPerSample(double slider, double viewport, double total) {
    const double low = zoomLowerBound(viewport, total, false);
    const double high = maxPixelsPerSample;
    return std::exp(std::log(low) + slider * (std::log(high) - std::log(low)));
}

std::optional<double> fittedZoomY(int displayTracks, double listHeight, int separators,
                                  double currentZoomY) {
    if (displayTracks <= 0 || !(listHeight > 0))
        return std::nullopt;
    double height = listHeight;
    if (separators > 0) {
        height = std::max(0.0, height - separators * separatorHeight);
        if (height == 0)
            return std::nullopt;
    }
    // Ten tracks in a list 608 high without separators show 8 rows of 76 each; less the gap that
    // leaves 68, a zoomY of 1.
    const int shown = std::min(displayTracks < 16 ? 8 : 12, displayTracks);
    const double rowHeight = height / shown - rowGap;
    if (rowHeight <= 0)
        return std::nullopt;
    const double zoomY = rowHeight / trackUnitHeight;
    if (std::abs(zoomY - currentZoomY) < fitTolerance)
        return std::nullopt;
    return zoomY;
}

std::optional<double> scrollToTrackTarget(int index, double zoomY, int separatorsAbove,
                                          double position, double viewportHeight,
                                          double maxExtent) {
    const double pitch = rowPitch(zoomY);
    const double y = index * pitch + separatorsAbove * separatorHeight;
    if (y >= position && y + pitch <= position + viewportHeight)
        return std::nullopt;
    return std::clamp(y - viewportHeight / 2 + pitch / 2, 0.0, std::max(0.0, maxExtent));
}

std::optional<double> wheelHorizontalDelta(double dx, double dy, bool shift) {
    if (dx != 0)
        return dx;
    if (shift && dy != 0)
        return dy;
    return std::nullopt;
}

bool panScrollsSideways(double dx, double dy) {
    return std::abs(dx) > 0 && std::abs(dx) > 0.5 * std::abs(dy);
}

std::optional<double> panFlingVelocity(double fingerVelocity) {
    // The scroll position moves against the fingers, hence the sign change.
    const double velocity = std::clamp(-fingerVelocity, -flingLimit, flingLimit);
    if (std::abs(velocity) < minFling)
        return std::nullopt;
    return velocity;
}

std::optional<FollowMove> followPlayhead(const FollowInputs& in) {
    const double x = double(in.playheadSample) * in.pixelsPerSample;
    const double centred = x - in.viewport / 2;
    const double maxPosition = std::max(0.0, in.total * in.pixelsPerSample - in.viewport);
    if (in.playing) {
        // Centring applies only away from both ends. Near the end, with a viewport of 1000, a
        // largest position of 4000 and the view at 3700, a playhead at 4600 is past 4500 and moves
        // the view to 3800.
        if (centred > 0 && centred < maxPosition)
            return FollowMove{FollowMove::Kind::jump, centred};
        if (x > in.position + followCentreShare * in.viewport)
            return FollowMove{FollowMove::Kind::jump,
                              std::clamp(x - followCentreShare * in.viewport, 0.0, maxPosition)};
        return std::nullopt;
    }
    const bool jumped =
        in.lastPlayheadSample &&
        std::abs(double(in.playheadSample - *in.lastPlayheadSample)) * in.pixelsPerSample >
            followCentreShare * in.viewport;
    const bool outOfView = x < in.position || x > in.position + in.viewport;
    if (!jumped && !outOfView)
        return std::nullopt;
    return FollowMove{FollowMove::Kind::animate, std::clamp(centred, 0.0, maxPosition)};
}

void VelocityTracker::addPosition(double timeMs, double offset) {
    samples_.append({timeMs, offset});
    // Relies on times that do not go backwards, as trimming stops at the first entry young enough;
    // an entry exactly 100 ms old stays.
    while (!samples_.isEmpty() && samples_.first().first < timeMs - velocityHorizonMs)
        samples_.removeFirst();
}

double VelocityTracker::velocity() const {
    if (samples_.size() < 2)
        return 0;
    double meanT = 0;
    double meanX = 0;
    for (const auto& [t, x] : samples_) {
        meanT += t;
        meanX += x;
    }
    meanT /= double(samples_.size());
    meanX /= double(samples_.size());
    double covariance = 0;
    double variance = 0;
    for (const auto& [t, x] : samples_) {
        covariance += (t - meanT) * (x - meanX);
        variance += (t - meanT) * (t - meanT);
    }
    // Samples that all share one time have no slope to divide out.
    if (variance == 0)
        return 0;
    return covariance / variance * 1000;
}

} // namespace mirelo::timeline
