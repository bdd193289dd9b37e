#pragma once

#include "core/model/media_type.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace mirelo {

// What the arrangement needs to know of one AAF, read from the AAF service's info reply.
struct AafMetadata {
    Samples durationSamples = 0; // at sampleRate
    int sampleRate = 48000;      // greater than 0
    double fps = 25.0;           // the timeline frame rate
    std::int64_t trackCount = 0;
    std::int64_t clipCount = 0;
    std::int64_t fileSizeBytes = 0; // 0 when the size could not be read
    QString timecodeStart = QStringLiteral("00:00:00:00");

    // The size in MiB with one decimal and " MB" (1572864 bytes show as "1.5 MB").
    QString sizeDisplay() const;

    friend bool operator==(const AafMetadata&, const AafMetadata&) = default;
};

// The metadata of an info reply (its session_info and tracks), or none when the reply has
// no usable session_info, sample_rate or duration_seconds.
std::optional<AafMetadata> aafMetadataFromInfo(const nlohmann::json& reply,
                                               std::int64_t fileSizeBytes);
std::optional<AafMetadata> aafMetadataFromInfo(const nlohmann::ordered_json& reply,
                                               std::int64_t fileSizeBytes);

} // namespace mirelo
