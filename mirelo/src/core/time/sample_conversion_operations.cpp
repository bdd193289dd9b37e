#include "core/time/sample_conversion_operations.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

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

Timecode samplesToTimecode(Samples samples, int sampleRate, double fps) {
    // Whole seconds and the remainder in integers: the same values as truncating the real
    // time, without losing the fraction of a second on long positions.
    const std::int64_t rate = sampleRate;
    if (rate <= 0)
        return Timecode{}; // no rate to count at; never divide by zero
    const std::int64_t wholeSeconds = samples / rate;
    const double fraction = static_cast<double>(samples % rate) / static_cast<double>(rate);
    const std::int64_t maxFrame = static_cast<std::int64_t>(std::ceil(fps)) - 1;
    std::int64_t frames = static_cast<std::int64_t>(std::floor(fraction * fps));
    frames = std::clamp<std::int64_t>(frames, 0, std::max<std::int64_t>(maxFrame, 0));
    return Timecode{wholeSeconds / 3600, nonNegativeMod(wholeSeconds / 60, 60),
                    nonNegativeMod(wholeSeconds, 60), frames};
}

Samples timecodeToSamples(const Timecode& timecode, int sampleRate, double fps) {
    const std::int64_t rate = sampleRate;
    const std::int64_t limit = rate * secondsPerDay;
    // Hours are unbounded in a parsed label; past a day the position is clamped anyway, and
    // stopping here keeps the products below inside 64 bits.
    if (timecode.hours > 24)
        return limit;
    if (timecode.hours < -24)
        return 0;
    const std::int64_t seconds = timecode.hours * 3600 + timecode.minutes * 60 + timecode.seconds;
    const double frameSamples =
        static_cast<double>(timecode.frames) / fps * static_cast<double>(rate);
    const double total = static_cast<double>(rate * seconds) + frameSamples;
    if (!(total < static_cast<double>(limit)))
        return total > 0 ? limit : 0; // NaN (a zero frame rate) counts as the start
    if (!(total > 0))
        return 0;
    return std::clamp<std::int64_t>(rate * seconds + std::llround(frameSamples), 0, limit);
}

} // namespace mirelo
