#pragma once

#include "core/model/categories_settings.h"
#include "core/support/enum_names.h"

#include <QString>

#include <optional>
#include <set>

namespace mirelo {

// Stored by name; the names are spelt as the settings files hold them.
enum class RenameOption { autoRename, keepFilename };
enum class TrackRenameOption { keepOriginalname, renameAll };
enum class TrackHeight { micro, mini, small, medium, large, jumbo, extreme, fitToWindow };
enum class ColorStyle { defaultColoryStyle, colorPalette, none };
enum class NamingStyle { titleCasing, uppercase, capitalize, lowercase };

template <> struct EnumNames<RenameOption> {
    static constexpr std::string_view typeName = "RenameOption";
    static constexpr std::array<std::pair<RenameOption, std::string_view>, 2> entries{
        {{RenameOption::autoRename, "autoRename"}, {RenameOption::keepFilename, "keepFilename"}}};
};
template <> struct EnumNames<TrackRenameOption> {
    static constexpr std::string_view typeName = "TrackRenameOption";
    static constexpr std::array<std::pair<TrackRenameOption, std::string_view>, 2> entries{
        {{TrackRenameOption::keepOriginalname, "keepOriginalname"},
         {TrackRenameOption::renameAll, "renameAll"}}};
};
template <> struct EnumNames<TrackHeight> {
    static constexpr std::string_view typeName = "TrackHeight";
    static constexpr std::array<std::pair<TrackHeight, std::string_view>, 8> entries{
        {{TrackHeight::micro, "micro"},
         {TrackHeight::mini, "mini"},
         {TrackHeight::small, "small"},
         {TrackHeight::medium, "medium"},
         {TrackHeight::large, "large"},
         {TrackHeight::jumbo, "jumbo"},
         {TrackHeight::extreme, "extreme"},
         {TrackHeight::fitToWindow, "fitToWindow"}}};
};
template <> struct EnumNames<ColorStyle> {
    static constexpr std::string_view typeName = "ColorStyle";
    static constexpr std::array<std::pair<ColorStyle, std::string_view>, 3> entries{
        {{ColorStyle::defaultColoryStyle, "defaultColoryStyle"},
         {ColorStyle::colorPalette, "colorPalette"},
         {ColorStyle::none, "none"}}};
};
template <> struct EnumNames<NamingStyle> {
    static constexpr std::string_view typeName = "NamingStyle";
    static constexpr std::array<std::pair<NamingStyle, std::string_view>, 4> entries{
        {{NamingStyle::titleCasing, "titleCasing"},
         {NamingStyle::uppercase, "uppercase"},
         {NamingStyle::capitalize, "capitalize"},
         {NamingStyle::lowercase, "lowercase"}}};
};

// A track name in the style's letter case. Title casing splits at single spaces, so runs
// of spaces are kept.
QString applyNamingStyle(NamingStyle style, const QString& name);

// The fields a settings page may change; an absent one keeps the current value.
// skipSilence, renameOption and trackHeight change only through the settings file.
struct ImportSettingsChanges {
    std::optional<CategorySettings> categorySettings = std::nullopt;
    std::optional<bool> chainToNextMinute = std::nullopt;
    std::optional<ColorStyle> colorStyle = std::nullopt;
    std::optional<bool> createBackup = std::nullopt;
    std::optional<bool> highlightIncompleteMetadata = std::nullopt;
    std::optional<NamingStyle> namingStyle = std::nullopt;
    std::optional<bool> showVideoTracks = std::nullopt;
    std::optional<TrackRenameOption> trackRenameOption = std::nullopt;
};

// The one settings object the whole application reads. A plain value: a change is a
// modified copy.
struct ImportSettings {
    CategorySettings categorySettings = CategorySettings::defaults();
    bool createBackup = false;
    bool skipSilence = false;
    RenameOption renameOption = RenameOption::autoRename;
    TrackHeight trackHeight = TrackHeight::medium;
    ColorStyle colorStyle = ColorStyle::colorPalette;
    NamingStyle namingStyle = NamingStyle::titleCasing;
    bool showVideoTracks = true;
    TrackRenameOption trackRenameOption = TrackRenameOption::renameAll;
    bool highlightIncompleteMetadata = true;
    bool chainToNextMinute = true;

    ImportSettings copyWith(const ImportSettingsChanges& changes) const;

    // Categories whose left and right mono tracks are combined into stereo tracks.
    std::set<Category> stereoCategories() const;
    bool anyMonoToStereo() const;

    friend bool operator==(const ImportSettings&, const ImportSettings&) = default;
};

} // namespace mirelo
