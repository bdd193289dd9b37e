#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

// The side a track name gives itself, such as "Amb L" or "Boom_Left".
struct NameSide {
    QString base;   // lower-case name without the suffix, trailing blanks removed
    QString family; // the left suffix of the matching pair, for both sides
    QString side;   // "left" or "right"

    // Two names form a pair when their keys are equal and their sides differ.
    QString pairKey() const { return base + QLatin1Char('|') + family; }
    bool isLeft() const { return side == QLatin1String("left"); }
    bool isRight() const { return side == QLatin1String("right"); }
};

std::optional<NameSide> stereoSideOfName(QStringView name);

enum class ShortSide { left, right };

// The side of a name that ends in "_L", "_R", ".L" or ".R" (any case): the short endings
// that mark the two mono halves of a stereo recording, whose base is the name without its
// last two characters. None for any other name.
std::optional<ShortSide> shortSideSuffix(QStringView name);
// The same for UTF-8 text: the endings are ASCII, so the last two bytes decide.
std::optional<ShortSide> shortSideSuffix(std::string_view name);

// A short side mark in a clip name: the endings above, also when an extractor's counter "-NN"
// follows the mark ("Take.L-01", "Take.R-01"). `base` is the name without the mark and with
// the counter, so that the two halves of one source share it.
struct SideMark {
    ShortSide side = ShortSide::left;
    std::string base;

    bool operator==(const SideMark&) const = default;
};
std::optional<SideMark> sideMarkOf(std::string_view name);

// The text without trailing white space.
QString trimmedRight(QStringView text);

} // namespace mirelo
