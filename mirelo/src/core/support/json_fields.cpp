/*
 * Turns settings text into JSON and back, and checks single values on the way in. parseJson yields
 * a whole document; the read functions then each take one value and give none for a type or range
 * they do not accept, which lets readField in the header note the key and use its fallback.
 * Integers and colours narrow step by step from readInteger.
 */
#include "core/support/json_fields.h"

#include "common/json_depth.hpp"

#include <cmath>
#include <limits>

namespace mirelo {

QString JsonNotes::summary() const {
    QStringList parts;
    if (!wrongTypes_.isEmpty())
        parts.append(
            QStringLiteral("wrong type in %1").arg(wrongTypes_.join(QStringLiteral(", "))));
    if (!replaced_.isEmpty())
        parts.append(QStringLiteral("unknown %1").arg(replaced_.join(QStringLiteral(", "))));
    return parts.join(QStringLiteral("; "));
}

std::optional<Json> parseJson(const QByteArray& bytes) {
    // Measured on the raw bytes, so too deep a text is refused before any nested value is built.
    if (common::json_nests_deeper_than(std::string_view(bytes.constData(),
                                                        static_cast<std::size_t>(bytes.size())),
                                       maxJsonDepth))
        return std::nullopt;
    // With exceptions off, a syntax error or empty input gives a discarded value. The text "null"
    // is valid and comes back as a JSON null.
    Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

QByteArray compactJson(const Json& json) {
    // The replace handler writes U+FFFD for bytes that are not UTF-8; the default handler would
    // throw.
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toJsonText(const QString& text) {
    return text.toStdString();
}

QString fromJsonText(const std::string& text) {
    return QString::fromStdString(text);
}

std::optional<bool> readBool(const Json& value) {
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

std::optional<QString> readString(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return fromJsonText(value.get_ref<const std::string&>());
}

std::optional<qint64> readInteger(const Json& value) {
    // Tested first because is_number_integer is also true for unsigned values: 9223372036854775808
    // would otherwise wrap to a negative number instead of giving none.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

namespace {
std::optional<Color> argbInRange(qint64 number) {
    // Without this check the cast would keep the low 32 bits, and 4294967296 would read as colour
    // 0.
    if (number < 0 || number > static_cast<qint64>(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return Color{static_cast<std::uint32_t>(number)};
}

std::optional<int> readInt(const Json& value) {
    const auto number = readInteger(value);
    if (!number || *number < std::numeric_limits<int>::min() ||
        *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}
} // namespace

std::optional<Color> readArgb(const Json& value) {
    const auto number = readInteger(value);
    if (!number)
        return std::nullopt;
    return argbInRange(*number);
}

std::optional<Color> readArgbNumber(const Json& value) {
    if (value.is_number_float()) {
        // Cut before the range test, so 4294967295.9 and -0.5 still fit (the latter as 0), while
        // -1.5 becomes -1 and gives none. The negated condition refuses NaN too.
        const double number = std::trunc(value.get<double>());
        if (!(number >= 0.0 && number <= double(std::numeric_limits<std::uint32_t>::max())))
            return std::nullopt;
        return Color{static_cast<std::uint32_t>(number)};
    }
    return readArgb(value);
}

std::optional<ProToolsColor> readProToolsColor(const Json& value) {
    // The size is checked before indexing, as a const array is not bounds-checked.
    if (!value.is_array() || value.size() != 2)
        return std::nullopt;
    const auto row = readInt(value[0]);
    const auto column = readInt(value[1]);
    if (!row || !column)
        return std::nullopt;
    return ProToolsColor{*row, *column};
}

std::optional<QStringList> readStringList(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    QStringList list;
    // One item that is not a string rejects the whole list; an empty array gives an empty list.
    for (const auto& item : value) {
        auto text = readString(item);
        if (!text)
            return std::nullopt;
        list.append(std::move(*text));
    }
    return list;
}

Json proToolsColorJson(ProToolsColor color) {
    return Json::array({color.row, color.column});
}

Json stringListJson(const QStringList& list) {
    Json array = Json::array();
    for (const auto& text : list)
        array.push_back(toJsonText(text));
    return array;
}

Category readCategoryName(const std::string& name, JsonNotes& notes) {
    const QString text = fromJsonText(name);
    if (auto category = categoryByName(text))
        return *category;
    // The unknown name survives only in the notes. In readCategoryMap two unknown keys both become
    // others, and the later value replaces the earlier.
    notes.replaced(QStringLiteral("category \"%1\"").arg(text));
    return Category::others;
}

} // namespace mirelo
