/*
 * Reads a left or right mark off the end of a name, in two separate ways. stereoSideOfName knows
 * many suffix families and yields a key for matching track names. The short form accepts only an
 * underscore or dot with one letter, and sideMarkOf builds on it to look past a clip counter.
 * Names without a mark give an empty optional.
 */
#include "core/operations/stereo_side.h"

#include <array>
#include <utility>

namespace mirelo {

namespace {

std::optional<ShortSide> shortSideOf(char16_t mark, char16_t letter) {
    if (mark != u'_' && mark != u'.')
        return std::nullopt;
    if (letter == u'l' || letter == u'L')
        return ShortSide::left;
    if (letter == u'r' || letter == u'R')
        return ShortSide::right;
    return std::nullopt;
}

} // namespace

std::optional<ShortSide> shortSideSuffix(QStringView name) {
    if (name.size() < 2)
        return std::nullopt;
    return shortSideOf(name.at(name.size() - 2).unicode(), name.back().unicode());
}

std::optional<ShortSide> shortSideSuffix(std::string_view name) {
    if (name.size() < 2)
        return std::nullopt;
    return shortSideOf(static_cast<unsigned char>(name[name.size() - 2]),
                       static_cast<unsigned char>(name.back()));
}

std::optional<SideMark> sideMarkOf(std::string_view name) {
    // A counter is a hyphen and one to three digits, as extractors number the clips of a file.
    std::size_t digits = 0;
    // The count may reach 4, so that a longer run of digits fails the counter test below instead
    // of passing as its last three.
    while (digits < name.size() && digits <= 3 && name[name.size() - 1 - digits] >= '0' &&
           name[name.size() - 1 - digits] <= '9')
        ++digits;
    const bool counter =
        digits >= 1 && digits <= 3 && digits < name.size() && name[name.size() - 1 - digits] == '-';
    const std::size_t end = counter ? name.size() - digits - 1 : name.size();
    const auto side = shortSideSuffix(name.substr(0, end));
    if (!side)
        return std::nullopt;
    // A side was found, so end is at least 2. "Take.L-01" has end 6 and gives "Take" + "-01" =
    // "Take-01", the same base as "Take.R-01".
    std::string base(name.substr(0, end - 2));
    base += name.substr(end);
    return SideMark{*side, std::move(base)};
}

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
    // Blanks go first, or "Amb L " would match no suffix; lower case lets one table serve any
    // spelling.
    const QString text = trimmedRight(name.toString().toLower());
    for (const auto& [left, right] : suffixPairs) {
        const QLatin1String leftSuffix(left);
        const QLatin1String rightSuffix(right);
        if (text.endsWith(leftSuffix)) {
            return NameSide{trimmedRight(QStringView(text).chopped(leftSuffix.size())), leftSuffix,
                            QStringLiteral("left")};
        }
        if (text.endsWith(rightSuffix)) {
            // The left suffix is stored for the right side too, so "Amb L" and "Amb R" share the
            // key "amb| l". "Amb_L" has another family and does not pair with "Amb R".
            return NameSide{trimmedRight(QStringView(text).chopped(rightSuffix.size())), leftSuffix,
                            QStringLiteral("right")};
        }
    }
    return std::nullopt;
}

} // namespace mirelo
