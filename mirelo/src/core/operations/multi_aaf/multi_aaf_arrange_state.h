#pragma once

#include "core/operations/multi_aaf/aaf_metadata.h"
#include "core/model/media_type.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace mirelo {

// How an entry's start is obtained. The order is the order the arrangement screen's link
// button steps through.
enum class AafLinkMode {
    manual, // typed by the user (the first entry: its own start timecode)
    chain,  // after the latest end of all entries above, optionally at the next minute
    stack,  // at the start of the entry directly above (a backup copy at the same time)
};

// How the AAFs' tracks are laid out when merged.
enum class MultiAafImportMode { consolidated, preserved };

// One AAF of the arrangement. Its start and duration count samples at its own rate.
struct AafEntry {
    QString id;   // a version-4 UUID given when the AAF is added
    QString path; // the AAF file
    QString name; // the part of the path after its last "/"
    AafMetadata metadata;
    Samples startSample = 0;
    AafLinkMode linkMode = AafLinkMode::manual;

    struct Changes {
        std::optional<AafLinkMode> linkMode = std::nullopt;
        std::optional<Samples> startSample = std::nullopt;
    };
    AafEntry copyWith(Changes changes) const;

    friend bool operator==(const AafEntry&, const AafEntry&) = default;
};

// One entry of the arrangement handed on at Next.
struct MultiAafSpecEntry {
    AafMetadata metadata;
    QString name;
    QString path;
    Samples startSample = 0; // at the entry's own sample rate

    friend bool operator==(const MultiAafSpecEntry&, const MultiAafSpecEntry&) = default;
};

// What the arrangement hands to the multi-AAF analysis.
struct MultiAafArrangeSpec {
    QList<MultiAafSpecEntry> entries;
    MultiAafImportMode importMode = MultiAafImportMode::preserved;
    double targetFps = 25.0;
    int sampleRate = 48000;
};

// The arrangement of several AAFs on one timeline: an immutable value.
struct MultiAafArrangeState {
    QList<AafEntry> entries;
    std::optional<double> normalizationTargetFps = std::nullopt;
    MultiAafImportMode importMode = MultiAafImportMode::preserved;
    std::optional<QString> sessionStartTimecode = std::nullopt;
    bool snapToMinute = false;

    // An absent field keeps its value. The two optional fields take an inner none to clear
    // them.
    struct Changes {
        std::optional<QList<AafEntry>> entries = std::nullopt;
        std::optional<MultiAafImportMode> importMode = std::nullopt;
        std::optional<bool> snapToMinute = std::nullopt;
        std::optional<std::optional<double>> normalizationTargetFps = std::nullopt;
        std::optional<std::optional<QString>> sessionStartTimecode = std::nullopt;
    };
    MultiAafArrangeState copyWith(Changes changes) const;

    // The entries' frame rates, each once, in list order.
    std::vector<double> distinctFps() const;
    bool hasMixedFps() const { return distinctFps().size() > 1; }
    // The most frequent frame rate (the first met on a tie); none without entries.
    std::optional<double> suggestedNormalizationFps() const;
    bool fpsResolved() const { return !hasMixedFps() || normalizationTargetFps.has_value(); }
    bool canProceed() const { return !entries.isEmpty() && fpsResolved(); }
    double mergeTargetFps() const;

    // The entries' sample rates, each once, in list order.
    std::vector<int> distinctSampleRates() const;
    bool hasMixedSampleRate() const { return distinctSampleRates().size() > 1; }
    // The most frequent sample rate (the first met on a tie); 48000 without entries.
    int mergeTargetSampleRate() const;

    // Every entry's id to the 1-based list number of the first entry whose time range it
    // overlaps, or none. A stacked entry is never counted against the entries it is
    // stacked on.
    QMap<QString, std::optional<int>> overlapsByEntryId() const;

    // The arrangement handed on at Next; none while the arrangement cannot proceed.
    std::optional<MultiAafArrangeSpec> arrangementForImport() const;

    friend bool operator==(const MultiAafArrangeState&, const MultiAafArrangeState&) = default;
};

} // namespace mirelo
