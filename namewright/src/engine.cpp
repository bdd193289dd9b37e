/*
 * Answers channel method calls by running the classifier and turning its results into channel maps
 * and lists. The dispatcher checks a call's arguments, hands them to the engine and turns a failed
 * Result into an error reply. The engine holds one classifier, built from the bundled data when
 * first needed and replaced whole by either load operation; a load that fails leaves the previous
 * one in service. That pointer is read and replaced without a lock, so calls on one engine must
 * not overlap.
 */
#include "engine.hpp"

#include "kb_cache.hpp"

namespace namewright {

namespace fs = std::filesystem;
using channel::Value;

// No integer is refused: -1 and 7 both fall through to rename.
ProcessingLevel TarvoRenameEngine::levelFromRequest(std::int64_t level) {
    if (level == 0)
        return ProcessingLevel::classify;
    if (level == 1)
        return ProcessingLevel::clean;
    return ProcessingLevel::rename;
}

// Builds the bundled classifier on the first call that needs one and hands out the held one
// afterwards. A failure is returned but not remembered, so the next call tries again. After a
// successful load the bundled data is not consulted here.
Result<std::shared_ptr<const TarvoClassifier>> TarvoRenameEngine::ensureClassifier() {
    if (classifier_)
        return classifier_;
    auto classifier = TarvoClassifier::bundled();
    if (!classifier)
        return std::move(classifier).error();
    classifier_ = std::move(classifier).value();
    return classifier_;
}

Result<Value> TarvoRenameEngine::classify(std::string_view name, std::int64_t level) {
    auto classifier = ensureClassifier();
    if (!classifier)
        return std::move(classifier).error();
    return encode((*classifier)->classify(name, levelFromRequest(level)));
}

Result<Value> TarvoRenameEngine::classifyBatch(const std::vector<std::string>& names,
                                               std::int64_t level) {
    auto classifier = ensureClassifier();
    if (!classifier)
        return std::move(classifier).error();
    const auto results = (*classifier)->classifyBatch(names, levelFromRequest(level));
    // A large batch is turned into maps on the worker threads as well: done on the calling
    // thread, this step alone would take about as long as the parallel recognition.
    channel::List list(results.size());
    // Each index assigns to its own element of a list that already has its full size, so no two
    // threads touch the same slot, nothing reallocates, and results keep the order of the names.
    auto encodeAt = [&](std::size_t i) { list[i] = encode(results[i]); };
    // A batch of exactly parallelBatchSize already takes the threaded path; smaller ones stay on
    // the calling thread.
    if (results.size() >= TarvoClassifier::parallelBatchSize) {
        concurrentFor(results.size(), encodeAt);
    } else {
        for (std::size_t i = 0; i < results.size(); ++i)
            encodeAt(i);
    }
    return Value(std::move(list));
}

// Asking for the version counts as a need too: with nothing loaded yet it builds the bundled
// classifier, and so it can fail.
Result<std::int32_t> TarvoRenameEngine::knowledgeBaseVersion() {
    auto classifier = ensureClassifier();
    if (!classifier)
        return std::move(classifier).error();
    return (*classifier)->knowledgeBase().version();
}

Result<void> TarvoRenameEngine::loadKnowledgeBase(std::string_view json) {
    auto kb = KnowledgeBase::fromData(json);
    if (!kb)
        return std::move(kb).error();
    // Reached only once the text has compiled, so a rejected one leaves the current classifier in
    // place.
    classifier_ = std::make_shared<const TarvoClassifier>(std::move(kb).value());
    return {};
}

// There are three outcomes: an error for a refused name, the path of the first match, or an empty
// optional when no bundle has the file. For bundles A and B and the name "x", the order is
// A/TarvoRenameKit.bundle/x.json, A/x.json, then the same two places in B.
Result<std::optional<fs::path>>
TarvoRenameEngine::bundledResource(std::string_view named, const std::vector<fs::path>& bundles) {
    // An empty name would be the hidden file ".json".
    if (named.empty() || named.find('/') != std::string_view::npos ||
        named.find('\0') != std::string_view::npos || named.starts_with('.'))
        return TarvoRenameError::invalidArgument(
            "name must be a plain file name, without a path separator or a leading dot");
    const std::string fileName = std::string(named) + ".json";
    // Passed so that a missing or unreadable folder counts as "not there" instead of throwing; its
    // value is not looked at, and the search goes on with the next place.
    std::error_code ec;
    for (const fs::path& bundle : bundles) {
        const fs::path nested = bundle / "TarvoRenameKit.bundle";
        if (fs::is_directory(nested, ec)) {
            const fs::path file = nested / fileName;
            if (fs::is_regular_file(file, ec))
                return std::optional<fs::path>(file);
        }
        const fs::path file = bundle / fileName;
        if (fs::is_regular_file(file, ec))
            return std::optional<fs::path>(file);
    }
    return std::optional<fs::path>();
}

Result<void> TarvoRenameEngine::loadBundledKnowledgeBase(std::string_view named) {
    auto location =
        bundledResource(named, bundles_.empty() ? KnowledgeBase::resourceBundles() : bundles_);
    if (!location)
        return std::move(location).error();
    // The Result says whether the name was acceptable, the optional inside it whether a file was
    // found, so both need their own test before the path is used.
    if (!*location)
        return TarvoRenameError::bundledNotFound(std::string(named) + ".json");
    auto text = KnowledgeBase::readFile(**location);
    if (!text)
        return std::move(text).error();
    // The cache directory may itself be empty when no caches folder can be had; the load is still
    // attempted then.
    auto kb = KnowledgeBase::fromJson(*text, KBCache::defaultDirectory());
    if (!kb)
        return std::move(kb).error();
    classifier_ = std::make_shared<const TarvoClassifier>(std::move(kb).value());
    return {};
}

namespace {

Value textList(const std::vector<std::string>& texts) {
    channel::List list;
    list.reserve(texts.size());
    for (const std::string& t : texts)
        list.emplace_back(t);
    return Value(std::move(list));
}

// Maps are filled entry by entry: a braced list of entries would copy every nested value.
void put(channel::Map& map, const char* key, Value value) {
    // Appends without looking for an equal key, so a caller must put each key once.
    map.push_back({Value(key), std::move(value)});
}

} // namespace

Value TarvoRenameEngine::encode(const RenameResult& result) {
    channel::Map scores;
    scores.reserve(result.categoryScores.size());
    for (const auto& [category, score] : result.categoryScores)
        put(scores, category.c_str(), Value(score));

    channel::List matches;
    matches.reserve(result.matches.size());
    for (const InstrumentMatch& m : result.matches) {
        channel::List range;
        range.reserve(m.range.size());
        for (std::int64_t position : m.range)
            range.emplace_back(position);
        channel::Map match;
        match.reserve(6);
        put(match, "category", Value(m.category));
        // Present as null when absent: readers take null for "no instrument".
        put(match, "instrument", m.instrument ? Value(*m.instrument) : Value());
        put(match, "keyword", Value(m.keyword));
        put(match, "matchedText", Value(m.matchedText));
        put(match, "range", Value(std::move(range)));
        put(match, "confidence", Value(m.confidence));
        matches.emplace_back(std::move(match));
    }

    channel::Map map;
    // Nine entries are put for every result and two more only when present.
    map.reserve(11);
    put(map, "input", Value(result.input));
    // The enumerator's own number goes to the reader, so renumbering ProcessingLevel would change
    // the replies.
    put(map, "level", Value(static_cast<std::int64_t>(result.level)));
    put(map, "categories", textList(result.categories));
    put(map, "instruments", textList(result.instruments));
    put(map, "keywords", textList(result.keywords));
    put(map, "confidence", Value(result.confidence));
    put(map, "categoryScores", Value(std::move(scores)));
    put(map, "isUncertain", Value(result.isUncertain));
    put(map, "matches", Value(std::move(matches)));
    // These two keys are left out when absent, unlike a match's "instrument", so a reader must
    // test for the key itself.
    if (result.cleanedName)
        put(map, "cleanedName", Value(*result.cleanedName));
    if (result.name)
        put(map, "name", Value(*result.name));
    return Value(std::move(map));
}

// ---- dispatch ----

namespace {

channel::Error badArgs(const char* message) {
    return channel::Error{"bad_args", std::string(message), Value()};
}

channel::Reply engineReply(const TarvoRenameError& error) {
    // A refused argument is the caller's to mend, as with a missing one.
    const char* code =
        error.kind() == TarvoRenameError::Kind::invalidArgument ? "bad_args" : "engine";
    return channel::Error{code, error.description(), Value()};
}

// Null stands for a missing key and for a value of another type alike, which is why callers have
// one message for both. The pointer leads into the arguments and must not outlive them.
const std::string* textArgument(const Value& arguments, std::string_view key) {
    const Value* v = arguments.find(key);
    return v && v->isText() ? &v->asText() : nullptr;
}

std::int64_t levelArgument(const Value& arguments) {
    const Value* v = arguments.find("level");
    // A missing or non-integer level is not an error but means rename. The number goes back
    // through levelFromRequest, so this holds only while the enumerator's value is neither 0 nor
    // 1.
    return v && v->isInt() ? v->asInt() : static_cast<std::int64_t>(ProcessingLevel::rename);
}

// A map whose keys are all text, else an empty map, so that every required key is missing.
const Value& argumentsOf(const Value& arguments) {
    // Static because a reference to it is returned; a local map would be gone by the time the
    // caller reads it.
    static const Value none{channel::Map{}};
    if (!arguments.isMap())
        return none;
    for (const channel::MapEntry& entry : arguments.asMap()) {
        if (!entry.key.isText())
            return none;
    }
    return arguments;
}

} // namespace

// Method names are matched exactly, and an unknown one gets NotImplemented, not an error. The
// version query reads no arguments, so it is answered whatever was sent with it.
channel::Reply TarvoRenamePlugin::handle(const channel::MethodCall& call) {
    const Value& arguments = argumentsOf(call.arguments);
    if (call.method == "classify") {
        const std::string* filename = textArgument(arguments, "filename");
        if (!filename)
            return badArgs("filename is required");
        auto result = engine_.classify(*filename, levelArgument(arguments));
        if (!result)
            return engineReply(result.error());
        return channel::Success{std::move(result).value()};
    }
    if (call.method == "classifyBatch") {
        const Value* filenames = arguments.find("filenames");
        if (!filenames || !filenames->isList())
            return badArgs("filenames is required");
        std::vector<std::string> names;
        names.reserve(filenames->asList().size());
        // One element that is not text refuses the whole batch before the engine runs; skipping it
        // would shift the later results against their names. An empty list passes.
        for (const Value& name : filenames->asList()) {
            if (!name.isText())
                return badArgs("filenames is required");
            names.push_back(name.asText());
        }
        auto result = engine_.classifyBatch(names, levelArgument(arguments));
        if (!result)
            return engineReply(result.error());
        return channel::Success{std::move(result).value()};
    }
    if (call.method == "knowledgeBaseVersion") {
        auto version = engine_.knowledgeBaseVersion();
        if (!version)
            return engineReply(version.error());
        return channel::Success{Value(std::int64_t{*version})};
    }
    if (call.method == "loadKnowledgeBaseJson") {
        const std::string* json = textArgument(arguments, "json");
        if (!json)
            return badArgs("json is required");
        auto loaded = engine_.loadKnowledgeBase(*json);
        if (!loaded)
            return engineReply(loaded.error());
        // A successful load has no data to return, so the reply is true; a failure arrives as an
        // error, not as false.
        return channel::Success{Value(true)};
    }
    if (call.method == "loadBundledKnowledgeBase") {
        const std::string* name = textArgument(arguments, "name");
        if (!name)
            return badArgs("name is required");
        auto loaded = engine_.loadBundledKnowledgeBase(*name);
        if (!loaded)
            return engineReply(loaded.error());
        return channel::Success{Value(true)};
    }
    return channel::NotImplemented{};
}

} // namespace namewright
