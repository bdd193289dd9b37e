// Names as editors write them, run through the real plug-in with the shipped knowledge base, the
// way the application asks: one "classifyBatch" at level 0 after "loadKnowledgeBaseJson" with the
// application's asset, each answer accepted only when it is certain, has a confidence of at least
// 0.5 and names a sub-category. The table (tests/data/kb_expectations.tsv) holds the sub-category
// each name should get, or "-" when no answer should be accepted; at least nine in ten must match.
#include "common/build_paths.hpp"
#include "test_support.hpp"

#include "channel/codec.hpp"
#include "namewright/namewright.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace namewright {
namespace {

struct Expectation {
    std::string name;
    std::string expected; // a sub-category id, or "-"
};

// Splits every data line at its single tab into a name and its expected answer; blank lines and
// lines starting with '#' are skipped. A file that cannot be opened gives an empty table, which
// the caller's minimum size check turns into a failure.
std::vector<Expectation> readTable(const std::string& path) {
    std::ifstream in(path);
    std::vector<Expectation> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        const auto tab = line.find('\t');
        // A second tab is refused as well as a missing one, since "a\tb\tc" would otherwise yield
        // the expected value "b\tc". ADD_FAILURE does not stop the test, so one run reports every
        // bad line.
        if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) {
            ADD_FAILURE() << "malformed table line: " << line;
            continue;
        }
        // Neither part is trimmed: a trailing space or carriage return would stay in the expected
        // value and fail the id check later.
        rows.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return rows;
}

// The ids are in lower case because accepted() lowers the plug-in's answer before it searches
// here. The reference to one static vector also lets callers pair begin() and end() from separate
// uses.
const std::vector<std::string>& subCategoryIds() {
    static const std::vector<std::string> ids = {
        "dx-sync-dialogue", "dx-studio-speech", "dx-crowd-walla", "dx-non-verbal", "dx-singing",
        "mx-instrumental",  "mx-music-vocals",  "mx-electronic",  "mx-stems",      "fx-ambience",
        "fx-hard-effects",  "fx-foley",         "fx-designed",    "fx-whooshes",   "fx-impacts",
        "fx-risers",        "fx-drones",        "fx-ui-beeps"};
    return ids;
}

// Callback given to the entry point; the context is the reply buffer of call(). The bytes are
// copied, so the reply stays usable after the callback returns.
void collectReply(void* context, const std::uint8_t* bytes, std::size_t size) {
    static_cast<channel::Bytes*>(context)->assign(bytes, bytes + size);
}

// One loaded copy of the plug-in for the whole suite, with its cache folder in a temporary place.
class ShippedKnowledgeBase : public ::testing::Test {
protected:
    // The variable is set before the library is loaded, so the plug-in sees the temporary folder
    // however early it reads it. The last argument of setenv replaces a value inherited from the
    // environment.
    static void SetUpTestSuite() {
        cacheHome_ = new testing::TempFolder();
        ::setenv("XDG_CACHE_HOME", cacheHome_->path().c_str(), 1);
        // RTLD_NOW makes an unresolved symbol fail here, as a null handle, and not in the middle
        // of a test. If the load or the lookup fails, entry_ stays null and SetUp reports it.
        handle_ = ::dlopen(NAMEWRIGHT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            entry_ = reinterpret_cast<decltype(&namewright_handle_method_call)>(
                ::dlsym(handle_, NAMEWRIGHT_ENTRY_POINT));
    }
    static void TearDownTestSuite() {
        delete cacheHome_;
        cacheHome_ = nullptr;
    }

    // A fatal failure in SetUp keeps the test body from running, which is why call() uses entry_
    // without a check.
    void SetUp() override { ASSERT_NE(entry_, nullptr) << "cannot load " << NAMEWRIGHT_LIBRARY; }

    // Sends one method call through the plug-in's byte interface and unwraps a successful reply. A
    // reply that does not decode, an error and "not implemented" each record a failure and return
    // an empty value, so callers test the type they need before reading it.
    static channel::Value call(const std::string& method, channel::Value arguments) {
        const channel::Bytes bytes = channel::encodeCall({method, std::move(arguments)});
        channel::Bytes reply;
        // The reply is a local buffer decoded on the next line, so this relies on the callback
        // having run before the entry point returns.
        entry_(bytes.data(), bytes.size(), collectReply, &reply);
        auto decoded = channel::decodeReply(reply);
        const auto* value = std::get_if<channel::Reply>(&decoded);
        if (!value) {
            ADD_FAILURE() << method << ": the reply does not decode";
            return {};
        }
        if (const auto* error = std::get_if<channel::Error>(value)) {
            ADD_FAILURE() << method << " failed: " << error->code << " "
                          << error->message.value_or("");
            return {};
        }
        if (!std::holds_alternative<channel::Success>(*value)) {
            ADD_FAILURE() << method << " is not implemented";
            return {};
        }
        return std::get<channel::Success>(*value).value;
    }

    // A reply that is not an integer becomes -1, which the test's check for a version above 0
    // refuses.
    static std::int64_t version() {
        const channel::Value v = call("knowledgeBaseVersion", {});
        return v.isInt() ? v.asInt() : -1;
    }

    // The application's rule for taking a name's answer: the accepted sub-category, or "-".
    static std::string accepted(const channel::Value& result) {
        // Missing fields and fields of the wrong type count as "no accepted answer" and are not
        // failures by themselves; they show up as a mismatch with the table.
        const channel::Value* uncertain = result.find("isUncertain");
        const channel::Value* confidence = result.find("confidence");
        const channel::Value* categories = result.find("categories");
        if (!uncertain || !uncertain->isBool() || uncertain->asBool())
            return "-";
        // The bound is inclusive: 0.5 passes and 0.49 does not. A confidence sent as an integer is
        // turned down too.
        if (!confidence || !confidence->isDouble() || confidence->asDouble() < 0.5)
            return "-";
        // Only the first category is looked at; later ones cannot rescue a name.
        if (!categories || !categories->isList() || categories->asList().empty() ||
            !categories->asList().front().isText())
            return "-";
        std::string top = categories->asList().front().asText();
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which bytes of non-ASCII text can be. "FX-FOLEY" becomes "fx-foley".
        std::transform(top.begin(), top.end(), top.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto& ids = subCategoryIds();
        return std::find(ids.begin(), ids.end(), top) != ids.end() ? top : "-";
    }

    // The answers for the names, one "classifyBatch" at level 0 with the application's asset.
    static channel::Value classifyWithTheAsset(channel::List names) {
        // The base is loaded anew for each batch, because the plug-in is shared and an earlier
        // test may have left another one in it. Only the type of the reply is checked here, not
        // its value.
        if (!call("loadKnowledgeBaseJson",
                  channel::Map{{"json", testing::readFile(MIRELO_KB_ASSET)}})
                 .isBool())
            return {};
        // Taken before the names are moved into the arguments, after which their size can no
        // longer be relied on.
        const std::size_t count = names.size();
        channel::Value reply =
            call("classifyBatch", channel::Map{{"filenames", std::move(names)}, {"level", 0}});
        // Callers match answers to names by position, so a list of another length would be
        // misread.
        if (!reply.isList() || reply.asList().size() != count) {
            ADD_FAILURE() << "classifyBatch did not answer every name";
            return {};
        }
        return reply;
    }

    // Joins the keywords in the order reported. An entry that is not text shows as "?" so that it
    // cannot vanish from a comparison; a missing list reads the same as an empty one.
    static std::string keywordsOf(const channel::Value& result) {
        std::string text;
        if (const channel::Value* keywords = result.find("keywords");
            keywords && keywords->isList())
            for (const channel::Value& k : keywords->asList())
                text += (text.empty() ? "" : ", ") + (k.isText() ? k.asText() : std::string("?"));
        return text;
    }

    // Static because GoogleTest builds a new fixture object for each test, while the loaded
    // library and its state must last for the suite.
    static inline testing::TempFolder* cacheHome_ = nullptr;
    static inline void* handle_ = nullptr;
    static inline decltype(&namewright_handle_method_call) entry_ = nullptr;
};

// Loads the bundled copy, then the application's asset, and expects the same version from both.
// The check above 0 is needed because two failed queries would also agree, at -1.
TEST_F(ShippedKnowledgeBase, PluginFindsItsBundledCopy) {
    ASSERT_TRUE(
        call("loadBundledKnowledgeBase", channel::Map{{"name", "knowledge_base"}}).isBool());
    const std::int64_t bundled = version();
    ASSERT_TRUE(
        call("loadKnowledgeBaseJson", channel::Map{{"json", testing::readFile(MIRELO_KB_ASSET)}})
            .isBool());
    EXPECT_EQ(version(), bundled);
    EXPECT_GT(bundled, 0);
}

TEST_F(ShippedKnowledgeBase, NamesAsEditorsWriteThemGetTheirSubCategory) {
    const std::vector<Expectation> table = readTable(NAMEWRIGHT_KB_EXPECTATIONS);
    // Being fatal, this also keeps the match rate below from dividing by zero.
    ASSERT_GE(table.size(), 200u) << "the table is too small to judge the vocabulary";
    for (const Expectation& row : table) {
        const auto& ids = subCategoryIds();
        // accepted() returns only listed ids or "-", so a mistyped id in the table could never
        // match; it is named here instead of passing for a classification miss.
        EXPECT_TRUE(row.expected == "-" ||
                    std::find(ids.begin(), ids.end(), row.expected) != ids.end())
            << row.name << ": \"" << row.expected << "\" is not a sub-category id";
    }

    channel::List names;
    for (const Expectation& row : table)
        names.emplace_back(row.name);
    const channel::Value reply = classifyWithTheAsset(std::move(names));
    ASSERT_TRUE(reply.isList());

    std::size_t matched = 0;
    std::ostringstream misses;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const channel::Value& result = reply.asList()[i];
        const std::string got = accepted(result);
        if (got == table[i].expected) {
            ++matched;
            continue;
        }
        misses << "  \"" << table[i].name << "\": expected " << table[i].expected << ", got " << got
               << " (keywords: " << keywordsOf(result) << ")\n";
    }
    // With 200 rows, 180 matches give exactly 0.9 and pass, while 179 give 0.895 and fail.
    const double rate = static_cast<double>(matched) / static_cast<double>(table.size());
    // Printed on success too, so the tolerated misses stay visible in the log.
    std::cout << "[ knowledge base ] " << matched << " of " << table.size()
              << " names as expected\n"
              << misses.str();
    EXPECT_GE(rate, 0.9) << "misses:\n" << misses.str();
}

// Ordinary words of the languages the word lists cover hide a keyword and must decide nothing;
// joined names that editors write keep theirs. Each row is exact: the keywords the plug-in
// reports, joined with ", ".
TEST_F(ShippedKnowledgeBase, KeywordsInsideOrdinaryWordsDecideNothing) {
    struct Row {
        const char* name;
        const char* keywords;
    };
    // An empty second field demands that no keyword is reported at all. "ENCHANTED FOREST" shows
    // that a plain word still counts beside one that hides a keyword, and "Cars" that a plural is
    // reported in its base form.
    const Row rows[] = {
        // English.
        {"SEATING CHART", ""},
        {"REPEATING", ""},
        {"MERCHANT", ""},
        {"ENCHANTED FOREST", "forest"},
        {"defeating", ""},
        {"Heating", ""},
        // French, German, Italian, Spanish, Portuguese, Dutch.
        {"méchant", ""},
        {"Carte postale", ""},
        {"Schreibtisch", ""},
        {"Stempel", ""},
        {"cartolina", ""},
        {"scarpa", ""},
        {"escuela", ""},
        {"carteira", ""},
        {"bestemming", ""},
        {"aanplant", ""},
        // Joined and plain names keep their keyword.
        {"Footsteps", "footsteps"},
        {"carby", "car"},
        {"SFXWhoosh", "whoosh"},
        {"Eating", "eating"},
        {"Plant mic", "plant"},
        {"Cars", "car"},
        {"Stems", "stem"},
        {"Cue 12", "cue"},
        {"Gesangbuch", "gesang"},
    };
    channel::List names;
    for (const Row& row : rows)
        names.emplace_back(row.name);
    const channel::Value reply = classifyWithTheAsset(std::move(names));
    ASSERT_TRUE(reply.isList());
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(keywordsOf(reply.asList()[i]), rows[i].keywords) << rows[i].name;
}

} // namespace
} // namespace namewright
