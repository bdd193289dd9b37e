// Lint of the shipped knowledge base: the rules that its authors must keep so that every keyword
// form can match at all, every instrument answers with a sub-category the application accepts,
// and no keyword is silently owned by two categories. Also checks that the build's copies (the
// plug-in's resource and the application's asset) are the source file byte for byte.
#include "knowledge_base.hpp"
#include "normalizer.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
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

json loadSource() {
    return json::parse(testing::readFile(NAMEWRIGHT_KB_SOURCE));
}

// Where a keyword form comes from, for the failure messages.
struct FormSite {
    std::string section;
    std::size_t index = 0;
    std::string category;
    std::string keep;
};

std::string describe(const FormSite& site) {
    return site.section + "[" + std::to_string(site.index) + "] (" + site.category + ", keep \"" +
           site.keep + "\")";
}

std::vector<std::string> formsOf(const json& entry) {
    std::vector<std::string> forms{entry.value("keep", std::string())};
    for (const auto& alternative : entry.value("alternatives", json::array()))
        forms.push_back(alternative.get<std::string>());
    return forms;
}

// A form that the automaton can find: what the normaliser leaves of it is the form itself, in
// lower case (the automaton searches the lower-cased name), with single inner spaces only.
std::string formProblem(const std::string& form) {
    if (form.empty())
        return "is empty";
    if (Normalizer::normalize(form).normalized != form)
        return "is changed by the normaliser";
    if (form.front() == ' ' || form.back() == ' ')
        return "has a leading or trailing space";
    for (char c : form)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '))
            return "has a character other than a lower-case letter, a digit or a space";
    return {};
}

TEST(KnowledgeBaseContent, DecodesAndCompilesWithEntriesOfEveryKind) {
    const json kb = loadSource();
    ASSERT_TRUE(kb.at("version").is_number_integer());
    ASSERT_TRUE(kb.at("instruments").is_array());
    ASSERT_TRUE(kb.at("generalInfo").is_array());

    auto compiled = KnowledgeBase::fromData(testing::readFile(NAMEWRIGHT_KB_SOURCE));
    ASSERT_TRUE(compiled) << "the knowledge base does not compile";
    EXPECT_EQ(compiled->version(), kb.at("version").get<std::int64_t>());
    // Every object has a non-empty keep, so each becomes one entry.
    EXPECT_EQ(compiled->entries().size(),
              kb.at("instruments").size() + kb.at("generalInfo").size());
}

TEST(KnowledgeBaseContent, InstrumentsAnswerWithCatalogueIdsAndKnownOptions) {
    const json kb = loadSource();
    std::set<std::string> categoriesUsed;
    std::set<std::string> optionsUsed;
    for (std::size_t i = 0; i < kb.at("instruments").size(); ++i) {
        const json& entry = kb.at("instruments")[i];
        const std::string category = entry.at("category").get<std::string>();
        EXPECT_TRUE(isCatalogueId(category))
            << "instruments[" << i << "]: category \"" << category << "\" is not a sub-category id";
        categoriesUsed.insert(category);
        EXPECT_FALSE(entry.value("keep", std::string()).empty()) << "instruments[" << i << "]";
        if (entry.contains("option")) {
            const std::string option = entry.at("option").get<std::string>();
            EXPECT_TRUE(option == "main" || option == "strong" || option == "info" ||
                        option == "weak")
                << "instruments[" << i << "]: option \"" << option
                << "\" would silently count as no option";
            optionsUsed.insert(option);
        }
    }
    // Every sub-category can be named, and the options that rank words are all in use.
    for (const char* id : catalogueIds)
        EXPECT_TRUE(categoriesUsed.count(id)) << id << " has no instrument entry";
    EXPECT_EQ(optionsUsed, (std::set<std::string>{"info", "main", "strong", "weak"}));
}

TEST(KnowledgeBaseContent, GeneralInformationNeverNamesASubCategory) {
    const json kb = loadSource();
    for (std::size_t i = 0; i < kb.at("generalInfo").size(); ++i) {
        const json& entry = kb.at("generalInfo")[i];
        const std::string category = entry.at("category").get<std::string>();
        EXPECT_FALSE(category.empty()) << "generalInfo[" << i << "]";
        EXPECT_FALSE(isCatalogueId(category)) << "generalInfo[" << i << "]";
        // A lone "OTHERS" hit would turn the renaming into the raw name.
        EXPECT_NE(category, "others") << "generalInfo[" << i << "]";
        EXPECT_FALSE(entry.contains("option"))
            << "generalInfo[" << i << "]: options are ignored here";
        EXPECT_FALSE(entry.value("keep", std::string()).empty()) << "generalInfo[" << i << "]";
    }
}

// Every form normalises to itself; no entry repeats a form; and a form owned by two entries
// belongs to one category. The recognition keeps only the last owner's hit of a shared form
// (the later match of the same text replaces the earlier), so a form shared across categories
// would be decided by entry order alone, silently; the knowledge base decides ambiguous words
// with options and with longer forms instead.
TEST(KnowledgeBaseContent, FormsAreNormalisedAndOwnedByOneCategory) {
    const json kb = loadSource();
    std::map<std::string, std::vector<FormSite>> owners;
    for (const char* section : {"instruments", "generalInfo"}) {
        for (std::size_t i = 0; i < kb.at(section).size(); ++i) {
            const json& entry = kb.at(section)[i];
            const FormSite site{section, i, entry.at("category").get<std::string>(),
                                entry.value("keep", std::string())};
            std::set<std::string> seen;
            for (const std::string& form : formsOf(entry)) {
                const std::string problem = formProblem(form);
                EXPECT_TRUE(problem.empty())
                    << describe(site) << ": form \"" << form << "\" " << problem;
                EXPECT_TRUE(seen.insert(form).second)
                    << describe(site) << ": form \"" << form << "\" is listed twice";
                owners[form].push_back(site);
            }
        }
    }
    for (const auto& [form, sites] : owners) {
        for (const FormSite& other : sites)
            EXPECT_EQ(other.category, sites.front().category)
                << "form \"" << form << "\" is owned by " << describe(sites.front()) << " and by "
                << describe(other);
    }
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
