// What recognition reports for one name, and the question and answer of the optional model
// resolver that can guess a category for a name without instrument keywords.
#pragma once

#include "result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace namewright {

// How much of the renaming the caller wants back; recognition itself always runs whole.
enum class ProcessingLevel : std::int32_t { classify = 0, clean = 1, rename = 2 };

inline constexpr ProcessingLevel allProcessingLevels[] = {
    ProcessingLevel::classify, ProcessingLevel::clean, ProcessingLevel::rename};

// The level of that value, or nothing for any other integer.
std::optional<ProcessingLevel> processingLevelFrom(std::int64_t value);

struct InstrumentMatch {
    std::string category; // "UNKNOWN" when the hit has none
    std::optional<std::string> instrument;
    std::string keyword;
    std::string matchedText;
    std::vector<std::int64_t> range; // start and end in the normalised name
    double confidence = 0;

    bool operator==(const InstrumentMatch&) const = default;
};

struct RenameResult {
    std::string input;
    ProcessingLevel level = ProcessingLevel::rename;
    std::vector<std::string> categories;
    std::vector<std::string> instruments;
    std::vector<std::string> keywords;
    std::optional<std::string> cleanedName; // levels clean and rename
    std::optional<std::string> name;        // level rename
    double confidence = 0;
    std::map<std::string, double> categoryScores;
    std::vector<InstrumentMatch> matches; // highest confidence first
    bool isUncertain = true;

    std::optional<std::string> topCategory() const {
        if (categories.empty())
            return std::nullopt;
        return categories.front();
    }

    bool operator==(const RenameResult&) const = default;
};

struct ResolutionContext {
    std::string cleanedName;
    std::vector<std::string> candidateCategories;
    std::vector<std::string> generalInfoKeywords;
};

struct ModelGuess {
    ModelGuess(std::string category, std::string instrument, double confidence);

    std::string category;
    std::string instrument;
    double confidence; // clamped into 0 to 1; not-a-number reads as 1
};

// JSON form: keys are the field names; absent optional fields are left out.
nlohmann::json toJson(const InstrumentMatch& match);
nlohmann::json toJson(const RenameResult& result);
Result<InstrumentMatch> instrumentMatchFromJson(const nlohmann::json& json);
Result<RenameResult> renameResultFromJson(const nlohmann::json& json);

} // namespace namewright

template <> struct std::hash<namewright::InstrumentMatch> {
    std::size_t operator()(const namewright::InstrumentMatch& match) const noexcept;
};
template <> struct std::hash<namewright::RenameResult> {
    std::size_t operator()(const namewright::RenameResult& result) const noexcept;
};
