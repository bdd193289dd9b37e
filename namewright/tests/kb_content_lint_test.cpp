// Lint of the shipped knowledge base: the rules that its authors must keep so that every keyword
// form can match at all, every instrument answers with a sub-category the application accepts,
// and no keyword is silently owned by two categories. Also checks that the build's copies (the
// plug-in's resource and the application's asset) are the source file byte for byte.
#include "common/build_paths.hpp"
#include "knowledge_base.hpp"
#include "normalizer.hpp"
#include "pipeline.hpp"
#include "sha256.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace namewright {
namespace {

using nlohmann::json;

// The application's sub-category catalogue. The plug-in cannot link the application, so the
// ids are listed here; the application accepts a name's answer only when its category,
// lower-cased, is one of them.
constexpr std::array<const char*, 18> catalogueIds = {
    "dx-sync-dialogue", "dx-studio-speech", "dx-crowd-walla", "dx-non-verbal", "dx-singing",
    "mx-instrumental",  "mx-music-vocals",  "mx-electronic",  "mx-stems",      "fx-ambience",
    "fx-hard-effects",  "fx-foley",         "fx-designed",    "fx-whooshes",   "fx-impacts",
    "fx-risers",        "fx-drones",        "fx-ui-beeps"};

bool isCatalogueId(const std::string& text) {
    return std::find(catalogueIds.begin(), catalogueIds.end(), text) != catalogueIds.end();
}

std::string textOf(const json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string where(const std::string& section, std::size_t index, const json& entry) {
    return section + "[" + std::to_string(index) + "] (" + textOf(entry, "category") + ", keep \"" +
           textOf(entry, "keep") + "\")";
}

// A form that the automaton can find: what the normaliser leaves of it is the form itself, in
// lower case (the automaton searches the lower-cased name), with single inner spaces only.
std::string formProblem(const std::string& form) {
    if (form.empty())
        return "is empty";
    for (char c : form)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '))
            return "has a character other than a lower-case letter, a digit or a space";
    if (form.front() == ' ' || form.back() == ' ')
        return "has a leading or trailing space";
    if (Normalizer::normalize(form).normalized != form)
        return "is changed by the normaliser";
    return {};
}

// Every broken rule of a knowledge-base document, one line each; empty when it is clean.
// A form owned by two entries must belong to one category: the recognition keeps only the last
// owner's hit of a shared form (the later match of the same text replaces the earlier), so a
// form shared across categories would be decided by entry order alone, silently. Ambiguous
// words are decided with options and with longer forms instead.
std::vector<std::string> lint(const json& kb) {
    std::vector<std::string> problems;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> owners;
    for (const char* section : {"instruments", "generalInfo"}) {
        const bool instruments = std::string(section) == "instruments";
        const json& entries = kb.at(section);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const json& entry = entries[i];
            const std::string site = where(section, i, entry);
            const std::string category = textOf(entry, "category");
            if (instruments && !isCatalogueId(category))
                problems.push_back(site + ": category is not a sub-category id");
            if (!instruments &&
                (category.empty() || isCatalogueId(category) || category == "others"))
                problems.push_back(site + ": general information needs a category of its own");
            if (textOf(entry, "keep").empty())
                problems.push_back(site + ": empty keep, the entry would be dropped");
            if (entry.contains("option")) {
                const std::string option = textOf(entry, "option");
                if (!instruments)
                    problems.push_back(site + ": options of general information are ignored");
                else if (option != "main" && option != "strong" && option != "info" &&
                         option != "weak")
                    problems.push_back(site + ": option \"" + option +
                                       "\" would silently count as no option");
            }
            std::vector<std::string> forms{textOf(entry, "keep")};
            for (const auto& alternative : entry.value("alternatives", json::array()))
                forms.push_back(alternative.is_string() ? alternative.get<std::string>() : "");
            std::set<std::string> seen;
            for (const std::string& form : forms) {
                if (const std::string problem = formProblem(form); !problem.empty())
                    problems.push_back(site + ": form \"" + form + "\" " + problem);
                if (!seen.insert(form).second)
                    problems.push_back(site + ": form \"" + form + "\" is listed twice");
                owners[form].emplace_back(category, site);
            }
        }
    }
    for (const auto& [form, sites] : owners)
        for (const auto& [category, site] : sites)
            if (category != sites.front().first)
                problems.push_back("form \"" + form + "\" is owned by " + sites.front().second +
                                   " and by " + site);
    return problems;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// ---- word shields ----
//
// namewright/shields/generate_shields.py writes a general-information entry of this category for
// every ordinary word of the word lists that hides a keyword, and records under "wordShields"
// the digest of the forms it worked from.
constexpr const char* shieldCategory = "info-shield";

std::vector<std::string> formsOf(const json& entry) {
    std::vector<std::string> forms{textOf(entry, "keep")};
    for (const auto& alternative : entry.value("alternatives", json::array()))
        forms.push_back(alternative.is_string() ? alternative.get<std::string>() : "");
    return forms;
}

// What the generator digests: every form with the kind that decides how it counts, sorted.
std::string keywordDigest(const json& kb) {
    std::set<std::string> lines;
    for (const json& entry : kb.at("instruments")) {
        const std::string option = entry.contains("option") ? textOf(entry, "option") : "-";
        for (const std::string& form : formsOf(entry))
            lines.insert("i " + option + " " + form);
    }
    for (const json& entry : kb.at("generalInfo"))
        if (textOf(entry, "category") != shieldCategory)
            for (const std::string& form : formsOf(entry))
                lines.insert("g " + form);
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    const Sha256Digest digest =
        sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::string hex;
    for (const std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// A keyword form that the recognition finds inside words.
bool searchedInsideWords(const std::string& form) {
    return form.size() >= 3 && form != "str" && form.find(' ') == std::string::npos;
}

// Every broken rule of the shields: stale against the keywords, hiding no keyword any more, or
// failing to absorb what the word hides when the word is recognised alone.
std::vector<std::string> shieldProblems(const std::string& text) {
    const json kb = json::parse(text);
    std::vector<std::string> problems;
    const json shields = kb.value("wordShields", json::object());
    const std::string recorded =
        shields.contains("keywordDigest") && shields["keywordDigest"].is_string()
            ? shields["keywordDigest"].get<std::string>()
            : std::string();
    if (recorded != keywordDigest(kb))
        problems.push_back("the keywords changed since the word shields were made: run "
                           "namewright/shields/generate_shields.py");

    std::vector<std::string> searched;
    for (const json& entry : kb.at("instruments"))
        for (const std::string& form : formsOf(entry))
            if (searchedInsideWords(form))
                searched.push_back(form);
    std::set<std::string> words;
    const json& general = kb.at("generalInfo");
    for (std::size_t i = 0; i < general.size(); ++i) {
        const json& entry = general[i];
        if (textOf(entry, "category") != shieldCategory)
            continue;
        const std::string site = where("generalInfo", i, entry);
        if (entry.size() != 2)
            problems.push_back(site + ": a shield is its category and its word alone");
        const std::string word = textOf(entry, "keep");
        if (std::none_of(searched.begin(), searched.end(), [&](const std::string& form) {
                return word.find(form) != std::string::npos;
            }))
            problems.push_back(site + ": hides no keyword any more");
        words.insert(word);
    }

    auto compiled = KnowledgeBase::fromData(text);
    if (!compiled) {
        problems.push_back("the knowledge base does not compile");
        return problems;
    }
    const Pipeline pipeline(std::move(compiled).value());
    for (const std::string& word : words) {
        const NormalizedName forms = Normalizer::normalize(word);
        const Pipeline::Output out = pipeline.run(forms.cleaned, forms.normalized);
        for (const Hit* hit : out.instruments)
            problems.push_back("shield \"" + word + "\" lets the keyword \"" + hit->keyword +
                               "\" through");
    }
    return problems;
}

TEST(KnowledgeBaseContent, WordShieldsAreCurrentAndAbsorbWhatTheyHide) {
    const std::vector<std::string> problems =
        shieldProblems(testing::readFile(NAMEWRIGHT_KB_SOURCE));
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(KnowledgeBaseContent, ShieldLintReportsEachBrokenRule) {
    const std::string instruments = R"([
        {"category": "fx-foley", "keep": "eating"},
        {"category": "dx-singing", "keep": "chant"},
        {"category": "fx-foley", "keep": "seat"}])";
    const auto kbWith = [&](const std::string& generalInfo, const std::string& digest) {
        json kb = json::parse(R"({"version": 1, "instruments": )" + instruments +
                              R"(, "generalInfo": )" + generalInfo + "}");
        kb["wordShields"] = {{"keywordDigest", digest.empty() ? keywordDigest(kb) : digest}};
        return kb.dump();
    };
    struct Case {
        std::string generalInfo;
        std::string digest;
        const char* problem; // nullptr: clean
    };
    const Case cases[] = {
        {R"([{"category": "info-shield", "keep": "merchant"}])", "", nullptr},
        {R"([{"category": "info-shield", "keep": "merchant"}])", "0123", "keywords changed"},
        {R"([{"category": "info-shield", "keep": "forest"}])", "", "hides no keyword"},
        {R"([{"category": "info-shield", "keep": "merchant", "alternatives": ["merchants"]}])", "",
         "its category and its word alone"},
        // "seating" hides two keywords of one kind, and one match removes one of them.
        {R"([{"category": "info-shield", "keep": "seating"}])", "", "lets the keyword"},
        {R"([{"category": "info-shield", "keep": "seating"},
             {"category": "info-shield", "keep": "seating"}])",
         "", nullptr},
    };
    for (const Case& c : cases) {
        const std::string report = joined(shieldProblems(kbWith(c.generalInfo, c.digest)));
        if (!c.problem)
            EXPECT_EQ(report, "") << c.generalInfo;
        else
            EXPECT_NE(report.find(c.problem), std::string::npos)
                << "expected \"" << c.problem << "\" for " << c.generalInfo << ", got:\n"
                << report;
    }

    // A hand-written word joins the digest: adding one makes the shields stale.
    json kb = json::parse(kbWith("[]", ""));
    kb["generalInfo"].push_back({{"category", "info-word"}, {"keep", "careful"}});
    EXPECT_NE(joined(shieldProblems(kb.dump())).find("keywords changed"), std::string::npos);
}

TEST(KnowledgeBaseContent, ShippedFileKeepsEveryRule) {
    const json kb = json::parse(testing::readFile(NAMEWRIGHT_KB_SOURCE));
    const std::vector<std::string> problems = lint(kb);
    EXPECT_TRUE(problems.empty()) << joined(problems);

    // Every sub-category can be named, and all four options rank words.
    std::set<std::string> categories;
    std::set<std::string> options;
    for (const json& entry : kb.at("instruments")) {
        categories.insert(textOf(entry, "category"));
        if (entry.contains("option"))
            options.insert(textOf(entry, "option"));
    }
    for (const char* id : catalogueIds)
        EXPECT_TRUE(categories.count(id)) << id << " has no instrument entry";
    EXPECT_EQ(options, (std::set<std::string>{"info", "main", "strong", "weak"}));
}

TEST(KnowledgeBaseContent, ShippedFileCompilesToOneEntryPerObject) {
    const std::string text = testing::readFile(NAMEWRIGHT_KB_SOURCE);
    const json kb = json::parse(text);
    auto compiled = KnowledgeBase::fromData(text);
    ASSERT_TRUE(compiled) << "the knowledge base does not compile";
    EXPECT_EQ(compiled->version(), kb.at("version").get<std::int64_t>());
    EXPECT_EQ(compiled->entries().size(),
              kb.at("instruments").size() + kb.at("generalInfo").size());
}

// Each broken rule is reported, naming the entry and the form.
TEST(KnowledgeBaseContent, LintReportsEachBrokenRule) {
    struct Case {
        const char* instruments;
        const char* generalInfo;
        const char* problem;
    };
    const Case cases[] = {
        {R"([{"category": "fx-impacts", "keep": "Hit"}])", "[]", "form \"Hit\" has a character"},
        {R"([{"category": "fx-impacts", "keep": "hit", "alternatives": ["sub-drop"]}])", "[]",
         "form \"sub-drop\" has a character"},
        {R"([{"category": "fx-impacts", "keep": "hit", "alternatives": ["sub  drop"]}])", "[]",
         "form \"sub  drop\" is changed by the normaliser"},
        {R"([{"category": "fx-impacts", "keep": "hit", "alternatives": [" thud"]}])", "[]",
         "leading or trailing space"},
        {R"([{"category": "fx-impacts", "keep": "hit", "alternatives": ["thud", "thud"]}])", "[]",
         "form \"thud\" is listed twice"},
        {R"([{"category": "FX-IMPACTS", "keep": "hit"}])", "[]", "not a sub-category id"},
        {R"([{"category": "drums", "keep": "kick"}])", "[]", "not a sub-category id"},
        {R"([{"category": "fx-impacts", "keep": ""}])", "[]", "empty keep"},
        {R"([{"category": "fx-impacts", "keep": "hit", "option": "Strong"}])", "[]",
         "option \"Strong\" would silently count as no option"},
        {"[]", R"([{"category": "fx-impacts", "keep": "take"}])", "a category of its own"},
        {"[]", R"([{"category": "info-take", "keep": "take", "option": "weak"}])",
         "options of general information are ignored"},
        {R"([{"category": "dx-sync-dialogue", "keep": "boom"}])",
         R"([{"category": "info-word", "keep": "boomerang", "alternatives": ["boom"]}])",
         "form \"boom\" is owned by instruments[0]"},
        {R"([{"category": "dx-sync-dialogue", "keep": "boom"},
             {"category": "fx-impacts", "keep": "big boom", "alternatives": ["boom"]}])",
         "[]", "form \"boom\" is owned by instruments[0]"},
    };
    for (const Case& c : cases) {
        const json kb = json::parse(std::string(R"({"version": 1, "instruments": )") +
                                    c.instruments + R"(, "generalInfo": )" + c.generalInfo + "}");
        const std::string report = joined(lint(kb));
        EXPECT_NE(report.find(c.problem), std::string::npos)
            << "expected \"" << c.problem << "\" for " << c.instruments << " " << c.generalInfo
            << ", got:\n"
            << report;
    }

    // The same form twice within one category is no conflict.
    const json shared = json::parse(R"({"version": 1, "instruments": [
        {"category": "fx-impacts", "keep": "hit"},
        {"category": "fx-impacts", "keep": "impact", "alternatives": ["hit"]}],
        "generalInfo": []})");
    EXPECT_TRUE(lint(shared).empty()) << joined(lint(shared));
}

TEST(KnowledgeBaseContent, BuildCopiesAreTheSourceFile) {
    const std::string source = testing::readFile(NAMEWRIGHT_KB_SOURCE);
    EXPECT_EQ(testing::readFile(NAMEWRIGHT_KB_PLUGIN_COPY), source)
        << "the plug-in's resource is stale; rebuild the namewright_knowledge_base target";
    EXPECT_EQ(testing::readFile(MIRELO_KB_ASSET), source)
        << "the application's asset is stale; rebuild the namewright_knowledge_base target";
}

} // namespace
} // namespace namewright
