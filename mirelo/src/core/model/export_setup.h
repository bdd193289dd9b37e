#pragma once

#include "core/support/enum_names.h"
#include "core/support/json_fields.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirelo {

// A Pro Tools output or bus, by its name as Pro Tools gives it ("Active. ..." included).
struct RouteOutput {
    QString name;
    std::optional<QString> type; // "out" or "bus"

    // The name without its "Active. "/"Inactive. " marker and one leading space.
    QString displayName() const;

    friend bool operator==(const RouteOutput&, const RouteOutput&) = default;
};

size_t qHash(const RouteOutput& route, size_t seed = 0);

inline constexpr std::uint32_t defaultExportCategoryArgb = 0xFFFF4402;

// A named entry of the export set-up that points at one route.
struct ExportCategory {
    QString id;
    QString name;
    std::optional<RouteOutput> routeOutput;
    std::uint32_t colorArgb = defaultExportCategoryArgb;
    bool selected = false;

    // A new category: a new id, the default colour, no route, not selected.
    static ExportCategory create(QString name);

    // The fields the editor may change; the id, colour and selection are kept.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        // Present with none: clears the route.
        std::optional<std::optional<RouteOutput>> routeOutput = std::nullopt;
    };
    ExportCategory copyWith(const Changes& changes) const;

    friend bool operator==(const ExportCategory&, const ExportCategory&) = default;
};

// What "+ Add category" appends to the editor's list.
std::vector<ExportCategory> withCustomCategoryAdded(std::vector<ExportCategory> categories);

enum class StemChannel { mono, stereo };
enum class PtTrackType { routingFolder, aux, audio };
enum class ExportFileType { wav };
enum class BounceMethod { autoBounce };
enum class Mp3Quality { high };

template <> struct EnumNames<StemChannel> {
    static constexpr std::string_view typeName = "StemChannel";
    static constexpr std::array<std::pair<StemChannel, std::string_view>, 2> entries{
        {{StemChannel::mono, "mono"}, {StemChannel::stereo, "stereo"}}};
};
template <> struct EnumNames<PtTrackType> {
    static constexpr std::string_view typeName = "PtTrackType";
    static constexpr std::array<std::pair<PtTrackType, std::string_view>, 3> entries{
        {{PtTrackType::routingFolder, "routingFolder"},
         {PtTrackType::aux, "aux"},
         {PtTrackType::audio, "audio"}}};
};
template <> struct EnumNames<ExportFileType> {
    static constexpr std::string_view typeName = "ExportFileType";
    static constexpr std::array<std::pair<ExportFileType, std::string_view>, 1> entries{
        {{ExportFileType::wav, "wav"}}};
};
// `auto` is a keyword here; the stored name stays "auto".
template <> struct EnumNames<BounceMethod> {
    static constexpr std::string_view typeName = "BounceMethod";
    static constexpr std::array<std::pair<BounceMethod, std::string_view>, 1> entries{
        {{BounceMethod::autoBounce, "auto"}}};
};
template <> struct EnumNames<Mp3Quality> {
    static constexpr std::string_view typeName = "Mp3Quality";
    static constexpr std::array<std::pair<Mp3Quality, std::string_view>, 1> entries{
        {{Mp3Quality::high, "high"}}};
};

struct ExportTrack {
    QString id;
    QString name;
    PtTrackType type = PtTrackType::audio;
    QString parent;
    QString input;
    QString output;
    std::uint32_t colorArgb = 0xFF000000;
    bool selected = false;
    bool isExportable = true;

    friend bool operator==(const ExportTrack&, const ExportTrack&) = default;
};

// A named selection of tracks and export categories for an export.
struct PrintDefinition {
    QString id;
    QString name;
    std::vector<ExportTrack> tracks;
    bool individualTracks = false;
    StemChannel channel = StemChannel::stereo;
    bool soloMode = true;
    std::vector<ExportCategory> categories;
    std::optional<RouteOutput> routeOutput;
    std::optional<Json> selectionTimeline; // an object, kept as read
    bool favorite = false;
    bool fromShortcut = false;
    bool selected = false;

    struct Changes {
        std::optional<std::vector<ExportTrack>> tracks = std::nullopt;
        std::optional<bool> favorite = std::nullopt;
        std::optional<bool> selected = std::nullopt;
    };
    PrintDefinition copyWith(const Changes& changes) const;
    std::vector<ExportTrack> selectedTracks() const;

    friend bool operator==(const PrintDefinition&, const PrintDefinition&) = default;
};

struct AudioFormatSettings {
    ExportFileType fileType = ExportFileType::wav;
    int bitDepth = 24;
    int sampleRate = 48000;
    Mp3Quality mp3Quality = Mp3Quality::high;

    friend bool operator==(const AudioFormatSettings&, const AudioFormatSettings&) = default;
};

struct ExportLocation {
    bool useSessionFolder = true;
    QString customDirectory;

    friend bool operator==(const ExportLocation&, const ExportLocation&) = default;
};

// Options of a bounce. Nothing bounces from a print yet, so they always hold these values.
struct BounceOptions {
    std::vector<AudioFormatSettings> audioFormats{AudioFormatSettings{}};
    int handleFrames = 0;
    QString fileNamePrefix;
    bool offline = false;
    BounceMethod method = BounceMethod::autoBounce;
    std::optional<QString> destination;
    bool addToSession = true;
    ExportLocation location;
    bool isBouncing = false;
    int progress = 0;

    friend bool operator==(const BounceOptions&, const BounceOptions&) = default;
};

struct ExportSetupState {
    std::vector<PrintDefinition> prints;
    std::vector<ExportTrack> tracks; // the session's export tracks; none are read yet
    std::vector<ExportCategory> categories;
    std::vector<RouteOutput> routeOutputs;
    BounceOptions bounce;

    struct Changes {
        std::optional<std::vector<PrintDefinition>> prints = std::nullopt;
        std::optional<std::vector<ExportCategory>> categories = std::nullopt;
        std::optional<std::vector<RouteOutput>> routeOutputs = std::nullopt;
    };
    // Replaces the given lists; every other field returns to its initial value.
    ExportSetupState copyWith(const Changes& changes) const;
    // The prints that are not favourites.
    std::vector<PrintDefinition> customPrints() const;

    friend bool operator==(const ExportSetupState&, const ExportSetupState&) = default;
};

// JSON forms. Readers note a value of another type; strict callers treat that as an
// unreadable file. Absent keys take their fallbacks, old key names included.
Json routeOutputJson(const RouteOutput& route);
Json exportCategoryJson(const ExportCategory& category);
Json exportCategoriesJson(const std::vector<ExportCategory>& categories);
std::optional<ExportCategory> exportCategoryFromJson(const Json& object, JsonNotes& notes);
// An array of category objects; none when it is not one or an element is not an object.
std::optional<std::vector<ExportCategory>> exportCategoriesFromJson(const Json& array,
                                                                    JsonNotes& notes);
std::optional<PrintDefinition> printDefinitionFromJson(const Json& object, JsonNotes& notes);
std::optional<ExportTrack> exportTrackFromJson(const Json& object, JsonNotes& notes);

} // namespace mirelo
