// Values of the standard method codec: null, booleans, integers, doubles, UTF-8 text, lists and
// maps. A map keeps its pairs in the order they were added or decoded, and its keys may be
// values of any kind, as the codec allows; `find` looks a text key up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace channel {

class Value;
struct MapEntry;
using List = std::vector<Value>;
using Map = std::vector<MapEntry>;

class Value {
public:
    enum class Kind : std::uint8_t { null, boolean, integer, real, text, list, map };

    // Defined below, where MapEntry is complete: constructing the variant may destroy a map.
    Value();
    Value(std::nullptr_t);
    Value(bool b);
    Value(int i);
    Value(std::int64_t i);
    Value(double d);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(List l);
    Value(Map m);

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInt() const { return kind() == Kind::integer; }
    bool isDouble() const { return kind() == Kind::real; }
    bool isText() const { return kind() == Kind::text; }
    bool isList() const { return kind() == Kind::list; }
    bool isMap() const { return kind() == Kind::map; }

    // Accessors for a value of the matching kind; calling the wrong one is a programming error
    // (std::bad_variant_access).
    bool asBool() const { return std::get<bool>(v_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
    double asDouble() const { return std::get<double>(v_); }
    const std::string& asText() const { return std::get<std::string>(v_); }
    const List& asList() const { return std::get<List>(v_); }
    List& asList() { return std::get<List>(v_); }
    const Map& asMap() const { return std::get<Map>(v_); }
    Map& asMap() { return std::get<Map>(v_); }

    // The value under a text key of a map, or nothing (also when this is not a map).
    const Value* find(std::string_view key) const;

    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> v_;
};

struct MapEntry {
    Value key;
    Value value;

    bool operator==(const MapEntry&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int i) : v_(std::int64_t{i}) {}
inline Value::Value(std::int64_t i) : v_(i) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(List l) : v_(std::move(l)) {}
inline Value::Value(Map m) : v_(std::move(m)) {}

} // namespace channel
