#pragma once

#include "core/support/enum_names.h"
#include "core/support/json_fields.h"
#include "core/support/ordered_map.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mirelo {

// Stored by name; the names are spelt as sessionData.json holds them (forseToTargetSession
// included).
enum class MainPlaylistOption { replaceExisting, overlayNewOnExisting, doNotImport };
enum class MarkerImportOption { all };
enum class AudioMediaOption {
    linkToSource,
    copyFromSource,
    consolidateFromSource,
    forseToTargetSession
};
enum class VideoMediaOption { linkToSource, copyFromSource, importAsOfflineSatellite };
enum class TimecodeMappingOption { maintainAbsolute, maintainRelative, mapStartTimecode };
enum class TrackOffsetOption { barsAndBeats, secsAndMins, samples };

template <> struct EnumNames<MainPlaylistOption> {
    static constexpr std::string_view typeName = "MainPlaylistOption";
    static constexpr std::array<std::pair<MainPlaylistOption, std::string_view>, 3> entries{
        {{MainPlaylistOption::replaceExisting, "replaceExisting"},
         {MainPlaylistOption::overlayNewOnExisting, "overlayNewOnExisting"},
         {MainPlaylistOption::doNotImport, "doNotImport"}}};
};
template <> struct EnumNames<MarkerImportOption> {
    static constexpr std::string_view typeName = "MarkerImportOption";
    static constexpr std::array<std::pair<MarkerImportOption, std::string_view>, 1> entries{
        {{MarkerImportOption::all, "all"}}};
};
template <> struct EnumNames<AudioMediaOption> {
    static constexpr std::string_view typeName = "AudioMediaOption";
    static constexpr std::array<std::pair<AudioMediaOption, std::string_view>, 4> entries{
        {{AudioMediaOption::linkToSource, "linkToSource"},
         {AudioMediaOption::copyFromSource, "copyFromSource"},
         {AudioMediaOption::consolidateFromSource, "consolidateFromSource"},
         {AudioMediaOption::forseToTargetSession, "forseToTargetSession"}}};
};
template <> struct EnumNames<VideoMediaOption> {
    static constexpr std::string_view typeName = "VideoMediaOption";
    static constexpr std::array<std::pair<VideoMediaOption, std::string_view>, 3> entries{
        {{VideoMediaOption::linkToSource, "linkToSource"},
         {VideoMediaOption::copyFromSource, "copyFromSource"},
         {VideoMediaOption::importAsOfflineSatellite, "importAsOfflineSatellite"}}};
};
template <> struct EnumNames<TimecodeMappingOption> {
    static constexpr std::string_view typeName = "TimecodeMappingOption";
    static constexpr std::array<std::pair<TimecodeMappingOption, std::string_view>, 3> entries{
        {{TimecodeMappingOption::maintainAbsolute, "maintainAbsolute"},
         {TimecodeMappingOption::maintainRelative, "maintainRelative"},
         {TimecodeMappingOption::mapStartTimecode, "mapStartTimecode"}}};
};
template <> struct EnumNames<TrackOffsetOption> {
    static constexpr std::string_view typeName = "TrackOffsetOption";
    static constexpr std::array<std::pair<TrackOffsetOption, std::string_view>, 3> entries{
        {{TrackOffsetOption::barsAndBeats, "barsAndBeats"},
         {TrackOffsetOption::secsAndMins, "secsAndMins"},
         {TrackOffsetOption::samples, "samples"}}};
};

// Track name in the project (a left/right pair under its name without the side) -> the
// template track it is routed to, "" for a new track.
using TrackRoutings = OrderedMap<QString, QString>;

// The options an absent field of copyWith keeps. Because absent and none are one, no field
// can be set to none this way.
struct SessionDataChanges {
    std::optional<TrackRoutings> trackRoutings = std::nullopt;
    std::optional<bool> importRenderedAudioEffects = std::nullopt;
    std::optional<bool> importClipGain = std::nullopt;
    std::optional<bool> importVolumeAutomation = std::nullopt;
    std::optional<bool> onlyIncludeClipsOnTimeline = std::nullopt;
    std::optional<MainPlaylistOption> mainPlaylistOption = std::nullopt;
    std::optional<AudioMediaOption> audioMediaOption = std::nullopt;
    std::optional<std::int64_t> handleSize = std::nullopt;
    std::optional<VideoMediaOption> videoMediaOption = std::nullopt;
    std::optional<TimecodeMappingOption> timecodeMapping = std::nullopt;
    std::optional<QString> timecodeMapTarget = std::nullopt;
    std::optional<bool> adjustSessionStartToMatchSource = std::nullopt;
};

// How an AAF is brought into the open Pro Tools session, and how the project's tracks are
// routed onto a template's tracks. A plain value: a change is a modified copy. The member
// initialisers are the built-in defaults.
struct SessionData {
    TrackRoutings trackRoutings;
    bool importRenderedAudioEffects = false;
    bool importClipGain = false;
    bool importVolumeAutomation = false;
    bool onlyIncludeClipsOnTimeline = false;
    MarkerImportOption markersToImport = MarkerImportOption::all;
    MainPlaylistOption mainPlaylistOption = MainPlaylistOption::replaceExisting;
    AudioMediaOption audioMediaOption = AudioMediaOption::copyFromSource;
    std::int64_t handleSize = 1000;
    VideoMediaOption videoMediaOption = VideoMediaOption::linkToSource;
    TimecodeMappingOption timecodeMapping = TimecodeMappingOption::maintainAbsolute;
    QString timecodeMapTarget = QStringLiteral("01:00:00:00");
    bool adjustSessionStartToMatchSource = false;
    TrackOffsetOption trackOffsetOption = TrackOffsetOption::secsAndMins;
    std::int64_t offsetSamples = 0;
    bool applySRC = false;
    std::optional<std::int64_t> srcDestinationSampleRate;

    // markersToImport, trackOffsetOption, offsetSamples, applySRC and srcDestinationSampleRate
    // are always copied.
    SessionData copyWith(const SessionDataChanges& changes) const;

    friend bool operator==(const SessionData&, const SessionData&) = default;
};

// sessionData.json: the 16 keys in order; the routings are never written.
Json sessionDataFileJson(const SessionData& data);
// Reads each key on its own: absent or null takes the key's fallback ("00:00:00:00" for the
// map target), and so does a value of the wrong type or an unknown name (noted), so one bad
// value never costs the rest of the file. The routings of the result are empty.
SessionData sessionDataFromFileJson(const Json& object, JsonNotes& notes);

} // namespace mirelo
