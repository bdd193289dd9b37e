#pragma once

#include "core/model/categories.h"
#include "core/model/color.h"
#include "core/support/enum_names.h"
#include "core/support/ordered_map.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace mirelo {

// Settings files keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

// What a reader had to give up while reading a settings file. A wrong type drops a value
// the file held; a replaced value (an unknown name read as its fallback) keeps the file
// readable but no longer says what it said. Either way the file did not load cleanly.
class JsonNotes {
public:
    void wrongType(const QString& where) { wrongTypes_.append(where); }
    void replaced(const QString& what) { replaced_.append(what); }

    bool clean() const { return wrongTypes_.isEmpty() && replaced_.isEmpty(); }
    bool hasWrongType() const { return !wrongTypes_.isEmpty(); }
    // A short text for the log.
    QString summary() const;

private:
    QStringList wrongTypes_;
    QStringList replaced_;
};

// Parses a settings file's text; none when it is not JSON.
std::optional<Json> parseJson(const QByteArray& bytes);
// How deep outside JSON text may nest: no file or answer of ours comes near it, and far deeper
// text would exhaust the stack of the parser and of every walk over the value.
inline constexpr std::size_t maxJsonDepth = 256;
// Compact text, as every settings file is written.
QByteArray compactJson(const Json& json);

std::string toJsonText(const QString& text);
QString fromJsonText(const std::string& text);

// Value readers: none when the value has another type (or does not fit).
std::optional<bool> readBool(const Json& value);
std::optional<QString> readString(const Json& value);
std::optional<qint64> readInteger(const Json& value);
// An ARGB value: an integer of 32 bits.
std::optional<Color> readArgb(const Json& value);
// An ARGB value from any number, kept as its integer part.
std::optional<Color> readArgbNumber(const Json& value);
// [row, column].
std::optional<ProToolsColor> readProToolsColor(const Json& value);
std::optional<QStringList> readStringList(const Json& value);

Json proToolsColorJson(ProToolsColor color);
Json stringListJson(const QStringList& list);

// A category by its stored name; a name of no category reads as others, noted.
Category readCategoryName(const std::string& name, JsonNotes& notes);

// An enumeration value by its stored name. An unknown name gives the fallback, noted;
// another type gives none.
template <class E>
std::optional<E> readEnum(const Json& value, E fallback, JsonNotes& notes, const char* key) {
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (auto found = enumByName<E>(text))
        return found;
    notes.replaced(QStringLiteral("%1 \"%2\"").arg(QLatin1String(key), fromJsonText(text)));
    return fallback;
}

// readEnum as a reader for readField.
template <class E> auto enumReader(E fallback, JsonNotes& notes, const char* key) {
    return [fallback, &notes, key](const Json& value) {
        return readEnum<E>(value, fallback, notes, key);
    };
}

template <class E> Json enumJson(E value) {
    return std::string(enumNameView(value));
}

// An object of text keys whose values all read with `readValue`; none when the value is
// not an object or any value has another type.
template <class V, class ReadValue>
std::optional<OrderedMap<QString, V>> readTextMap(const Json& value, ReadValue readValue) {
    if (!value.is_object())
        return std::nullopt;
    OrderedMap<QString, V> map;
    for (const auto& [key, item] : value.items()) {
        auto read = readValue(item);
        if (!read)
            return std::nullopt;
        map.set(fromJsonText(key), std::move(*read));
    }
    return map;
}

// An object keyed by category names (unknown names read as others, noted).
template <class V, class ReadValue>
std::optional<OrderedMap<Category, V>> readCategoryMap(const Json& value, ReadValue readValue,
                                                       JsonNotes& notes) {
    if (!value.is_object())
        return std::nullopt;
    OrderedMap<Category, V> map;
    for (const auto& [key, item] : value.items()) {
        auto read = readValue(item);
        if (!read)
            return std::nullopt;
        map.set(readCategoryName(key, notes), std::move(*read));
    }
    return map;
}

template <class K, class V, class WriteKey, class WriteValue>
Json mapJson(const OrderedMap<K, V>& map, WriteKey writeKey, WriteValue writeValue) {
    Json object = Json::object();
    for (const auto& [key, value] : map)
        object[writeKey(key)] = writeValue(value);
    return object;
}

// Reads one key of an object on its own: absent or null gives the fallback, and so does a
// value of another type, which is noted so that the caller can keep the file aside.
template <class T, class Read>
T readField(const Json& object, const char* key, T fallback, Read read, JsonNotes& notes) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    std::optional<T> value = read(*it);
    if (!value) {
        notes.wrongType(QLatin1String(key));
        return fallback;
    }
    return std::move(*value);
}

// A key whose absent or null value means none; a value of another type also gives none,
// noted.
template <class T, class Read>
std::optional<T> readOptionalField(const Json& object, const char* key, Read read,
                                   JsonNotes& notes) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    std::optional<T> value = read(*it);
    if (!value)
        notes.wrongType(QLatin1String(key));
    return value;
}

} // namespace mirelo
