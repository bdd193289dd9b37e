#include "core/operations/stereo_side.h"

#include <array>
#include <utility>

namespace mirelo {

QString trimmedRight(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.first(end).toString();
}

std::optional<NameSide> stereoSideOfName(QStringView name) {
    // Tested in this order: longer, more specific suffixes first.
    static constexpr std::array<std::pair<const char*, const char*>, 11> suffixPairs{{
        {"_left", "_right"},
        {".left", ".right"},
        {"-left", "-right"},
        {" left", " right"},
        {"(l)", "(r)"},
        {"_lt", "_rt"},
        {".lt", ".rt"},
        {"_l", "_r"},
        {".l", ".r"},
        {"-l", "-r"},
        {" l", " r"},
    }};
    const QString text = trimmedRight(name.toString().toLower());
    for (const auto& [left, right] : suffixPairs) {
        const QLatin1String leftSuffix(left);
        const QLatin1String rightSuffix(right);
        if (text.endsWith(leftSuffix)) {
            return NameSide{trimmedRight(QStringView(text).chopped(leftSuffix.size())), leftSuffix,
                            QStringLiteral("left")};
        }
        if (text.endsWith(rightSuffix)) {
            return NameSide{trimmedRight(QStringView(text).chopped(rightSuffix.size())), leftSuffix,
                            QStringLiteral("right")};
        }
    }
    return std::nullopt;
}

} // namespace mirelo
