/*
 * Picks the colour in which a timeline track or clip is painted. Both functions decide in the same
 * order: a video track wins first, then a colour style that has one fixed colour, and only after
 * that are the category settings asked, so the category and the tags matter under the palette
 * style alone.
 */
#include "ui/common/track_colors.h"

namespace mirelo {
namespace {

// The colour every audio track and clip gets outside the palette style; none inside it.
std::optional<Color> styleColor(ColorStyle style) {
    switch (style) {
    case ColorStyle::defaultColoryStyle:
        return defaultStyleTrackColor;
    case ColorStyle::none:
        return noStyleTrackColor;
    case ColorStyle::colorPalette:
        return std::nullopt;
    }
    // Reached for a value the switch does not name, which is then coloured like the palette.
    return std::nullopt;
}

} // namespace

Color trackColor(MediaType mediaType, Category category,
                 const std::vector<std::optional<QString>>& clipTags,
                 const ImportSettings& settings) {
    if (mediaType == MediaType::video)
        return videoTrackColor;
    if (const auto fixed = styleColor(settings.colorStyle))
        return *fixed;
    return settings.categorySettings.colorOfTrackClips(category, clipTags);
}

Color clipColor(MediaType trackMediaType, Category trackCategory,
                const std::optional<QString>& clipTag, const ImportSettings& settings) {
    if (trackMediaType == MediaType::video)
        return videoTrackColor;
    if (const auto fixed = styleColor(settings.colorStyle))
        return *fixed;
    return settings.categorySettings.colorOfClipTag(trackCategory, clipTag);
}

} // namespace mirelo
