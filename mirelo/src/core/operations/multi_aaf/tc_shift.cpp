/*
 * Converts between timecode labels and real time by way of frame counts. The conversions take a
 * nominal rate from nominalFrameRate and ask droppedPerMinute whether frame numbers are skipped. A
 * zero from that helper selects the plain path, so the drop-frame flag at 24 or 25 has no effect.
 */
#include "core/operations/multi_aaf/tc_shift.h"

#include <cmath>

namespace mirelo {

namespace {

// Frame numbers skipped per dropped minute, or 0 when drop frame does not apply.
std::int64_t droppedPerMinute(bool dropFrame, std::int64_t nominal) {
    if (!dropFrame)
        return 0;
    if (nominal == 30)
        return 2;
    if (nominal == 60)
        return 4;
    return 0;
}

} // namespace

double tcRealSeconds(const Timecode& label, bool dropFrame, double fps) {
    const std::int64_t nominal = nominalFrameRate(fps);
    const std::int64_t k = droppedPerMinute(dropFrame, nominal);
    std::int64_t frames =
        (label.hours * 3600 + label.minutes * 60 + label.seconds) * nominal + label.frames;
    if (k != 0) {
        const std::int64_t minutes = label.hours * 60 + label.minutes;
        // Every tenth minute keeps all its numbers, so label minute 10 has only 9 skips behind it.
        // At 30, label 00:01:00:02 is 1802 - 2 = frame 1800.
        frames -= k * (minutes - minutes / 10);
    }
    return static_cast<double>(frames) / fps;
}

Samples labelToRealSamples(Samples labelSamples, bool dropFrame, int sampleRate, double fps) {
    const std::int64_t nominal = nominalFrameRate(fps);
    const std::int64_t k = droppedPerMinute(dropFrame, nominal);
    const double rate = sampleRate;
    if (k != 0) {
        // Whole label minutes, since numbers are skipped as a minute starts. Ten minutes at 29.97
        // give 18000 - 2 * 9 = 17982 frames, which last 600 real seconds.
        const std::int64_t minutes = labelSamples / (static_cast<std::int64_t>(sampleRate) * 60);
        const double frames =
            static_cast<double>(labelSamples) / rate * static_cast<double>(nominal) -
            static_cast<double>(k * (minutes - minutes / 10));
        return std::llround(frames / fps * rate);
    }
    return std::llround(static_cast<double>(labelSamples) * (static_cast<double>(nominal) / fps));
}

Timecode labelForRealSeconds(bool dropFrame, double seconds, double fps) {
    const std::int64_t nominal = nominalFrameRate(fps);
    if (nominal <= 0)
        return Timecode{}; // no frame rate to count at; never divide by zero
    if (droppedPerMinute(dropFrame, nominal) != 0)
        return dfLabelFromFrameIndex(std::llround(seconds * fps), nominal);
    const std::int64_t n = std::llround(seconds * static_cast<double>(nominal));
    const std::int64_t wholeSeconds = n / nominal;
    return Timecode{wholeSeconds / 3600, nonNegativeMod(wholeSeconds / 60, 60),
                    nonNegativeMod(wholeSeconds, 60), nonNegativeMod(n, nominal)};
}

Timecode dfLabelFromFrameIndex(std::int64_t frameIndex, std::int64_t nominalRate) {
    const std::int64_t k = nominalRate == 60 ? 4 : 2;
    const std::int64_t perMinute = nominalRate * 60;
    const std::int64_t perDroppedMinute = perMinute - k;
    // Ten minutes hold nine short ones and one full one: at 30, 1798 * 10 + 2 = 17982 frames.
    const std::int64_t perTenMinutes = perDroppedMinute * 10 + k;
    const std::int64_t tens = frameIndex / perTenMinutes;
    const std::int64_t rest = nonNegativeMod(frameIndex, perTenMinutes);
    std::int64_t labelled = frameIndex + 9 * k * tens;
    // Taking k off first lets the opening minute run its full length: at 30, index 1799 stays
    // 00:00:59:29, while 1800 gains 2 and becomes 00:01:00:02.
    if (rest >= k)
        labelled += k * ((rest - k) / perDroppedMinute);
    return Timecode{labelled / (nominalRate * 3600), nonNegativeMod(labelled / perMinute, 60),
                    nonNegativeMod(labelled / nominalRate, 60),
                    nonNegativeMod(labelled, nominalRate)};
}

} // namespace mirelo
