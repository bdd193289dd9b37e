// The name-recognition service: a fake channel for the acceptance rules, the batch's failure
// modes and the once-per-run initialisation; the real plug-in of the build with a small
// knowledge base of the test's own and with the application's shipped one.
#include "common/build_paths.hpp"
#include "core/model/subcategory_catalog.h"
#include "services/classify/name_recognition_service.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace mirelo::naming {
namespace {

using channel::List;
using channel::Map;
using channel::Value;
using ::testing::HasSubstr;

// A stand-in for the plug-in. Calls and replies pass through the channel codec both ways,
// as they do across the real plug-in's entry point.
class FakeChannel : public MethodChannel {
public:
    // Calls in the order they arrived. The fixture shares ownership of it, since the channel
    // itself is handed to the service as a unique_ptr and the test has no other way to look into
    // it.
    struct Log {
        std::vector<channel::MethodCall> calls;
    };

    // The answer function stands for the plug-in's whole behaviour: it sees the decoded call and
    // returns a reply, so an engine failure is a returned channel::Error and not an exception.
    FakeChannel(std::shared_ptr<Log> log,
                std::function<channel::Reply(const channel::MethodCall&)> answer)
        : log_(std::move(log)), answer_(std::move(answer)) {}

    // The call is encoded and decoded before it is logged and answered, and the reply takes the
    // same trip back. A test therefore compares what survived the codec, not the object the
    // service built.
    channel::Reply invokeMethod(const channel::MethodCall& call) override {
        auto decoded = channel::decodeCall(channel::encodeCall(call));
        // std::get throws if decoding produced something other than a call, so a codec failure
        // cannot pass for an ordinary one. The reference points into decoded, which has to live
        // until the answer is made.
        const auto& sent = std::get<channel::MethodCall>(decoded);
        log_->calls.push_back(sent);
        auto reply = channel::decodeReply(channel::encodeReply(answer_(sent)));
        return std::get<channel::Reply>(std::move(reply));
    }

private:
    std::shared_ptr<Log> log_;
    std::function<channel::Reply(const channel::MethodCall&)> answer_;
};

// A full engine result that passes the acceptance rules when the category is in the catalogue and
// the confidence is high enough. Confidence is a Value, not a double, so a case can send an
// integer such as 1. The unset name, cleanedName and instrument go out as nulls, which the reader
// must accept.
Value resultMap(const char* category, Value confidence, bool uncertain = false) {
    Map map{{"level", 0},
            {"input", "DX A"},
            {"categories", List{Value(category)}},
            {"instruments", List{}},
            {"keywords", List{Value("dx")}},
            {"cleanedName", Value()},
            {"name", Value()},
            {"confidence", std::move(confidence)},
            {"categoryScores", Map{{Value(category), Value(0.8)}}},
            {"matches", List{Value(Map{{"category", Value(category)},
                                       {"instrument", Value()},
                                       {"keyword", "dx"},
                                       {"matchedText", "DX"},
                                       {"range", List{Value(0), Value(2)}},
                                       {"confidence", 0.9}})}},
            {"isUncertain", uncertain}};
    return Value(std::move(map));
}

// A service on a fake plug-in that answers classifyBatch with `batch` for every name.
struct FakeService {
    // `other` gets the first look at a call and passes it on by returning NotImplemented; what it
    // leaves is answered by the defaults below. The lambdas stored in the service's config capture
    // this, so the object must stay where it was constructed.
    explicit FakeService(std::function<Value(const List& names)> batch,
                         std::function<channel::Reply(const channel::MethodCall&)> other = {}) {
        NameRecognitionConfig config;
        config.loadKnowledgeBase = [] { return QStringLiteral("{\"version\": 3}"); };
        config.openChannel = [this, batch, other]() -> std::unique_ptr<MethodChannel> {
            // Counted here and not in the channel's constructor, so a test can tell that the
            // service did not even ask for a channel.
            ++opened;
            return std::make_unique<FakeChannel>(
                log, [batch, other](const channel::MethodCall& call) -> channel::Reply {
                    if (other) {
                        auto reply = other(call);
                        if (!std::holds_alternative<channel::NotImplemented>(reply))
                            return reply;
                    }
                    if (call.method == "classifyBatch")
                        return channel::Success{batch(call.arguments.find("filenames")->asList())};
                    // An integer, since the service takes a text version as a failed
                    // initialisation; the version_not_integer case below shows that.
                    if (call.method == "knowledgeBaseVersion")
                        return channel::Success{Value(3)};
                    // Remaining methods, loadKnowledgeBaseJson among them, succeed with a null
                    // value.
                    return channel::Success{Value()};
                });
        };
        config.print = [this](const QString& line) { printed.append(line); };
        service = std::make_unique<NameRecognitionService>(config);
    }

    std::map<QString, NameResult> classify(const QStringList& names) {
        // Blocks until the coroutine finishes, so tests can read the log and the printed lines
        // straight after the call.
        return QCoro::waitFor(service->classifyAll(names));
    }

    std::shared_ptr<FakeChannel::Log> log = std::make_shared<FakeChannel::Log>();
    std::unique_ptr<NameRecognitionService> service;
    QStringList printed;
    int opened = 0;
};

// One engine result and what the service should make of it. `expected` left empty means the name
// must be absent from the returned map, not present with a blank answer.
struct AcceptCase {
    const char* name;
    // A function, so a fresh Value is built for each name in the batch when the test runs.
    std::function<Value()> result;
    std::optional<NameResult> expected;
};

class Acceptance : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(Acceptance, KeepsOnlyConfidentCatalogueAnswers) {
    const AcceptCase& c = GetParam();
    FakeService fake([&](const List& names) {
        // As many results as names, so the outcome depends on the result's content and not on a
        // length mismatch.
        List out;
        for (std::size_t i = 0; i < names.size(); ++i)
            out.push_back(c.result());
        return Value(std::move(out));
    });
    const auto got = fake.classify({QStringLiteral("DX A")});
    if (c.expected) {
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got.at(QStringLiteral("DX A")), *c.expected);
    } else {
        EXPECT_TRUE(got.empty());
    }
    // The summary line is expected for a rejected answer too, as 0/1. The lines are joined because
    // initialisation prints to the same list.
    EXPECT_THAT(fake.printed.join('\n').toStdString(),
                HasSubstr(c.expected ? "[NameRecognition] 1/1 names recognized by the engine"
                                     : "[NameRecognition] 0/1 names recognized by the engine"));
}

// The two confidence cases pin the threshold from both sides: 0.5 is accepted and 0.49 is not.
// Accepted ids come back in lower case, as MX-STEMS does as mx-stems, and the macro category
// follows from the sub-category. The last lambda turns case names into test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Results, Acceptance,
    ::testing::Values(
        AcceptCase{"accepted", [] { return resultMap("DX-SYNC-DIALOGUE", Value(0.72)); },
                   NameResult{Category::speech, 0.72, QStringLiteral("dx-sync-dialogue")}},
        AcceptCase{"at_the_threshold", [] { return resultMap("MX-STEMS", Value(0.5)); },
                   NameResult{Category::music, 0.5, QStringLiteral("mx-stems")}},
        AcceptCase{"integer_confidence", [] { return resultMap("fx-foley", Value(1)); },
                   NameResult{Category::sfx, 1.0, QStringLiteral("fx-foley")}},
        AcceptCase{"below_the_threshold", [] { return resultMap("DX-SYNC-DIALOGUE", Value(0.49)); },
                   std::nullopt},
        AcceptCase{"uncertain", [] { return resultMap("DX-SYNC-DIALOGUE", Value(0.9), true); },
                   std::nullopt},
        AcceptCase{"not_a_catalogue_id", [] { return resultMap("DRUMS", Value(0.95)); },
                   std::nullopt},
        AcceptCase{"no_category",
                   [] {
                       // Starts from a result confident enough to pass, then empties the category
                       // list, so the missing category is the sole reason for the rejection.
                       Value v = resultMap("X", Value(0.9));
                       for (auto& e : v.asMap())
                           if (e.key == Value("categories"))
                               e.value = Value(List{});
                       return v;
                   },
                   std::nullopt},
        AcceptCase{"only_the_first_category_counts",
                   [] {
                       // The second id is one the catalogue knows. An empty answer thus proves
                       // that the service does not move on to it when the first is unknown.
                       Value v = resultMap("X", Value(0.9));
                       for (auto& e : v.asMap())
                           if (e.key == Value("categories"))
                               e.value = Value(List{Value("DRUMS"), Value("DX-SYNC-DIALOGUE")});
                       return v;
                   },
                   std::nullopt},
        AcceptCase{
            "minimal_map",
            [] {
                // Absent fields are not malformed ones: without isUncertain the result counts as
                // certain, and missing level, input and matches do no harm.
                return Value(Map{{"categories", List{Value("FX-IMPACTS")}}, {"confidence", 0.8}});
            },
            NameResult{Category::sfx, 0.8, QStringLiteral("fx-impacts")}}),
    [](const auto& param) { return std::string(param.param.name); });

struct BatchFailure {
    const char* name;
    std::function<Value()> reply;
};

// Replies holding one entry of the wrong type. Compare with minimal_map above, where a field that
// is left out is tolerated.
class MalformedBatch : public ::testing::TestWithParam<BatchFailure> {};

TEST_P(MalformedBatch, EmptiesTheWholeBatch) {
    const BatchFailure& c = GetParam();
    FakeService fake([&](const List&) {
        // The good result comes first on purpose. If the service dropped just the bad entry, DX A
        // would still be recognised and the test would fail; the batch has to be given up as a
        // whole.
        return Value(List{resultMap("DX-SYNC-DIALOGUE", Value(0.9)), c.reply()});
    });
    EXPECT_TRUE(fake.classify({QStringLiteral("DX A"), QStringLiteral("DX B")}).empty());
    EXPECT_THAT(fake.printed.join('\n').toStdString(),
                HasSubstr("[NameRecognition] classifyBatch failed, using legacy keywords: "));
}

// Replaces one field of an otherwise acceptable result. The key must be one that resultMap writes,
// because an unknown key leaves the map as it was and the case would test nothing. Keys occur once
// there, so the value is moved from once.
Value withField(const char* key, Value value) {
    Value v = resultMap("DX-SYNC-DIALOGUE", Value(0.9));
    for (auto& e : v.asMap())
        if (e.key == Value(key))
            e.value = std::move(value);
    return v;
}

// Type checks reach beyond the fields that decide acceptance: a wrong type in level, or inside a
// match, also spoils the batch. Numbers are not read as booleans, nor texts as numbers.
INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedBatch,
    ::testing::Values(
        BatchFailure{"confidence_as_text", [] { return withField("confidence", Value("0.9")); }},
        BatchFailure{"categories_not_texts",
                     [] { return withField("categories", Value(List{Value(1)})); }},
        BatchFailure{"uncertain_as_number", [] { return withField("isUncertain", Value(1)); }},
        BatchFailure{"level_as_text", [] { return withField("level", Value("0")); }},
        BatchFailure{"match_range_as_text",
                     [] {
                         return withField("matches", Value(List{Value(Map{{"range", "0-2"}})}));
                     }},
        BatchFailure{"match_instrument_as_number",
                     [] {
                         return withField("matches", Value(List{Value(Map{{"instrument", 4}})}));
                     }},
        BatchFailure{"result_not_a_map", [] { return Value("DX"); }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(NameRecognition, ChannelErrorsAndOddRepliesOfTheBatch) {
    // An error reply, a reply that is no list: empty maps, and the service stays usable.
    int call = 0;
    // The counter `call` is shared by both lambdas and picks the reply. The first batch finds 0,
    // raises it to 1 and gets the error; the second raises it to 2 and gets a map; the third makes
    // it 3 and gets null; from the fourth on a proper list comes back.
    FakeService fake(
        [&](const List& names) {
            ++call;
            if (call == 2)
                return Value(Map{{"a", 1}});
            if (call == 3)
                return Value();
            List out;
            for (std::size_t i = 0; i < names.size(); ++i)
                out.push_back(resultMap("FX-FOLEY", Value(0.9)));
            return Value(std::move(out));
        },
        [&](const channel::MethodCall& c) -> channel::Reply {
            if (c.method == "classifyBatch" && call == 0) {
                ++call;
                return channel::Error{"engine", "no knowledge base", Value()};
            }
            // Hands the call on to the batch function or to the fixture's defaults, which is also
            // how initialisation succeeds here.
            return channel::NotImplemented{};
        });
    EXPECT_TRUE(fake.classify({QStringLiteral("Steps")}).empty());
    EXPECT_TRUE(fake.classify({QStringLiteral("Steps")}).empty());
    EXPECT_TRUE(fake.classify({QStringLiteral("Steps")}).empty()) << "null reply: no results";
    // The same name is recognised now, so the earlier failures neither switched the service off
    // nor left a remembered empty answer.
    EXPECT_EQ(fake.classify({QStringLiteral("Steps")}).size(), 1u);
    EXPECT_THAT(fake.printed.join('\n').toStdString(), HasSubstr("engine: no knowledge base"));
    // Four batches, one initialisation: a failed batch does not cause the knowledge base to be
    // loaded again.
    EXPECT_EQ(fake.service->initAttempts(), 1);
}

TEST(NameRecognition, NamesSentOnceInOrderBlankOnesNot) {
    FakeService fake([](const List& names) {
        // Fewer results than names: the last name stays unrecognised.
        List out;
        // Written as i + 1 < size because size - 1 would wrap around for an empty list. Three
        // names give two results, which the service pairs with the names by position.
        for (std::size_t i = 0; i + 1 < names.size(); ++i)
            out.push_back(resultMap("DX-SYNC-DIALOGUE", Value(0.8)));
        return Value(std::move(out));
    });
    // Six names go in and three are sent: the empty and the all-blank one are dropped, and the
    // second " Boom 1 " is a repeat.
    const auto got = fake.classify({QStringLiteral(" Boom 1 "), QString(), QStringLiteral("   "),
                                    QStringLiteral("Lav 2"), QStringLiteral(" Boom 1 "),
                                    QStringLiteral("Car pass")});
    const auto& calls = fake.log->calls;
    // Stops here if the count is off, since the indexing below relies on three calls. Their order
    // matters: load the knowledge base, ask its version, then classify.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "loadKnowledgeBaseJson");
    EXPECT_EQ(calls[0].arguments, Value(Map{{"json", "{\"version\": 3}"}}));
    EXPECT_EQ(calls[1].method, "knowledgeBaseVersion");
    EXPECT_EQ(calls[2].method, "classifyBatch");
    // " Boom 1 " keeps its outer spaces. Trimming serves to detect blanks, not to change what is
    // sent, and the returned map is keyed by the name as the caller wrote it.
    EXPECT_EQ(calls[2].arguments,
              Value(Map{{"filenames", List{Value(" Boom 1 "), Value("Lav 2"), Value("Car pass")}},
                        {"level", 0}}));
    EXPECT_EQ(got.size(), 2u);
    EXPECT_TRUE(got.count(QStringLiteral(" Boom 1 ")));
    EXPECT_TRUE(got.count(QStringLiteral("Lav 2")));
    EXPECT_THAT(fake.printed.join('\n').toStdString(),
                HasSubstr("[NameRecognition] audio-post KB loaded (version 3)"));
}

TEST(NameRecognition, NothingToAskStartsNothing) {
    FakeService fake([](const List&) { return Value(List{}); });
    EXPECT_TRUE(fake.classify({}).empty());
    EXPECT_TRUE(fake.classify({QStringLiteral(" "), QStringLiteral("\t")}).empty());
    // Initialisation is lazy and comes after the blank names are filtered out, so a call with
    // nothing to ask neither loads the knowledge base nor opens the plug-in.
    EXPECT_EQ(fake.service->initAttempts(), 0);
    EXPECT_EQ(fake.opened, 0);
}

// Takes a working configuration and breaks one stage of initialisation per case: reading the
// asset, opening the plug-in, loading the knowledge base, checking the version. Whatever the
// stage, the caller sees empty results and a printed notice, not an exception.
TEST(NameRecognition, InitialisedOnceAndAFailureIsNotRetried) {
    struct Case {
        const char* name;
        std::function<void(NameRecognitionConfig&)> breakIt;
    };
    const std::vector<Case> cases{
        {"working", [](NameRecognitionConfig&) {}},
        {"asset_missing",
         [](NameRecognitionConfig& c) {
             c.loadKnowledgeBase = []() -> QString { throw ChannelError("no asset"); };
         }},
        {"plug_in_missing",
         [](NameRecognitionConfig& c) {
             c.openChannel = []() -> std::unique_ptr<MethodChannel> {
                 return std::make_unique<NamewrightPlugin>(
                     QStringLiteral("/nonexistent/libnamewright.so"));
             };
         }},
        {"load_refused",
         [](NameRecognitionConfig& c) {
             c.openChannel = []() -> std::unique_ptr<MethodChannel> {
                 return std::make_unique<FakeChannel>(
                     std::make_shared<FakeChannel::Log>(),
                     [](const channel::MethodCall&) -> channel::Reply {
                         // Answers every call with an error, so the first one of initialisation
                         // already fails.
                         return channel::Error{"bad_args", "not JSON", Value()};
                     });
             };
         }},
        {"version_not_integer",
         [](NameRecognitionConfig& c) {
             c.openChannel = []() -> std::unique_ptr<MethodChannel> {
                 return std::make_unique<FakeChannel>(
                     std::make_shared<FakeChannel::Log>(),
                     [](const channel::MethodCall& call) -> channel::Reply {
                         // Loading succeeds here and the version comes as text, so the failure can
                         // come from the version's type alone.
                         if (call.method == "knowledgeBaseVersion")
                             return channel::Success{Value("3")};
                         return channel::Success{Value()};
                     });
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so each case starts from zero, and before the service because
        // the config's lambdas refer to them.
        int batches = 0;
        QStringList printed;
        NameRecognitionConfig config;
        config.loadKnowledgeBase = [] { return QStringLiteral("{}"); };
        config.openChannel = [&batches]() -> std::unique_ptr<MethodChannel> {
            return std::make_unique<FakeChannel>(
                std::make_shared<FakeChannel::Log>(),
                [&batches](const channel::MethodCall& call) -> channel::Reply {
                    if (call.method == "classifyBatch") {
                        ++batches;
                        return channel::Success{Value(List{resultMap("FX-FOLEY", Value(0.9))})};
                    }
                    // This also answers knowledgeBaseVersion with null, and the working case is
                    // still expected to work: a null version is tolerated where the text "3" is
                    // not.
                    return channel::Success{Value()};
                });
        };
        config.print = [&](const QString& line) { printed.append(line); };
        // Applied after the working values are set, so a case overrides just the part it names.
        c.breakIt(config);
        NameRecognitionService service(config);
        const bool works = std::string(c.name) == "working";
        // Three calls with the same name. A broken service must give nothing each time without a
        // second attempt at initialisation; a working one sends a batch each time, as the count of
        // 3 below shows, so answers are not kept between calls.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QCoro::waitFor(service.classifyAll({QStringLiteral("Steps")})).size(),
                      works ? 1u : 0u);
        EXPECT_EQ(service.initAttempts(), 1);
        if (!works) {
            EXPECT_THAT(printed.join('\n').toStdString(),
                        HasSubstr("[NameRecognition] unavailable, using legacy keywords: "));
        } else {
            EXPECT_EQ(batches, 3);
        }
    }
}

TEST(RenameResult, ReadsAndWrites) {
    // 0.725 has no exact binary form and is stored slightly below it, so two decimals give 0.72
    // and not 0.73 in the text checked below.
    Value v = resultMap("DX-SYNC-DIALOGUE", Value(0.725));
    for (auto& e : v.asMap()) {
        if (e.key == Value("instruments"))
            e.value = Value(List{Value("Boom"), Value("Lav")});
        if (e.key == Value("name"))
            e.value = Value("Boom");
    }
    const RenameResult r = RenameResult::fromMap(v);
    EXPECT_EQ(r.topCategory(), QStringLiteral("DX-SYNC-DIALOGUE"));
    EXPECT_EQ(r.toString(), QStringLiteral("RenameResult(input: DX A, categories: "
                                           "[DX-SYNC-DIALOGUE], instruments: [Boom, Lav], "
                                           "name: Boom, confidence: 0.72, uncertain: false)"));
    // An empty map is a valid result: no category, confidence 0.0, not uncertain. Such a result
    // cannot pass the acceptance threshold.
    const RenameResult empty = RenameResult::fromMap(Value(Map{}));
    EXPECT_EQ(empty.topCategory(), std::nullopt);
    EXPECT_EQ(empty.confidence, 0.0);
    EXPECT_FALSE(empty.isUncertain);
}

// --- the real plug-in -------------------------------------------------------------------

// The plug-in of the build, found beside the tests the way the application finds it.
QString realPlugin() {
    const QString path = namewrightLibraryPath(QCoreApplication::applicationDirPath(), QString());
    // An empty string tells the callers that the plug-in is not there, and they skip their test
    // instead of failing it.
    return QFileInfo(path).isFile() ? path : QString();
}

// A few entries in the knowledge base's JSON form, so the plug-in is tested without the
// shipped file.
const char* smallKnowledgeBase = R"({
  "version": 7,
  "instruments": [
    {"category": "dx-sync-dialogue", "instrument": "Boom", "keep": "boom", "option": "strong",
     "alternatives": ["boom mic", "boompole"]},
    {"category": "dx-sync-dialogue", "instrument": "Lavalier", "keep": "lav", "option": "strong",
     "alternatives": ["lavalier", "lavs"]},
    {"category": "fx-foley", "instrument": "Footsteps", "keep": "footsteps", "option": "strong",
     "alternatives": ["steps", "foley steps"]}
  ],
  "generalInfo": []
})";

TEST(RealPlugin, SmallKnowledgeBase) {
    const QString library = realPlugin();
    if (library.isEmpty())
        GTEST_SKIP() << "libnamewright.so is not built beside the tests";
    QStringList printed;
    NameRecognitionConfig config;
    config.loadKnowledgeBase = [] { return QString::fromUtf8(smallKnowledgeBase); };
    config.openChannel = [library]() -> std::unique_ptr<MethodChannel> {
        return std::make_unique<NamewrightPlugin>(library);
    };
    config.print = [&](const QString& line) { printed.append(line); };
    NameRecognitionService service(config);
    // BOOM_A differs from the stored keyword in case and carries an underscore; "Footsteps gravel"
    // has an extra word. "qzxv" resembles no entry and must be absent from the map.
    const auto got = QCoro::waitFor(
        service.classifyAll({QStringLiteral("BOOM_A"), QStringLiteral("Lav 2"),
                             QStringLiteral("Footsteps gravel"), QStringLiteral("qzxv")}));
    EXPECT_THAT(printed.join('\n').toStdString(),
                HasSubstr("[NameRecognition] audio-post KB loaded (version 7)"));
    // Asserted before at(), which would throw on a missing key. The printed lines are added to the
    // message because they say why the service was unavailable.
    ASSERT_TRUE(got.count(QStringLiteral("BOOM_A"))) << printed.join('\n').toStdString();
    EXPECT_EQ(got.at(QStringLiteral("BOOM_A")).subId, QStringLiteral("dx-sync-dialogue"));
    EXPECT_EQ(got.at(QStringLiteral("BOOM_A")).category, Category::speech);
    ASSERT_TRUE(got.count(QStringLiteral("Footsteps gravel")));
    EXPECT_EQ(got.at(QStringLiteral("Footsteps gravel")).subId, QStringLiteral("fx-foley"));
    EXPECT_FALSE(got.count(QStringLiteral("qzxv")));
}

// The constructor itself must throw in three cases: a file with the right name and the wrong
// content, a directory, and a name without a path. The service depends on this to notice an
// unusable plug-in while initialising.
TEST(RealPlugin, NotALibrary) {
    QTemporaryDir dir;
    const QString fake = dir.filePath(QStringLiteral("libnamewright.so"));
    QFile file(fake);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an ELF file");
    // Closed first so the bytes are on disk when the library is opened.
    file.close();
    EXPECT_THROW(NamewrightPlugin{fake}, ChannelError);
    EXPECT_THROW(NamewrightPlugin{dir.path()}, ChannelError);
    EXPECT_THROW(NamewrightPlugin{QStringLiteral("libnamewright.so")}, ChannelError)
        << "a bare name would make dlopen search the system";
}

#ifdef KB_EXPECTATIONS
// The application's own set-up (shipped knowledge base, plug-in beside it) on the names of
// the knowledge base's expectation table: they come back with their sub-categories, or with
// nothing where the table says no answer is to be accepted.
TEST(RealPlugin, ShippedKnowledgeBaseOnRealisticNames) {
    if (realPlugin().isEmpty() ||
        !QFileInfo::exists(knowledgeBaseAssetPath(QCoreApplication::applicationDirPath())))
        GTEST_SKIP() << "the plug-in or the knowledge base asset is not in the build tree";
    // The macro holds the path of the table: one name and its expected id per line, separated by a
    // tab, with # starting a comment line.
    QFile table(QString::fromUtf8(KB_EXPECTATIONS));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    QStringList names;
    std::map<QString, QString> expected;
    for (const QString& line : QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 2) << line.toStdString();
        names << fields[0];
        // Only the id is trimmed, which also removes a carriage return at the end of the line. The
        // name stays as written, because it is the key looked up in the results. For a repeated
        // name the last line wins and it counts once.
        expected[fields[0]] = fields[1].trimmed();
    }
    ASSERT_FALSE(names.isEmpty());
    NameRecognitionConfig config = defaultNameRecognitionConfig();
    QStringList printed;
    // Replaces the output alone; the rest of the default configuration is what is under test.
    config.print = [&](const QString& line) { printed.append(line); };
    NameRecognitionService service(config);
    const auto got = QCoro::waitFor(service.classifyAll(names));
    ASSERT_FALSE(got.empty()) << printed.join('\n').toStdString();
    // The table measures the knowledge base, whose own tests hold it to nine names in ten;
    // here it shows that the application's set-up gives the same answers.
    std::size_t matched = 0;
    std::string misses;
    for (const auto& [name, id] : expected) {
        const auto it = got.find(name);
        // A dash stands for no answer, so a row whose expected id is a dash counts as matched when
        // the service leaves the name out.
        const QString answer = it == got.end() ? QStringLiteral("-") : it->second.subId;
        if (answer == id)
            ++matched;
        else
            misses += "  " + name.toStdString() + ": " + answer.toStdString() + ", expected " +
                      id.toStdString() + "\n";
        // Checked for wrong answers as well: whichever id is returned, its macro category must
        // agree with the catalogue.
        if (it != got.end()) {
            EXPECT_EQ(subcategoryById(answer)->macro, it->second.category) << name.toStdString();
        }
    }
    // With 20 distinct names, 18 matches pass and 17 fail. The misses are listed in the message,
    // so a drop can be traced to its names.
    EXPECT_GE(double(matched), 0.9 * double(expected.size())) << misses;
}
#endif

} // namespace
} // namespace mirelo::naming
