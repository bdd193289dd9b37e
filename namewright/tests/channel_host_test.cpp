// The channel "namewright" through the exported entry point: every method, argument check and
// error code through the command-line host, the host's own behaviour, and call sequences that
// need one plug-in across several calls.
#include "common/build_paths.hpp"
#include "engine.hpp"
#include "namewright/namewright.h"
#include "recognition_kb.hpp"
#include "test_support.hpp"

#include "channel/codec.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace namewright {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::readFile;
using testing::writeFile;

// A status of -1 means the host was never started. Otherwise it is the exit code, or 128 plus the
// signal number.
struct HostRun {
    int status = -1;
    std::string out;
    std::string err;

    // Throws when the output is not JSON, which includes empty output, so a host that printed
    // nothing fails the test here.
    json reply() const { return json::parse(out); }
};

// Runs the host without a shell, with the caches folder and standard input of the test.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        kbFile = temp.path() / "kb.json";
        writeFile(kbFile, testing::recognitionKnowledgeBase);
        // Only the outer folder is made here; the TarvoRenameKit folder that a later test lists
        // inside it is created during the host's run.
        fs::create_directory(temp.path() / "cache");
    }

    // All three streams are files, not pipes, so large input or output cannot block the host while
    // the test waits for it. Each run in a test reuses the same three paths.
    HostRun run(std::vector<std::string> args, const std::string& input = "") {
        const fs::path in = temp.path() / "stdin";
        const fs::path out = temp.path() / "stdout";
        const fs::path err = temp.path() / "stderr";
        writeFile(in, input);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        // Truncating matters because the previous run's output is still at this path; a shorter
        // reply would otherwise keep the old tail.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // This entry serves as both the program to start and its argv[0]. posix_spawn does not
        // search PATH, so it has to be a path.
        args.insert(args.begin(), NAMEWRIGHT_CALL);
        // These pointers lead into the strings of args, so args must not change from here until
        // the spawn. The list ends with a null pointer, as exec requires.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // This is the host's whole environment, not an addition to the test's own. A variable set
        // for the test run, such as a library path, does not reach the host.
        std::vector<std::string> env{"XDG_CACHE_HOME=" + (temp.path() / "cache").string(),
                                     "HOME=" + temp.path().string()};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        HostRun result;
        // Waiting only after a successful spawn matters: pid would still be 0, and waitpid would
        // then wait for any child in the process group.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A host killed by signal 11 gives 139, so a crash cannot pass for the exit codes 1
            // and 2 that the tests expect.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after the wait, when the host has written everything.
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    // One call on a plug-in that has the test knowledge base loaded.
    json loaded(const std::string& method, const std::string& arguments = "") {
        // Each call starts a new process that loads the file again, so nothing carries over from
        // one call to the next.
        std::vector<std::string> args{"--knowledge-base", kbFile.string(), method};
        if (!arguments.empty())
            args.push_back(arguments);
        const HostRun r = run(args);
        // The ASSERT macros return without a value and do not compile in a function that returns
        // json, so a bad status is recorded and parsing goes on.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.reply();
    }

    // A copy of the plug-in in a folder of its own, with the given resources beside it.
    fs::path pluginWith(const std::vector<std::pair<std::string, std::string>>& resources) {
        // A second call in the same test uses the same folder: the library is overwritten, but
        // resources from the first call stay beside it.
        const fs::path folder = temp.path() / "plugin";
        fs::create_directories(folder);
        fs::copy_file(NAMEWRIGHT_LIBRARY, folder / "libnamewright.so",
                      fs::copy_options::overwrite_existing);
        for (const auto& [name, content] : resources) {
            // A name may contain a folder, as in "TarvoRenameKit.bundle/extra.json", which has to
            // exist before the file is written.
            fs::create_directories((folder / name).parent_path());
            writeFile(folder / name, content);
        }
        return folder / "libnamewright.so";
    }

    testing::TempFolder temp;
    fs::path kbFile;
};

// Builds the whole reply, so comparing with it also checks that details is present as null and
// that no other key appears.
json error(const char* code, const std::string& message) {
    return json{{"error", {{"code", code}, {"message", message}, {"details", nullptr}}}};
}

TEST_F(Host, ArgumentChecksAnswerBadArgs) {
    struct Case {
        const char* method;
        const char* arguments;
        const char* message;
    };
    // The rows go from no arguments at all to a wrong container, a wrong type, null and a wrong
    // key. One element that is not text refuses a whole batch. An empty bundled name is text, so
    // it passes the "required" check and fails the file-name rule.
    const std::vector<Case> cases{
        {"classify", "", "filename is required"},
        {"classify", "{}", "filename is required"},
        {"classify", R"(["Kick"])", "filename is required"},
        {"classify", R"({"filename": 3})", "filename is required"},
        {"classify", R"({"filename": null})", "filename is required"},
        {"classifyBatch", R"({"filenames": ["a", 1]})", "filenames is required"},
        {"classifyBatch", R"({"filenames": "a"})", "filenames is required"},
        {"classifyBatch", R"({"filename": ["a"]})", "filenames is required"},
        {"loadKnowledgeBaseJson", R"({"json": {"version": 1}})", "json is required"},
        {"loadBundledKnowledgeBase", R"({"name": 4})", "name is required"},
        {"loadBundledKnowledgeBase", R"({"name": "../kb"})",
         "name must be a plain file name, without a path separator or a leading dot"},
        {"loadBundledKnowledgeBase", R"({"name": ".hidden"})",
         "name must be a plain file name, without a path separator or a leading dot"},
        {"loadBundledKnowledgeBase", R"({"name": ""})",
         "name must be a plain file name, without a path separator or a leading dot"},
        {"loadBundledKnowledgeBase", R"({"name": "/etc/kb"})",
         "name must be a plain file name, without a path separator or a leading dot"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{c.method};
        // An empty string stands for leaving the argument out, which differs from passing an empty
        // one to the host.
        if (*c.arguments)
            args.push_back(c.arguments);
        const HostRun r = run(args);
        // An error reply is still a reply, so the host exits with 0; code 2 is for calls that the
        // host itself turns down.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.reply(), error("bad_args", c.message)) << c.method << " " << c.arguments;
    }
}

TEST_F(Host, UnknownMethodsAreNotImplemented) {
    // Names are matched exactly, including case. The argument would suit classify, so only the
    // method name can cause the reply.
    for (const char* method : {"Classify", "classifybatch", "version", ""}) {
        const HostRun r = run({method, R"({"filename": "x"})"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.reply(), (json{{"notImplemented", true}})) << method;
    }
}

TEST_F(Host, EngineErrorsCarryTheirDescription) {
    // No knowledge base was shipped beside the plug-in of the build tree's copy.
    const fs::path bare = pluginWith({});
    const HostRun version = run({"--library", bare.string(), "knowledgeBaseVersion"});
    EXPECT_EQ(version.reply()["error"]["code"], "engine");
    EXPECT_NE(version.out.find("could not locate bundled resource 'knowledge_base.json'"),
              std::string::npos);
    // Even an empty batch needs a knowledge base, so it fails here although there is nothing to
    // classify.
    const HostRun batch =
        run({"--library", bare.string(), "classifyBatch", R"({"filenames": []})"});
    EXPECT_EQ(batch.reply()["error"]["code"], "engine");

    // The outer JSON is well formed and gets past the host; only the text inside it is broken, so
    // the error comes from the engine.
    const HostRun invalid = run({"loadKnowledgeBaseJson", R"({"json": "{not json"})"});
    EXPECT_EQ(invalid.reply()["error"]["code"], "engine");
    // This text parses, but its keep holds two blanks. The message names the entry by index and
    // quotes the value.
    const HostRun blank = run(
        {"loadKnowledgeBaseJson",
         R"({"json": "{\"version\": 1, \"instruments\": [{\"category\": \"x\", \"keep\": \"  \"}], \"generalInfo\": []}"})"});
    EXPECT_EQ(
        blank.reply(),
        error("engine",
              "invalid knowledge-base JSON: instruments[0]: keep '  ' has no letter or digit"));

    // The caller gives the name without its extension; the message shows that ".json" was added.
    const HostRun missing = run({"loadBundledKnowledgeBase", R"({"name": "nowhere"})"});
    EXPECT_EQ(missing.reply()["error"]["code"], "engine");
    EXPECT_NE(missing.out.find(
                  "bundled knowledge base 'nowhere.json' not found in TarvoRenameKit.bundle"),
              std::string::npos);
}

TEST_F(Host, LoadedKnowledgeBaseAnswersEveryMethod) {
    // The 7 is the version of the test knowledge base, and later tests use it to tell which one is
    // loaded.
    EXPECT_EQ(loaded("knowledgeBaseVersion"), (json{{"success", 7}}));
    EXPECT_EQ(
        loaded("loadKnowledgeBaseJson", json{{"json", testing::recognitionKnowledgeBase}}.dump()),
        (json{{"success", true}}));

    // Level 7 is an integer but not a known level, so the reply falls back to 2 and carries both
    // texts.
    const json kick = loaded("classify", R"({"filename": "Kick In.wav", "level": 7})");
    const json& result = kick["success"];
    EXPECT_EQ(result["input"], "Kick In.wav");
    EXPECT_EQ(result["level"], 2);
    EXPECT_EQ(result["categories"], json({"DRUMS"}));
    EXPECT_EQ(result["instruments"], json({"kick"}));
    EXPECT_EQ(result["keywords"], json({"Kick"}));
    EXPECT_EQ(result["cleanedName"], "KICK IN");
    EXPECT_EQ(result["name"], "KICK IN");
    EXPECT_EQ(result["isUncertain"], false);
    EXPECT_NEAR(result["confidence"].get<double>(), 0.8254, 1e-9);
    // The end is exclusive: "Kick" takes positions 0 to 3, giving 0 and 4.
    EXPECT_EQ(result["matches"][0]["range"], json({0, 4}));
    EXPECT_EQ(result["matches"][0]["matchedText"], "Kick");

    // Level: missing or not an integer means 2; 0 leaves both texts out, 1 keeps one.
    EXPECT_EQ(loaded("classify", R"({"filename": "Kick", "level": 1.0})")["success"]["level"], 2);
    const json bare = loaded("classify", R"({"filename": "Kick", "level": 0})")["success"];
    EXPECT_FALSE(bare.contains("cleanedName"));
    EXPECT_FALSE(bare.contains("name"));
    const json clean = loaded("classify", R"({"filename": "Kick", "level": 1})")["success"];
    EXPECT_TRUE(clean.contains("cleanedName"));
    EXPECT_FALSE(clean.contains("name"));
    // A negative integer falls back in the same way as one that is too large.
    EXPECT_EQ(loaded("classify", R"({"filename": "Kick", "level": -4})")["success"]["level"], 2);

    // An entry without instrument: the key is there, with null.
    const json rhodes = loaded("classify", R"({"filename": "Rhodes"})")["success"]["matches"][0];
    // This has to stop the test on failure, because indexing a const json object with a missing
    // key is undefined.
    ASSERT_TRUE(rhodes.contains("instrument"));
    EXPECT_TRUE(rhodes["instrument"].is_null());

    // A parallel batch answers in order, each as the single call does.
    json names = json::array();
    // Even positions hold "Rhodes" and odd ones a numbered name, so position 3 is "Gtr Tom 3". A
    // result in the wrong place would show up in the comparison below.
    for (int i = 0; i < 70; ++i)
        names.push_back(i % 2 ? "Gtr Tom " + std::to_string(i) : std::string("Rhodes"));
    const json batch = loaded("classifyBatch", json{{"filenames", names}, {"level", 1}}.dump());
    ASSERT_EQ(batch["success"].size(), 70u);
    EXPECT_EQ(batch["success"][3],
              loaded("classify", R"({"filename": "Gtr Tom 3", "level": 1})")["success"]);
    // With a knowledge base loaded, an empty batch succeeds with an empty list.
    EXPECT_EQ(loaded("classifyBatch", R"({"filenames": []})"), (json{{"success", json::array()}}));
}

TEST_F(Host, BundledKnowledgeBasesAreFoundBesideThePlugin) {
    // Covers the places a resource can be: beside the library and in the bundle folder next to it.
    // The versions 42 and 43 differ from the 7 of the default knowledge base.
    const fs::path plugin =
        pluginWith({{"knowledge_base.json", testing::recognitionKnowledgeBase},
                    {"TarvoRenameKit.bundle/extra.json",
                     R"({"version": 42, "instruments": [], "generalInfo": []})"},
                    {"plain.json", R"({"version": 43, "instruments": [], "generalInfo": []})"},
                    {"broken.json", "{"}});
    // No knowledge base is named on the command line, so the version 7 can only come from the
    // knowledge_base.json beside the library.
    EXPECT_EQ(run({"--library", plugin.string(), "knowledgeBaseVersion"}).reply(),
              (json{{"success", 7}}));
    // The lazy step stored the compiled knowledge base in the caches folder.
    EXPECT_EQ(testing::fileNames(temp.path() / "cache" / "TarvoRenameKit").size(), 1u);
    // A second process with the same caches folder, which now holds the stored file, must still
    // answer normally.
    EXPECT_EQ(run({"--library", plugin.string(), "classify", R"({"filename": "Kick"})"})
                  .reply()["success"]["categories"],
              json({"DRUMS"}));
    for (const char* name : {"extra", "plain"}) {
        const std::string args = json{{"name", name}}.dump();
        EXPECT_EQ(run({"--library", plugin.string(), "loadBundledKnowledgeBase", args}).reply(),
                  (json{{"success", true}}))
            << name;
    }
    // The file is found but is not valid JSON. The code is the same as for a missing file, so only
    // the message tells the two apart.
    EXPECT_EQ(
        run({"--library", plugin.string(), "loadBundledKnowledgeBase", R"({"name": "broken"})"})
            .reply()["error"]["code"],
        "engine");
}

TEST_F(Host, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // The rows cover a missing method, broken JSON as an argument and on standard input, a number
    // of 2^64 - 1 that does not fit a signed 64-bit integer, excessive nesting, an unreadable
    // knowledge base and an unknown option.
    const std::vector<Case> cases{
        {{}, ""},
        {{"classify", "{not json"}, ""},
        {{"classify", "-"}, "[1, "},
        {{"classify", R"({"n": 18446744073709551615})"}, ""},
        // Nested past anything the channel carries: refused before it is converted.
        {{"classify", "-"}, std::string(100000, '[') + std::string(100000, ']')},
        {{"--knowledge-base", "/nonexistent/kb.json", "classify"}, ""},
        {{"--bogus", "classify"}, ""},
    };
    for (const Case& c : cases) {
        const HostRun r = run(c.args, c.input);
        EXPECT_EQ(r.status, 2) << (c.args.empty() ? "" : c.args[0]) << ": " << r.err;
        // Nothing goes to standard output on a usage error, so a caller that reads replies there
        // never sees half of one.
        EXPECT_TRUE(r.out.empty());
    }
    // A library that cannot be loaded is not a usage error and has its own code, 1.
    EXPECT_EQ(run({"--library", (temp.path() / "none.so").string(), "classify"}).status, 1);
}

TEST_F(Host, ArgumentsCanComeFromStandardInput) {
    // A "-" in place of the arguments makes the host read them from standard input.
    const HostRun r = run({"--knowledge-base", kbFile.string(), "classify", "-"},
                          R"({"filename": "Bass Gtr 2 Room"})");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.reply()["success"]["name"], "BASS GTR 2 ROOM");
}

// ---- one plug-in across several calls ----

channel::Reply call(TarvoRenamePlugin& plugin, const std::string& method,
                    channel::Value arguments) {
    // Calls the plug-in object directly, with no codec or host between, so its state lasts from
    // one call to the next.
    return plugin.handle(channel::MethodCall{method, std::move(arguments)});
}

// Builds a map with a single text key, the shape that the methods expect for their arguments.
channel::Value args(const char* key, channel::Value value) {
    return channel::Value(channel::Map{{channel::Value(key), std::move(value)}});
}

// The order matters: a good load first, then three that fail in different ways, and the version
// last.
TEST(Plugin, AFailedLoadKeepsThePreviousKnowledgeBase) {
    TarvoRenamePlugin plugin;
    ASSERT_TRUE(std::holds_alternative<channel::Success>(
        call(plugin, "loadKnowledgeBaseJson", args("json", testing::recognitionKnowledgeBase))));
    // The first text is not JSON at all. The second parses, but its keep has no letter or digit,
    // so it fails at a later check.
    for (
        const char* bad :
        {"{",
         R"({"version": 1, "instruments": [{"category": "a", "keep": "-"}], "generalInfo": []})"}) {
        const auto failed = call(plugin, "loadKnowledgeBaseJson", args("json", bad));
        ASSERT_TRUE(std::holds_alternative<channel::Error>(failed));
        EXPECT_EQ(std::get<channel::Error>(failed).code, "engine");
    }
    // Points the search at a folder that does not exist, so the bundled load has to fail.
    plugin.engine().setResourceBundles({"/nonexistent"});
    EXPECT_TRUE(std::holds_alternative<channel::Error>(
        call(plugin, "loadBundledKnowledgeBase", args("name", "kb"))));
    const auto version = call(plugin, "knowledgeBaseVersion", channel::Value());
    ASSERT_TRUE(std::holds_alternative<channel::Success>(version));
    // A half-applied load of the second bad text would show here as version 1 instead of 7.
    EXPECT_EQ(std::get<channel::Success>(version).value, channel::Value(7));
}

TEST(Plugin, MapsWithKeysOtherThanTextCountAsNoArguments) {
    TarvoRenamePlugin plugin;
    // The filename entry alone would be valid; the integer key beside it makes the whole map count
    // as missing.
    const channel::Value mixed(channel::Map{{channel::Value("filename"), channel::Value("Kick")},
                                            {channel::Value(1), channel::Value("x")}});
    const auto reply = call(plugin, "classify", mixed);
    ASSERT_TRUE(std::holds_alternative<channel::Error>(reply));
    EXPECT_EQ(std::get<channel::Error>(reply).message, "filename is required");
}

// The entry point itself, loaded as the application loads it.
TEST(EntryPoint, UndecodableCallsGetAnErrorReply) {
    // RTLD_NOW resolves every symbol at once, so a missing one fails here and not in the middle of
    // a call. RTLD_LOCAL keeps the library's symbols out of later lookups by others.
    void* library = ::dlopen(NAMEWRIGHT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // The type comes from the public header while the address is looked up by name, so the call
    // below follows the declared signature.
    auto* entry = reinterpret_cast<decltype(&namewright_handle_method_call)>(
        ::dlsym(library, NAMEWRIGHT_ENTRY_POINT));
    ASSERT_NE(entry, nullptr);
    auto send = [entry](const channel::Bytes& bytes) {
        channel::Bytes reply;
        int calls = 0;
        // The callback is a plain function pointer and cannot capture, so the places to write to
        // travel through the context pointer.
        struct Sink {
            channel::Bytes* reply;
            int* calls;
        } sink{&reply, &calls};
        entry(
            bytes.data(), bytes.size(),
            [](void* context, const std::uint8_t* data, std::size_t size) {
                auto* s = static_cast<Sink*>(context);
                // The bytes are copied during the callback, so the test does not depend on the
                // buffer once the callback returns.
                s->reply->assign(data, data + size);
                ++*s->calls;
            },
            &sink);
        // Checked as soon as the entry point returns: the reply must have come by then, exactly
        // once.
        EXPECT_EQ(calls, 1);
        return channel::decodeReply(reply);
    };
    // None of these decodes as a method call, and each must still get a reply, so that a caller is
    // not left waiting.
    for (const channel::Bytes& garbage :
         {channel::Bytes{}, channel::Bytes{7, 200, 'x'}, channel::Bytes{3, 0, 0, 0, 0, 0}}) {
        auto reply = send(garbage);
        ASSERT_TRUE(std::holds_alternative<channel::Reply>(reply));
        const auto* error = std::get_if<channel::Error>(&std::get<channel::Reply>(reply));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, "bad_args");
    }
    // This call is well formed, so the unknown method is answered as not implemented and not as
    // bad_args.
    auto unknown = send(channel::encodeCall({"nothing", channel::Value()}));
    EXPECT_TRUE(std::holds_alternative<channel::NotImplemented>(std::get<channel::Reply>(unknown)));
    entry(nullptr, 0, nullptr, nullptr); // no reply function: nothing happens
    ::dlclose(library);
}

} // namespace
} // namespace namewright
