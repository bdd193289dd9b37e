#pragma once

#include <QString>
#include <QStringView>

#include <optional>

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

// The text without trailing white space.
QString trimmedRight(QStringView text);

} // namespace mirelo
