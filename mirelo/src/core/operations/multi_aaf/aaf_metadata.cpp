/*
 * Reads the service's JSON info reply into the metadata of one AAF. Sample rate and duration are
 * required, and a reply without usable ones gives no result at all. Frame rate, tracks and start
 * timecode are optional and fall back to defaults or zero counts. Both public overloads pass
 * through one template, because the plain and the ordered JSON are different types.
 */
#include "core/operations/multi_aaf/aaf_metadata.h"

#include <cmath>
#include <limits>

namespace mirelo {

namespace {

constexpr double defaultFps = 25.0;
constexpr double bytesPerMegabyte = 1048576.0;

// An integer as it is, another number cut to its integer part; none for anything else.
template <class Json> std::optional<std::int64_t> toInt(const Json& value) {
    if (value.is_number_integer())
        return value.template get<std::int64_t>();
    if (value.is_number_float()) {
        // The negated comparison also turns away NaN, which fails every comparison. The limit lies
        // just below 2^63 (about 9.22e18), so the cast that follows stays in range.
        const double number = value.template get<double>();
        // A float outside 64 bits has no integer part to keep.
        if (!(std::abs(number) < 9.2e18))
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(number));
    }
    return std::nullopt;
}

// Takes integers and floats alike; a number written as a string gives none.
template <class Json> std::optional<double> toDouble(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    return value.template get<double>();
}

// The pointer refers into the given object and is valid only as long as that object lives. Null
// means the key is absent; a JSON null is returned as a value.
template <class Json> const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <class Json>
std::optional<AafMetadata> metadataFromInfo(const Json& reply, std::int64_t fileSizeBytes) {
    if (!reply.is_object())
        return std::nullopt;
    const Json* session = member(reply, "session_info");
    if (!session || !session->is_object())
        return std::nullopt;

    const Json* rateValue = member(*session, "sample_rate");
    const auto rate = rateValue ? toInt(*rateValue) : std::nullopt;
    // The upper bound keeps the later cast to int lossless. A fractional rate such as 48000.7 has
    // already been cut to 48000.
    if (!rate || *rate <= 0 || *rate > std::numeric_limits<int>::max())
        return std::nullopt;
    const Json* durationValue = member(*session, "duration_seconds");
    const auto duration = durationValue ? toDouble(*durationValue) : std::nullopt;
    // Written as a negation so that NaN is rejected along with zero and negative lengths.
    if (!duration || !(*duration > 0))
        return std::nullopt;
    // A length no sample count can hold is a damaged reply, not a session.
    const double samples = std::round(*duration * static_cast<double>(*rate));
    // An infinite duration ends here too. As an ordinary case, 2.5 seconds at 48000 give 120000
    // samples.
    if (!(samples < 4.0e18))
        return std::nullopt;

    AafMetadata metadata;
    metadata.sampleRate = static_cast<int>(*rate);
    metadata.durationSamples = static_cast<Samples>(samples);
    // A missing or unusable frame rate does not reject the reply: 0.5 or a string leads to 25.
    const Json* fpsValue = member(*session, "timeline_fps");
    const auto fps = fpsValue ? toDouble(*fpsValue) : std::nullopt;
    // Every position of the arrangement is counted at this rate: a rate that cannot count
    // frames is treated as absent.
    metadata.fps = fps && std::isfinite(*fps) && *fps >= 1 ? *fps : defaultFps;

    // trackCount takes in every element of the array, even one that is not an object; such an
    // element only adds no clips.
    if (const Json* tracks = member(reply, "tracks"); tracks && tracks->is_array()) {
        metadata.trackCount = static_cast<std::int64_t>(tracks->size());
        for (const Json& track : *tracks) {
            if (!track.is_object())
                continue;
            if (const Json* clips = member(track, "clips"); clips && clips->is_array())
                metadata.clipCount += static_cast<std::int64_t>(clips->size());
        }
    }
    // If this is absent or not a string, the struct's initial "00:00:00:00" stays.
    if (const Json* start = member(*session, "timecode_start"); start && start->is_string())
        metadata.timecodeStart =
            QString::fromStdString(start->template get_ref<const std::string&>());
    metadata.fileSizeBytes = fileSizeBytes;
    return metadata;
}

} // namespace

QString AafMetadata::sizeDisplay() const {
    // QString::number ignores the user's locale, so the decimal separator is a point everywhere.
    return QString::number(static_cast<double>(fileSizeBytes) / bytesPerMegabyte, 'f', 1) +
           QStringLiteral(" MB");
}

std::optional<AafMetadata> aafMetadataFromInfo(const nlohmann::json& reply,
                                               std::int64_t fileSizeBytes) {
    return metadataFromInfo(reply, fileSizeBytes);
}

std::optional<AafMetadata> aafMetadataFromInfo(const nlohmann::ordered_json& reply,
                                               std::int64_t fileSizeBytes) {
    return metadataFromInfo(reply, fileSizeBytes);
}

} // namespace mirelo
