/*
 * Turns knowledge-base JSON into the compiled blob and wraps the validated result in a
 * KnowledgeBase. Text goes through decode into raw entries, through Compiler into entries and
 * numbered patterns, then through the automaton and KBSerializer into bytes. Both a cached blob
 * and a fresh one pass CompiledKB::validating before use, so readers meet the same checked form
 * either way. The loaders all end in fromJson, which alone decides between cache and compilation.
 * Failures travel as Result values carrying a TarvoRenameError, and the first one found stops the
 * work.
 */
#include "knowledge_base.hpp"

#include "common/json_depth.hpp"
#include "kb_cache.hpp"
#include "normalizer.hpp"
#include "sha256.hpp"
#include "unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace namewright {

namespace fs = std::filesystem;
using nlohmann::json;

std::string TarvoRenameError::description() const {
    switch (kind_) {
    case Kind::resourceNotFound:
        return "TarvoRenameKit: could not locate bundled resource '" + detail_ +
               "'. Load the knowledge base explicitly from a file with "
               "KnowledgeBase::contentsOf or from its JSON bytes with KnowledgeBase::fromData.";
    case Kind::readFailed:
        return "could not read the knowledge base: " + detail_;
    case Kind::decodingFailed:
        return "invalid knowledge-base JSON: " + detail_;
    case Kind::tooLarge:
        return "knowledge base too large to compile: " + detail_;
    case Kind::internal:
        return "knowledge base compilation failed: " + detail_;
    case Kind::bundledNotFound:
        return "TarvoRename error 404: bundled knowledge base '" + detail_ +
               "' not found in TarvoRenameKit.bundle";
    case Kind::invalidArgument:
        return detail_;
    }
    // Reached only when kind_ matches none of the cases above; the bare detail is still a usable
    // message.
    return detail_;
}

namespace {

// ---- decoding ----

struct RawEntry {
    std::string path; // "instruments[3]", for errors
    std::string category;
    std::optional<std::string> instrument;
    // Absent and empty are treated alike later: Compiler::add skips the whole entry, its
    // alternatives included.
    std::optional<std::string> keep;
    std::optional<std::string> option;
    std::vector<std::string> alternatives;
};

// Holds only what compilation needs. The "adjectives" object is checked by decode but leaves
// nothing here.
struct RawKnowledgeBase {
    std::int64_t version = 0; // low 64 bits of the JSON integer; only the low 32 are kept
    std::vector<RawEntry> instruments;
    std::vector<RawEntry> generalInfo;
};

// Reads one object's keys; a JSON null counts as absent. Errors name the path of the value.
class ObjectReader {
public:
    ObjectReader(const json& object, std::string path) : object_(object), path_(std::move(path)) {}

    // The pointer leads into the object being read, so it is valid only as long as that JSON tree
    // is.
    const json* find(const char* key) const {
        const auto it = object_.find(key);
        if (it == object_.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    Result<std::string> requiredString(const char* key) const {
        const json* v = find(key);
        if (!v)
            return TarvoRenameError::decodingFailed(path_ + ": missing key '" + key + "'");
        return string(*v, key);
    }

    // Has three outcomes: an error for a value of the wrong type, success holding an empty
    // optional for an absent or null key, and success holding the text. Callers must test the
    // Result before looking at the optional inside.
    Result<std::optional<std::string>> optionalString(const char* key) const {
        const json* v = find(key);
        if (!v)
            return std::optional<std::string>{};
        auto s = string(*v, key);
        if (!s)
            return std::move(s).error();
        return std::optional<std::string>{std::move(s).value()};
    }

    Result<std::vector<std::string>> optionalStrings(const char* key) const {
        const json* v = find(key);
        if (!v)
            return std::vector<std::string>{};
        return strings(*v, path_ + "." + key);
    }

    // Static because the adjective lists are checked with it too, without a reader. A null element
    // is an error here, unlike a null key, and the message gives its position, as in
    // "instruments[3].alternatives[1]: expected a string".
    static Result<std::vector<std::string>> strings(const json& v, const std::string& path) {
        if (!v.is_array())
            return TarvoRenameError::decodingFailed(path + ": expected an array of strings");
        std::vector<std::string> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_string())
                return TarvoRenameError::decodingFailed(path + "[" + std::to_string(i) +
                                                        "]: expected a string");
            out.push_back(v[i].get<std::string>());
        }
        return out;
    }

private:
    Result<std::string> string(const json& v, const char* key) const {
        if (!v.is_string())
            return TarvoRenameError::decodingFailed(path_ + "." + key + ": expected a string");
        return v.get<std::string>();
    }

    // Held by reference: the JSON object must outlive the reader. In decodeEntries it is an
    // element of the tree that decode owns.
    const json& object_;
    std::string path_;
};

// The list itself must be present, though it may be empty. One malformed item rejects the whole
// list, so a partly decoded knowledge base never reaches the compiler.
Result<std::vector<RawEntry>> decodeEntries(const json& root, const char* key, bool instruments) {
    const std::string listPath = key;
    const auto it = root.find(key);
    if (it == root.end() || it->is_null())
        return TarvoRenameError::decodingFailed("missing key '" + listPath + "'");
    if (!it->is_array())
        return TarvoRenameError::decodingFailed(listPath + ": expected an array");
    std::vector<RawEntry> out;
    out.reserve(it->size());
    for (std::size_t i = 0; i < it->size(); ++i) {
        const json& item = (*it)[i];
        const std::string path = listPath + "[" + std::to_string(i) + "]";
        if (!item.is_object())
            return TarvoRenameError::decodingFailed(path + ": expected an object");
        const ObjectReader reader(item, path);
        RawEntry e;
        // Kept with the entry because Compiler::add can also reject it, long after the JSON
        // position is otherwise gone.
        e.path = path;
        auto category = reader.requiredString("category");
        if (!category)
            return std::move(category).error();
        e.category = std::move(category).value();
        auto keep = reader.optionalString("keep");
        if (!keep)
            return std::move(keep).error();
        e.keep = std::move(keep).value();
        auto alternatives = reader.optionalStrings("alternatives");
        if (!alternatives)
            return std::move(alternatives).error();
        e.alternatives = std::move(alternatives).value();
        if (instruments) {
            auto instrument = reader.optionalString("instrument");
            if (!instrument)
                return std::move(instrument).error();
            e.instrument = std::move(instrument).value();
            auto option = reader.optionalString("option");
            if (!option)
                return std::move(option).error();
            e.option = std::move(option).value();
        } else {
            auto type = reader.optionalString("type"); // checked, not used
            if (!type)
                return std::move(type).error();
        }
        out.push_back(std::move(e));
    }
    return out;
}

// A knowledge base nests four levels; the bound leaves room and keeps outside text from
// nesting deep enough to exhaust the stack of whatever walks or prints it.
constexpr std::size_t maxNesting = 64;

Result<RawKnowledgeBase> decode(std::string_view text) {
    // Runs on the raw text, before the parser builds a tree from it.
    if (common::json_nests_deeper_than(text, maxNesting))
        return TarvoRenameError::decodingFailed("nested deeper than " + std::to_string(maxNesting) +
                                                " levels");
    json root;
    // The parser reports bad syntax by throwing; catching here keeps exceptions out of the
    // Result-based callers.
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return TarvoRenameError::decodingFailed(e.what());
    }
    if (!root.is_object())
        return TarvoRenameError::decodingFailed("expected a JSON object");

    RawKnowledgeBase raw;
    const auto version = root.find("version");
    if (version == root.end() || version->is_null())
        return TarvoRenameError::decodingFailed("missing key 'version'");
    // The unsigned test must come first, since is_number_integer is also true for unsigned values.
    // Beyond the signed range the cast wraps, so 18446744073709551615 becomes -1. A number written
    // as 1.0 is a float and is refused.
    if (version->is_number_unsigned())
        raw.version = static_cast<std::int64_t>(version->get<std::uint64_t>());
    else if (version->is_number_integer())
        raw.version = version->get<std::int64_t>();
    else
        return TarvoRenameError::decodingFailed("version: expected an integer");

    auto instruments = decodeEntries(root, "instruments", true);
    if (!instruments)
        return std::move(instruments).error();
    raw.instruments = std::move(instruments).value();
    auto general = decodeEntries(root, "generalInfo", false);
    if (!general)
        return std::move(general).error();
    raw.generalInfo = std::move(general).value();

    // The key is optional. Its word lists are only checked for shape, so a malformed one still
    // fails the load although no word from it is compiled.
    if (const auto adjectives = root.find("adjectives");
        adjectives != root.end() && !adjectives->is_null()) {
        if (!adjectives->is_object())
            return TarvoRenameError::decodingFailed("adjectives: expected an object");
        for (const auto& [name, value] : adjectives->items()) {
            auto words = ObjectReader::strings(value, "adjectives." + name);
            if (!words)
                return std::move(words).error();
        }
    }
    return raw;
}

// ---- compilation ----

std::optional<Option> optionFromText(const std::optional<std::string>& text) {
    // The match is exact and case-sensitive. Unknown text such as "Main" gives the same empty
    // result as a missing option, not an error, and compile then files the entry as an instrument.
    if (!text)
        return std::nullopt;
    if (*text == "main")
        return Option::main;
    if (*text == "strong")
        return Option::strong;
    if (*text == "info")
        return Option::info;
    if (*text == "weak")
        return Option::weak;
    return std::nullopt;
}

// The search text of a keyword form. Names are lower-cased before they are searched and the
// automaton has no upper-case symbols, so forms are lower-cased too; otherwise a form written
// with a capital letter would compile but never match.
std::string searchForm(std::string_view form) {
    // "Kick-Drum" normalises to "Kick Drum" and ends as "kick drum". Normalising also removes an
    // audio extension and tempo marks, so "120bpm" becomes an empty string, which add handles
    // separately from a blank one.
    return unicode::toLower(Normalizer::normalize(form).normalized);
}

// A form that normalises to spaces alone ("  ", " - ") would be a pattern of spaces and match
// every name with a space in it.
bool isBlankForm(std::string_view text) {
    // Empty text is not blank: it passes this check and addForm later drops it without an error.
    return !text.empty() && text.find_first_not_of(' ') == std::string_view::npos;
}

// Collects entries and numbers each distinct search text once. patterns, owners and categories are
// parallel: index p means the same form in all three, and patternIndex maps the text back to p.
// Anything that adds to one must add to the others.
class Compiler {
public:
    // Fails for an entry with a form of spaces alone, naming the entry.
    Result<void> add(EntryKind kind, const RawEntry& raw, std::optional<Option> option) {
        // Skipping counts as success and uses up no id, so ids can differ from positions in the
        // JSON lists.
        if (!raw.keep || raw.keep->empty())
            return {};
        if (isBlankForm(searchForm(*raw.keep)))
            return TarvoRenameError::decodingFailed(raw.path + ": keep '" + *raw.keep +
                                                    "' has no letter or digit");
        // All forms are checked before anything is stored, so a rejected entry leaves the compiler
        // unchanged. For example, " - " collapses to a single space and is refused.
        for (const auto& alternative : raw.alternatives) {
            if (isBlankForm(searchForm(alternative)))
                return TarvoRenameError::decodingFailed(raw.path + ": alternative '" + alternative +
                                                        "' has no letter or digit");
        }
        const auto entryIndex = static_cast<std::int32_t>(entries.size());
        Entry entry;
        entry.id = entryIndex;
        entry.kind = kind;
        // Upper-casing before the comparison below makes "Drums" and "DRUMS" count as one
        // category.
        entry.category = unicode::toUpper(raw.category);
        entry.instrument = raw.instrument;
        entry.keep = *raw.keep;
        entry.option = option;
        entries.push_back(std::move(entry));
        // The reference into the vector stays valid because nothing is appended to entries until
        // the next call.
        const std::string& category = entries.back().category;

        const std::string canonical = searchForm(*raw.keep);
        // Tracks this entry's forms only, so the entry owns a pattern at most once even if "Kick"
        // and "kick" are both listed.
        std::vector<std::string> seen;
        auto addForm = [&](std::string_view form) {
            std::string text = searchForm(form);
            if (std::find(seen.begin(), seen.end(), text) != seen.end())
                return;
            seen.push_back(text);
            if (text.empty())
                return;
            // The proposed index is the next free one and is used only if the text is new. If an
            // earlier entry already has the form, its index comes back and this entry joins as a
            // further owner.
            auto [it, inserted] =
                patternIndex.try_emplace(text, static_cast<std::int32_t>(patterns.size()));
            if (inserted) {
                patterns.push_back(text);
                owners.emplace_back();
                categories.emplace_back();
            }
            const auto p = static_cast<std::size_t>(it->second);
            // A pattern can be canonical for one entry and a mere alternative for another, which
            // is why the flag sits on the owner and not on the pattern.
            owners[p].push_back(FormOwner{entryIndex, text == canonical});
            if (std::find(categories[p].begin(), categories[p].end(), category) ==
                categories[p].end())
                categories[p].push_back(category);
        };
        // The keep form goes first, so an alternative with the same search text is the one dropped
        // as a duplicate.
        addForm(*raw.keep);
        for (const auto& alternative : raw.alternatives)
            addForm(alternative);
        return {};
    }

    std::vector<Entry> entries;
    std::vector<std::string> patterns;
    std::vector<std::vector<FormOwner>> owners;
    std::vector<std::vector<std::string>> categories; // distinct categories per pattern
    std::unordered_map<std::string, std::int32_t> patternIndex;
};

// ---- files and resources ----

Result<std::string> readWholeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TarvoRenameError::readFailed(path.string() + ": " + std::strerror(errno));
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived; nothing is lost by trying
            // again.
            if (errno == EINTR)
                continue;
            // Saved first because close may overwrite errno, and the message must give the cause
            // of the failed read.
            const int err = errno;
            ::close(fd);
            return TarvoRenameError::readFailed(path.string() + ": " + std::strerror(err));
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The folder of the shared object (or program) that holds this code.
std::optional<fs::path> pluginFolder() {
    // Only its address matters: dladdr reports which loaded object contains it.
    static const char anchor = 0;
    Dl_info info{};
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return std::nullopt;
    std::error_code ec;
    // Resolves symbolic links, so the folder is the one holding the real file, not a link to it.
    const fs::path file = fs::canonical(info.dli_fname, ec);
    if (ec)
        return std::nullopt;
    return file.parent_path();
}

// The application's resources: share/mirelo beside the program's bin folder.
std::optional<fs::path> applicationResources() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // Two parents up from the executable: /opt/app/bin/tool gives /opt/app/share/mirelo. Whether
    // the folder exists is not checked here.
    return exe.parent_path().parent_path() / "share" / "mirelo";
}

} // namespace

// The digest is passed on to the blob as given, not computed, so the caller must supply the one
// belonging to jsonText. Otherwise a later check against the expected digest would judge the wrong
// source.
Result<Blob::Bytes> KnowledgeBase::compile(std::string_view jsonText,
                                           std::span<const std::uint8_t> sha256) {
    auto raw = decode(jsonText);
    if (!raw)
        return std::move(raw).error();

    Compiler compiler;
    // Instruments go before general info, and that order fixes the entry ids and pattern numbers.
    for (const RawEntry& e : raw->instruments) {
        const auto option = optionFromText(e.option);
        // An empty option equals neither value, so an entry without one is a plain instrument.
        const bool categorizable = option == Option::info || option == Option::weak;
        auto added = compiler.add(categorizable ? EntryKind::categorizable : EntryKind::instrument,
                                  e, option);
        if (!added)
            return std::move(added).error();
    }
    for (const RawEntry& e : raw->generalInfo) {
        auto added = compiler.add(EntryKind::generalInfo, e, std::nullopt); // no instrument
        if (!added)
            return std::move(added).error();
    }

    const AhoCorasick automaton(compiler.patterns);
    std::vector<std::int32_t> formCategoryCount;
    formCategoryCount.reserve(compiler.categories.size());
    // A form used under two different categories gets 2, however many entries own it. The counts
    // keep pattern order, matching compiler.owners.
    for (const auto& set : compiler.categories)
        formCategoryCount.push_back(static_cast<std::int32_t>(set.size()));

    return KBSerializer::serialize(raw->version, sha256, compiler.entries, compiler.owners,
                                   formCategoryCount, automaton.flattened());
}

Result<KnowledgeBase> KnowledgeBase::fromJson(std::string_view jsonText,
                                              const std::optional<fs::path>& cacheDirectory) {
    // Taken over the raw bytes, so even a change of whitespace in the JSON gives another digest
    // and a new compilation.
    const Sha256Digest digest =
        sha256(std::span(reinterpret_cast<const std::uint8_t*>(jsonText.data()), jsonText.size()));

    std::optional<fs::path> cacheFile;
    if (cacheDirectory) {
        cacheFile = KBCache::fileURL(digest, *cacheDirectory);
        // A missing, unreadable or invalid cache file only means compiling again.
        if (auto blob = KBCache::read(*cacheFile)) {
            if (auto parsed = CompiledKB::validating(std::move(blob), digest))
                return KnowledgeBase(std::make_shared<const CompiledKB>(std::move(*parsed)));
        }
    }

    auto compiled = compile(jsonText, digest);
    if (!compiled)
        return std::move(compiled).error();
    auto blob = Blob::fromBytes(std::move(compiled).value());
    // The blob pointer is copied here, not moved, because its bytes are still needed for the cache
    // below.
    auto parsed = CompiledKB::validating(blob, digest);
    if (!parsed)
        return TarvoRenameError::internal("the compiled blob did not validate");
    // Stored only after validation succeeded. The outcome of storing does not affect the result,
    // since the knowledge base is already in memory.
    if (cacheFile)
        KBCache::store(blob->bytes(), *cacheFile);
    return KnowledgeBase(std::make_shared<const CompiledKB>(std::move(*parsed)));
}

Result<KnowledgeBase> KnowledgeBase::fromData(std::string_view jsonText) {
    return fromJson(jsonText, std::nullopt);
}

Result<KnowledgeBase> KnowledgeBase::contentsOf(const fs::path& path) {
    auto text = readWholeFile(path);
    if (!text)
        return std::move(text).error();
    return fromJson(*text, KBCache::defaultDirectory());
}

Result<KnowledgeBase> KnowledgeBase::bundled() {
    const auto location = locateResource();
    if (!location)
        return TarvoRenameError::resourceNotFound("knowledge_base.json");
    return contentsOf(*location);
}

std::optional<fs::path> KnowledgeBase::locateResourceAmong(const std::vector<fs::path>& bundles) {
    // Given folders A and B, the search order is A, B, then TarvoRenameKit.bundle in A and in B,
    // then namewright.bundle in A and in B. The first one with the file wins.
    std::vector<fs::path> candidates = bundles;
    // With an error code these queries return false instead of throwing, so an inaccessible folder
    // is passed over like a missing one.
    std::error_code ec;
    for (const char* name : {"TarvoRenameKit", "namewright"}) {
        for (const fs::path& bundle : bundles) {
            const fs::path nested = bundle / (std::string(name) + ".bundle");
            if (fs::is_directory(nested, ec))
                candidates.push_back(nested);
        }
    }
    for (const fs::path& candidate : candidates) {
        const fs::path file = candidate / "knowledge_base.json";
        if (fs::is_regular_file(file, ec))
            return file;
    }
    return std::nullopt;
}

std::vector<fs::path> KnowledgeBase::resourceBundles() {
    std::vector<fs::path> bundles;
    // The plug-in's folder comes first, so a file shipped beside the code takes precedence over
    // the application's copy. A folder that cannot be determined is left out.
    if (auto plugin = pluginFolder())
        bundles.push_back(*plugin);
    if (auto app = applicationResources())
        bundles.push_back(*app);
    return bundles;
}

std::optional<fs::path> KnowledgeBase::locateResource() {
    return locateResourceAmong(resourceBundles());
}

Result<std::string> KnowledgeBase::readFile(const fs::path& path) {
    return readWholeFile(path);
}

} // namespace namewright
