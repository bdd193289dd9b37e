// Recognition of one normalised name: keyword matches become hits, the hit checks reshape the
// hit lists, and the renaming and the cleaned name are written from what is left.
#pragma once

#include "knowledge_base.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace namewright {

// A keyword found in a name. Hits have identity: the checks remove them by address and the
// scoring keys its per-hit scores by list position, so hits are never copied between lists
// (promotion makes a new hit on purpose).
struct Hit {
    std::int32_t entryId = 0; // -1 for the synthetic hit that stands for a group
    std::optional<std::string> category;
    std::optional<std::string> instrument;
    std::string keyword; // the entry's keep text
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::optional<std::string> possibleNumber;
    std::optional<std::string> stringFound;
    std::optional<Option> option;
    bool isCanonical = false;
    std::int32_t formCategoryCount = 1;
    std::int64_t matchedLength = 0;
};

using HitList = std::vector<Hit*>;

class Pipeline {
public:
    // Owns every hit made for one name; the lists point into `hits`, which never moves an
    // element once made. Not copyable, so that no list can point into another output.
    struct Output {
        Output() = default;
        Output(const Output&) = delete;
        Output& operator=(const Output&) = delete;
        Output(Output&&) = default;

        std::deque<Hit> hits;
        HitList instruments;
        HitList generalInfo;
        HitList leftoverCategorizable; // always empty: the first check empties it
        std::string normalized;
        std::string cleaned;
        std::string cleanedName;
        std::vector<std::string> collectedCategories;
        std::string name;
        bool isOthersOnly = false;
    };

    struct Candidate {
        std::int32_t entryIndex = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool isCanonical = false;
        std::int32_t formCategoryCount = 1;

        bool operator==(const Candidate&) const = default;
    };

    explicit Pipeline(KnowledgeBase kb) : kb_(std::move(kb)) {}

    const KnowledgeBase& kb() const { return kb_; }

    // `normalized` is the normaliser's output: ASCII letters, digits and spaces only, so one
    // byte is one character and positions are byte offsets.
    Output run(std::string_view cleaned, std::string_view normalized) const;

    // The steps of `run`, open to tests.
    std::vector<Candidate> buildCandidates(const std::vector<PatternMatch>& matches) const;
    static void processDedup(std::string_view foundStr, HitList& list, bool& skip);
    static std::optional<std::string> checkNumberPresence(std::string_view normalized,
                                                          std::string_view foundText);
    static std::string collapseWhitespace(std::string_view text);
    static std::optional<std::size_t> indexOfSubsequence(std::string_view needle,
                                                         std::string_view haystack);
    // Short keyword forms (under 3 characters, and "str") must not touch a letter.
    static bool passesShortFormRule(std::string_view normalized, std::int64_t start,
                                    std::int64_t end);

    // The hit checks, in the order `run` applies them.
    static void checkGeneralParticular(HitList& instruments, HitList& categorizable,
                                       HitList& generalInfo, std::deque<Hit>& pool);
    static Hit* promote(const Hit& hit, HitList& list, std::deque<Hit>& pool);
    static void checkIntersections(HitList& instruments, HitList& generalInfo);
    static void applyStrongOption(HitList& instruments, HitList& generalInfo);
    static void checkSameGroup(HitList& instruments, std::deque<Hit>& pool);

    // Renaming and cleaned name.
    struct Renaming {
        std::string name;
        bool othersOnly = false;
    };
    static Renaming makeRenaming(const HitList& instruments, const HitList& generalInfo,
                                 std::string_view cleaned, std::vector<std::string>& collected);
    static std::string makeCleanedName(const std::vector<PatternMatch>& matches,
                                       std::string_view normalized);
    static std::optional<std::string> trailingNumber(std::int64_t after,
                                                     std::string_view normalized);

private:
    KnowledgeBase kb_;
};

} // namespace namewright
