#include "core/time/sample_conversion_operations.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace mirelo {

namespace {

constexpr std::int64_t secondsPerDay = 24 * 3600;

// Decimal digits with an optional sign; none for anything else, an overflow included.
std::optional<std::int64_t> parseField(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Wide enough for a frame count of 64 bits times a sample rate and a denominator.
__extension__ typedef __int128 Wide;

// The quotient rounded up, for a positive divisor.
Wide ceilDivide(Wide dividend, std::int64_t divisor) {
    const Wide quotient = dividend / divisor;
    return quotient * divisor < dividend ? quotient + 1 : quotient;
}

QString twoDigits(std::int64_t value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<Timecode> Timecode::tryParse(QStringView text) {
    const QString colons = text.toString().replace(u';', u':');
    const QStringList fields = colons.split(u':');
    if (fields.size() != 4)
        return std::nullopt;
    std::int64_t values[4];
    for (int i = 0; i < 4; ++i) {
        const auto value = parseField(fields[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    const Timecode tc{values[0], values[1], values[2], values[3]};
    if (tc.hours < 0 || tc.minutes < 0 || tc.minutes > 59 || tc.seconds < 0 || tc.seconds > 59 ||
        tc.frames < 0)
        return std::nullopt;
    return tc;
}

QString Timecode::format() const {
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds) + u':' +
           twoDigits(frames);
}

std::int64_t nonNegativeMod(std::int64_t value, std::int64_t divisor) {
    const std::int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

std::int64_t nominalFrameRate(double fps) {
    return std::llround(fps);
}

ExactFrameRate exactFrameRate(double fps) {
    // Past this no frame rate is meant, and the products below stay inside their types.
    constexpr double highestRate = 1e6;
    if (!(fps > 0))
        return {};
    fps = std::min(fps, highestRate);
    constexpr double tolerance = 0.0005;
    const std::int64_t nominal = std::llround(fps);
    if (std::abs(fps - static_cast<double>(nominal)) < tolerance && nominal > 0)
        return {nominal, 1};
    const std::int64_t pulledDown = nominal * 1000;
    if (std::abs(fps - static_cast<double>(pulledDown) / 1001.0) < tolerance)
        return {pulledDown, 1001};
    const std::int64_t thousandths = std::max<std::int64_t>(std::llround(fps * 1000), 1);
    const std::int64_t common = std::gcd(thousandths, std::int64_t{1000});
    return {thousandths / common, 1000 / common};
}

Timecode samplesToTimecode(Samples samples, int sampleRate, double fps) {
    const std::int64_t rate = sampleRate;
    const ExactFrameRate exact = exactFrameRate(fps);
    if (rate <= 0)
        return Timecode{}; // no rate to count at; never divide by zero
    const std::int64_t wholeSeconds = samples / rate;
    const std::int64_t remainder = samples % rate;
    // remainder * numerator < 2^31 * 10^9: inside 64 bits.
    std::int64_t frames = remainder * exact.numerator / (rate * exact.denominator);
    const std::int64_t maxFrame = (exact.numerator + exact.denominator - 1) / exact.denominator - 1;
    frames = std::clamp<std::int64_t>(frames, 0, std::max<std::int64_t>(maxFrame, 0));
    return Timecode{wholeSeconds / 3600, nonNegativeMod(wholeSeconds / 60, 60),
                    nonNegativeMod(wholeSeconds, 60), frames};
}

Samples timecodeToSamples(const Timecode& timecode, int sampleRate, double fps) {
    const std::int64_t rate = sampleRate;
    const std::int64_t limit = rate * secondsPerDay;
    // Hours are unbounded in a parsed label; past a day the position is clamped anyway, and
    // stopping here keeps the products below inside their types.
    if (timecode.hours > 24)
        return limit;
    if (timecode.hours < -24)
        return 0;
    const std::int64_t seconds = timecode.hours * 3600 + timecode.minutes * 60 + timecode.seconds;
    const ExactFrameRate exact = exactFrameRate(fps);
    Wide total = Wide{rate} * seconds;
    if (exact.numerator > 0) {
        // The first sample of the frame: rounding up, never down into the frame before.
        total += ceilDivide(Wide{timecode.frames} * rate * exact.denominator, exact.numerator);
    } else if (timecode.frames > 0) {
        return limit; // frames of no length reach past any position
    }
    return static_cast<Samples>(std::clamp<Wide>(total, 0, limit));
}

} // namespace mirelo
