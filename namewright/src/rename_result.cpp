/*
 * Writes matches and rename results as JSON, reads them back, and hashes them. Reading reports
 * failure through a Result: a small field reader fetches each key, a helper stores the value or
 * keeps the error, and the chain stops at the first key that is missing or of the wrong type. One
 * bad match fails the whole result. The hashes combine the fields in a fixed order, and that of a
 * result draws on that of a match.
 */
#include "rename_result.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace namewright {

using nlohmann::json;

// Compares against the listed levels instead of casting, so a number outside them gives no value
// rather than an invalid enum.
std::optional<ProcessingLevel> processingLevelFrom(std::int64_t value) {
    for (ProcessingLevel level : allProcessingLevels) {
        if (static_cast<std::int64_t>(level) == value)
            return level;
    }
    return std::nullopt;
}

// The confidence ends within 0 to 1: 1.7 becomes 1, -0.2 becomes 0, and NaN becomes 1. NaN is
// tested first because clamp works by comparing, and no comparison orders a NaN.
ModelGuess::ModelGuess(std::string category_, std::string instrument_, double confidence_)
    : category(std::move(category_)), instrument(std::move(instrument_)),
      confidence(std::isnan(confidence_) ? 1.0 : std::clamp(confidence_, 0.0, 1.0)) {}

json toJson(const InstrumentMatch& match) {
    json out{{"category", match.category},
             {"keyword", match.keyword},
             {"matchedText", match.matchedText},
             {"range", match.range},
             {"confidence", match.confidence}};
    // A missing instrument leaves the key out instead of writing null; the reader accepts either.
    if (match.instrument)
        out["instrument"] = *match.instrument;
    return out;
}

json toJson(const RenameResult& result) {
    json matches = json::array();
    for (const InstrumentMatch& m : result.matches)
        matches.push_back(toJson(m));
    json out{{"input", result.input},
             {"level", static_cast<std::int32_t>(result.level)},
             {"categories", result.categories},
             {"instruments", result.instruments},
             {"keywords", result.keywords},
             {"confidence", result.confidence},
             {"categoryScores", result.categoryScores},
             {"matches", std::move(matches)},
             {"isUncertain", result.isUncertain}};
    if (result.cleanedName)
        out["cleanedName"] = *result.cleanedName;
    if (result.name)
        out["name"] = *result.name;
    return out;
}

namespace {

// Reads one object's keys, naming the key in every error.
class Fields {
public:
    explicit Fields(const json& object) : object_(object) {}

    template <class T> Result<T> required(const char* key) const {
        const auto it = object_.find(key);
        if (it == object_.end())
            return TarvoRenameError::decodingFailed(std::string("missing key '") + key + "'");
        return convert<T>(*it, key);
    }

    template <class T> Result<std::optional<T>> optional(const char* key) const {
        const auto it = object_.find(key);
        // A missing key and an explicit null both read as no value, but a wrong type is still an
        // error. In `required` a null goes on to the conversion, where a string or number rejects
        // it.
        if (it == object_.end() || it->is_null())
            return std::optional<T>{};
        auto value = convert<T>(*it, key);
        if (!value)
            return std::move(value).error();
        return std::optional<T>{std::move(value).value()};
    }

private:
    template <class T> static Result<T> convert(const json& value, const char* key) {
        // The library signals a type mismatch by throwing; that ends here, so callers see only a
        // Result. Number types convert into one another, so 1.0 is accepted for an integer.
        try {
            return value.get<T>();
        } catch (const json::exception&) {
            return TarvoRenameError::decodingFailed(std::string("key '") + key +
                                                    "' has the wrong type");
        }
    }

    const json& object_;
};

// Moves the value into `to`, or the failure into `error` and leaves `to` as it was. The returned
// flag lets calls be joined with &&, and `error` is set whenever such a chain is false.
template <class T> bool take(Result<T>&& from, T& to, std::optional<TarvoRenameError>& error) {
    if (!from) {
        error = std::move(from).error();
        return false;
    }
    to = std::move(from).value();
    return true;
}

} // namespace

Result<InstrumentMatch> instrumentMatchFromJson(const json& in) {
    if (!in.is_object())
        return TarvoRenameError::decodingFailed("a match must be an object");
    const Fields f(in);
    InstrumentMatch m;
    std::optional<TarvoRenameError> error;
    if (take(f.required<std::string>("category"), m.category, error) &&
        take(f.optional<std::string>("instrument"), m.instrument, error) &&
        take(f.required<std::string>("keyword"), m.keyword, error) &&
        take(f.required<std::string>("matchedText"), m.matchedText, error) &&
        take(f.required<std::vector<std::int64_t>>("range"), m.range, error) &&
        take(f.required<double>("confidence"), m.confidence, error)) {
        if (m.range.size() != 2)
            return TarvoRenameError::decodingFailed("range must hold two positions");
        return m;
    }
    return std::move(*error);
}

Result<RenameResult> renameResultFromJson(const json& in) {
    if (!in.is_object())
        return TarvoRenameError::decodingFailed("a result must be an object");
    const Fields f(in);
    RenameResult r;
    std::int64_t level = 0;
    json matches;
    std::optional<TarvoRenameError> error;
    if (!(take(f.required<std::string>("input"), r.input, error) &&
          take(f.required<std::int64_t>("level"), level, error) &&
          take(f.required<std::vector<std::string>>("categories"), r.categories, error) &&
          take(f.required<std::vector<std::string>>("instruments"), r.instruments, error) &&
          take(f.required<std::vector<std::string>>("keywords"), r.keywords, error) &&
          take(f.optional<std::string>("cleanedName"), r.cleanedName, error) &&
          take(f.optional<std::string>("name"), r.name, error) &&
          take(f.required<double>("confidence"), r.confidence, error) &&
          take(f.required<std::map<std::string, double>>("categoryScores"), r.categoryScores,
               error) &&
          take(f.required<json>("matches"), matches, error) &&
          take(f.required<bool>("isUncertain"), r.isUncertain, error)))
        return std::move(*error);
    const auto parsedLevel = processingLevelFrom(level);
    if (!parsedLevel)
        return TarvoRenameError::decodingFailed("level must be 0, 1 or 2");
    r.level = *parsedLevel;
    // Fetching a key as plain json accepts a value of whatever type, so the array check has to be
    // made here.
    if (!matches.is_array())
        return TarvoRenameError::decodingFailed("key 'matches' has the wrong type");
    for (const json& m : matches) {
        auto match = instrumentMatchFromJson(m);
        if (!match)
            return std::move(match).error();
        r.matches.push_back(std::move(match).value());
    }
    return r;
}

namespace {

void mix(std::size_t& seed, std::size_t value) {
    // The old seed is shifted into the new one, so the order of the values matters, and even a
    // value of 0 changes a seed of 0.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T> void mixValue(std::size_t& seed, const T& value) {
    mix(seed, std::hash<T>{}(value));
}

template <class T> void mixOptional(std::size_t& seed, const std::optional<T>& value) {
    // A missing value still mixes in a fixed number, so the step is not skipped for it.
    mix(seed, value ? std::hash<T>{}(*value) : 0x5bd1e995);
}

template <class T> void mixList(std::size_t& seed, const std::vector<T>& values) {
    // The size marks where one list ends: lists {a, b} and {} mix 2, a, b, 0, while {a} and {b}
    // mix 1, a, 1, b.
    mix(seed, values.size());
    for (const T& v : values)
        mix(seed, std::hash<T>{}(v));
}

// Equal doubles must hash alike: 0.0 and -0.0 compare equal.
std::size_t hashDouble(double d) {
    return d == 0 ? 0 : std::hash<double>{}(d);
}

} // namespace

} // namespace namewright

// Matches with equal fields give the same hash. As std::hash may differ between program runs, the
// value is for containers in memory and not for storing.
std::size_t std::hash<namewright::InstrumentMatch>::operator()(
    const namewright::InstrumentMatch& m) const noexcept {
    std::size_t seed = 0;
    namewright::mixValue(seed, m.category);
    namewright::mixOptional(seed, m.instrument);
    namewright::mixValue(seed, m.keyword);
    namewright::mixValue(seed, m.matchedText);
    namewright::mixList(seed, m.range);
    namewright::mix(seed, namewright::hashDouble(m.confidence));
    return seed;
}

std::size_t
std::hash<namewright::RenameResult>::operator()(const namewright::RenameResult& r) const noexcept {
    std::size_t seed = 0;
    namewright::mixValue(seed, r.input);
    namewright::mix(seed, static_cast<std::size_t>(r.level));
    namewright::mixList(seed, r.categories);
    namewright::mixList(seed, r.instruments);
    namewright::mixList(seed, r.keywords);
    namewright::mixOptional(seed, r.cleanedName);
    namewright::mixOptional(seed, r.name);
    namewright::mix(seed, namewright::hashDouble(r.confidence));
    // The map is walked in key order, so equal maps mix the same sequence however they were
    // filled.
    for (const auto& [category, score] : r.categoryScores) {
        namewright::mixValue(seed, category);
        namewright::mix(seed, namewright::hashDouble(score));
    }
    namewright::mixList(seed, r.matches);
    namewright::mix(seed, r.isUncertain ? 1 : 2);
    return seed;
}
