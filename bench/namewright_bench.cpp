// Knowledge-base compilation against loading its cache file; keyword search against a plain
// dense-table Aho-Corasick automaton over the same patterns (the baseline, built here from the
// pattern texts alone); the normaliser's share of a whole recognition; and names per second
// through the plug-in's C entry point, one thread and in parallel. The closing summary gives
// the ratios against the baselines measured in the same run.

#include "channel/codec.hpp"
#include "classifier.hpp"
#include "common/build_paths.hpp"
#include "common/temp_dir.hpp"
#include "knowledge_base.hpp"
#include "namewright/namewright.h"
#include "normalizer.hpp"
#include "sha256.hpp"
#include "unicode_text.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace namewright;

namespace {

// The 40 words here times the 50 in qualifiers give the 2 000 entries of syntheticKnowledgeBase,
// so a word added to either list changes the size of the measured vocabulary. Words must be
// lower-case ASCII letters without separators, because realisticNames changes their case by
// arithmetic on the bytes. They need at least three letters for the shortened form to have its
// full length.
const std::vector<std::string> bases{
    "kick",  "snare",   "hihat",    "tom",  "overhead", "room",   "bass",     "guitar",
    "piano", "organ",   "synth",    "pad",  "strings",  "violin", "viola",    "cello",
    "brass", "trumpet", "trombone", "horn", "sax",      "flute",  "clarinet", "oboe",
    "harp",  "choir",   "vocal",    "bgv",  "dialog",   "boom",   "lav",      "adr",
    "foley", "steps",   "ambience", "wind", "rain",     "door",   "car",      "crowd"};
const std::vector<std::string> qualifiers{
    "in",   "out",    "top",   "bottom", "close", "far",   "left",  "right", "mono",   "stereo",
    "dry",  "wet",    "amp",   "di",     "room",  "hall",  "plate", "lo",    "hi",     "mid",
    "soft", "hard",   "dark",  "bright", "warm",  "cold",  "fast",  "slow",  "heavy",  "light",
    "big",  "small",  "long",  "short",  "high",  "low",   "main",  "alt",   "extra",  "spot",
    "wide", "narrow", "front", "rear",   "upper", "lower", "inner", "outer", "double", "single"};
const std::vector<std::string> categories{"drums",   "bass",   "guitars",   "keys",     "synths",
                                          "strings", "brass",  "woodwinds", "vocals",   "bgv",
                                          "dialog",  "adr",    "foley",     "ambience", "hard_fx",
                                          "music",   "others", "percussion"};

// 2 000 entries of four forms each, spread over the 18 categories.
std::string syntheticKnowledgeBase() {
    nlohmann::json instruments = nlohmann::json::array();
    nlohmann::json general = nlohmann::json::array();
    std::size_t i = 0;
    for (const auto& q : qualifiers) {
        for (const auto& b : bases) {
            // For "kick" and "in" the kept form is "kick in" and the alternatives are "kic in",
            // "kickin", "in kick" and "kick_ins". The category follows the counter and not the
            // word: "kick in" (i = 0) gets "drums", while "kick out" (i = 40, 40 % 18 = 4) gets
            // "synths".
            nlohmann::json e{{"category", categories[i % categories.size()]},
                             {"keep", b + " " + q},
                             {"alternatives",
                              {b.substr(0, 3) + " " + q, b + q, q + " " + b, b + "_" + q + "s"}}};
            // Indexes ending in 9 go to the general list, without an instrument or an option: 200
            // of the 2 000 entries, which leaves 1 800 instruments.
            if (i % 10 == 9) {
                general.push_back(e);
            } else {
                e["instrument"] = b;
                // General entries have odd indexes, so no "main" is lost to them. The instruments
                // come out as 500 main, 400 strong and 900 weak.
                e["option"] = i % 4 == 0 ? "main" : (i % 4 == 1 ? "strong" : "weak");
                instruments.push_back(e);
            }
            ++i;
        }
    }
    return nlohmann::json{{"version", 1}, {"instruments", instruments}, {"generalInfo", general}}
        .dump();
}

// Non-ASCII letters are written as UTF-8 bytes. The literal for the name starting with \xC3\x9C is
// split in two because a hex escape takes in every hex digit that follows, and the "be" of "ber"
// would be read as part of it.
const std::vector<std::string> trackNames{"Kick In",
                                          "Kick Out 02.wav",
                                          "SnareTop_01",
                                          "Snare Bottom",
                                          "OH L",
                                          "OH R",
                                          "Room Mono",
                                          "Bass DI",
                                          "Bass Amp 120bpm",
                                          "Gtr Ac L.wav",
                                          "El Gtr Crunch",
                                          "Piano L",
                                          "Rhodes",
                                          "Synth Pad 3",
                                          "Str Hi",
                                          "Vln 1",
                                          "Brass Sect",
                                          "Lead Vox Comp",
                                          "BGV Alto",
                                          "Dialog_Boom_Sc12_Tk3",
                                          "LAV 2 Anna",
                                          "ADR Line 45",
                                          "FOLEY Footsteps Gravel",
                                          "AMB Forest Night",
                                          "Wind Gusts 02",
                                          "Door Slam Heavy",
                                          "Car By Fast",
                                          "Music Cue 1M3 Stem Drums",
                                          "Caf\xC3\xA9 Ambience",
                                          "\xC3\x9C"
                                          "ber Bass",
                                          "Crowd Walla Ext",
                                          "Choir Soft Hall",
                                          "Trumpet Mute 2",
                                          "Sax Solo Dry",
                                          "Harp Gliss",
                                          "Tom 1 Close",
                                          "Rain On Window",
                                          "Cello Section Far",
                                          "Organ Leslie Fast",
                                          "Hihat Open 95bpm"};

// Stops the whole program when the JSON does not compile, so no benchmark goes on to report
// figures for a vocabulary that was not loaded.
KnowledgeBase loadOrDie(const std::string& json) {
    auto kb = KnowledgeBase::fromData(json);
    if (!kb)
        std::abort();
    return std::move(kb).value();
}

void BM_Compile2000Entries(benchmark::State& state) {
    const std::string json = syntheticKnowledgeBase();
    // The digest is made once, outside the loop, so the measured time is that of compile alone and
    // leaves hashing out.
    const auto digest =
        sha256(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    for (auto _ : state) {
        auto blob = KnowledgeBase::compile(json, digest);
        benchmark::DoNotOptimize(blob);
    }
    // compile yields only the blob, so the knowledge base is built once more, after timing has
    // ended, to read the sizes for the counters.
    const auto kb = loadOrDie(json);
    state.counters["entries"] = static_cast<double>(kb.entries().size());
    state.counters["patterns"] = static_cast<double>(kb.patternOwners().size());
    state.counters["nodes"] = static_cast<double>(kb.automaton().nodeCount());
}
BENCHMARK(BM_Compile2000Entries)->Unit(benchmark::kMillisecond);

// The same knowledge base built with a cache folder that already holds its file: the baseline
// that compilation is compared with.
void BM_Load2000EntriesFromCache(benchmark::State& state) {
    const std::string json = syntheticKnowledgeBase();
    const common::TempDir scratch("namewright-bench");
    const auto& folder = scratch.path();
    // This first call leaves the cache file in the folder for the timed calls to find. Without it
    // the first iteration would include a compilation. The folder has to outlive the loop, so
    // scratch is declared at function level.
    if (!KnowledgeBase::fromJson(json, folder))
        std::abort();
    for (auto _ : state) {
        auto kb = KnowledgeBase::fromJson(json, folder);
        benchmark::DoNotOptimize(kb);
    }
}
BENCHMARK(BM_Load2000EntriesFromCache)->Unit(benchmark::kMillisecond);

// ---- 10 000 realistic names ----

// Track and clip names as sessions carry them: an instrument or source, qualifiers, takes and
// numbers, odd separators, file extensions, tempo marks, a few accented letters. Fixed seed, so
// every run measures the same names.
std::vector<std::string> realisticNames(std::size_t count) {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    // A linear congruential generator modulo 2^64. The low bits of such a generator repeat after
    // very short periods (the lowest one just alternates), so the result is taken from the upper
    // 31 bits. n must not be 0. An added or removed call shifts the sequence and changes the names
    // that follow, which makes rates from before and after incomparable.
    auto pick = [&state](std::size_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    // Entries are repeated to weight the choice: three of the six are a space, so about half the
    // separators are spaces.
    const std::vector<std::string> separators{" ", "_", "-", " ", " ", "."};
    const std::vector<std::string> endings{"",       ".wav",    ".WAV", ".aif", "_01",    " 02",
                                           "-Take3", " 120bpm", " L",   " R",   ".L.wav", "_ST"};
    // Style 0 leaves the word as it is, 1 raises the first letter and 2 raises them all: "kick",
    // "Kick", "KICK". The arithmetic holds for a to z only, for example 'k' is 107 - 97 + 65 = 75,
    // 'K'. Any other byte would turn into an unrelated character.
    auto capitalised = [](std::string word, std::size_t style) {
        if (style == 1 && !word.empty())
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (style == 2)
            for (char& c : word)
                c = static_cast<char>(c - 'a' + 'A');
        return word;
    };
    std::vector<std::string> names;
    names.reserve(count);
    while (names.size() < count) {
        // About one name in five is taken unchanged from trackNames, so of 10 000 names some 2 000
        // come from those 40 and each recurs about 50 times. Duplicates are kept.
        if (pick(5) == 0) {
            names.push_back(trackNames[pick(trackNames.size())]);
            continue;
        }
        // One style serves the base word and its qualifiers. With style 1, one qualifier, a number
        // and an ending, a name can come out as "Kick_Out 7.wav".
        const std::size_t style = pick(3);
        std::string name = capitalised(bases[pick(bases.size())], style);
        // Adds none, one or two qualifiers, each behind its own separator. The steps after it add
        // a number from 0 to 39 to about half the names and an accented word to about one in
        // twelve, before the ending.
        for (std::size_t q = pick(3); q > 0; --q)
            name += separators[pick(separators.size())] +
                    capitalised(qualifiers[pick(qualifiers.size())], style);
        if (pick(2) == 0)
            name += separators[pick(separators.size())] + std::to_string(pick(40));
        if (pick(12) == 0)
            name += " Caf\xC3\xA9";
        name += endings[pick(endings.size())];
        names.push_back(std::move(name));
    }
    return names;
}

const std::vector<std::string>& benchNames() {
    // Built on the first call and kept for the process. The benchmarks call this before their
    // timed loops, so generating the names does not count in their times.
    static const std::vector<std::string> names = realisticNames(10000);
    return names;
}

// The searched form of every name: normalised and lower-cased, as recognition searches it.
const std::vector<std::string>& searchTexts() {
    // Both search benchmarks read this one list, so neither includes the cost of normalising and
    // both walk exactly the same bytes.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const auto& name : benchNames())
            out.push_back(unicode::toLower(Normalizer::normalize(name).normalized));
        return out;
    }();
    return texts;
}

// The keyword forms of a knowledge-base JSON, as the compiler derives them.
std::vector<std::string> patternTexts(const std::string& kbJson) {
    // The root is const, and looking up an absent key in a const JSON object is undefined, so both
    // lists must be present, as must "keep" in each entry. "alternatives" may be absent and then
    // counts as empty.
    const auto root = nlohmann::json::parse(kbJson);
    std::vector<std::string> patterns;
    std::set<std::string> seen;
    for (const char* list : {"instruments", "generalInfo"}) {
        for (const auto& entry : root[list]) {
            std::vector<std::string> forms{entry["keep"].get<std::string>()};
            for (const auto& alternative : entry.value("alternatives", nlohmann::json::array()))
                forms.push_back(alternative.get<std::string>());
            for (const auto& form : forms) {
                // Empty forms are dropped because an empty pattern would end at the root and be
                // reported at each position. Repeated forms are kept once, at their first place:
                // "tom in" is both a kept form and its own three-letter alternative. insert copies
                // the text before the move empties it.
                std::string text = unicode::toLower(Normalizer::normalize(form).normalized);
                if (!text.empty() && seen.insert(text).second)
                    patterns.push_back(std::move(text));
            }
        }
    }
    return patterns;
}

// ---- the baseline: a plain dense-table Aho-Corasick automaton ----

class DenseAutomaton {
public:
    // Builds in three steps: a trie of the patterns, then a breadth-first pass that fills in a
    // next state for each state and symbol, then the match lists flattened into one array. The
    // search then needs one table lookup per byte and follows no failure links.
    explicit DenseAutomaton(const std::vector<std::string>& patterns) {
        // Letters map to 0 to 25, digits to 26 to 35 and the space to 36. Every other byte,
        // upper-case letters included, shares column 37, so texts must be lower-cased first.
        symbols_.fill(noSymbol);
        for (int c = 'a'; c <= 'z'; ++c)
            symbols_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a');
        for (int c = '0'; c <= '9'; ++c)
            symbols_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(26 + c - '0');
        symbols_[' '] = 36;

        // Node 0 is the root and -1 marks a missing child. outputs grows in step with trie, so one
        // index serves both.
        std::vector<std::array<std::int32_t, width>> trie(1);
        trie[0].fill(-1);
        std::vector<std::vector<std::int32_t>> outputs(1);
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            std::int32_t node = 0;
            for (char c : patterns[p]) {
                // The cast to unsigned char keeps bytes above 127 from becoming negative indexes
                // where char is signed.
                const auto s = symbols_[static_cast<unsigned char>(c)];
                auto& next = trie[static_cast<std::size_t>(node)][s];
                // The new node's index is the size before growth, so it is stored first.
                // emplace_back may move the rows and leave next dangling, which is why the step to
                // the child reads the trie again instead of using next.
                if (next < 0) {
                    next = static_cast<std::int32_t>(trie.size());
                    trie.emplace_back().fill(-1);
                    outputs.emplace_back();
                }
                node = trie[static_cast<std::size_t>(node)][s];
            }
            outputs[static_cast<std::size_t>(node)].push_back(static_cast<std::int32_t>(p));
            lengths_.push_back(static_cast<std::int32_t>(patterns[p].size()));
        }
        const std::size_t n = trie.size();
        // The zero fill also sets the last column, which the loops below leave alone: a byte
        // without a symbol sends any state back to the root, so no match can span it.
        delta_.assign(n * width, 0);
        std::vector<std::int32_t> fail(n, 0);
        std::deque<std::int32_t> queue;
        // At the root a missing child means staying at the root. The root's children keep the
        // failure link 0 they were initialised with and start the queue.
        for (std::size_t s = 0; s < symbolCount; ++s) {
            const std::int32_t child = trie[0][s];
            delta_[s] = child < 0 ? 0 : child;
            if (child > 0)
                queue.push_back(child);
        }
        // Breadth-first order is essential. A failure link points to a shallower node, whose row
        // and match list are therefore complete when u takes from them.
        while (!queue.empty()) {
            const auto u = static_cast<std::size_t>(queue.front());
            queue.pop_front();
            // A pattern ending at the failure node is a suffix of the text that led to u, so it
            // ends here as well. With "she" and "he", the node for "she" inherits "he". The
            // failure node is never u itself, so the insertion does not read from the vector it is
            // growing.
            const auto& inherited = outputs[static_cast<std::size_t>(fail[u])];
            outputs[u].insert(outputs[u].end(), inherited.begin(), inherited.end());
            for (std::size_t s = 0; s < symbolCount; ++s) {
                const std::int32_t child = trie[u][s];
                // The state reached from the failure node on the same symbol. It stands in for a
                // missing child and becomes the failure link of an existing one. For "she" and
                // "he", node "s" fails to the root, so "sh" fails to "h", and from there "she"
                // fails to "he".
                const std::int32_t viaFail = delta_[static_cast<std::size_t>(fail[u]) * width + s];
                if (child < 0) {
                    delta_[u * width + s] = viaFail;
                } else {
                    delta_[u * width + s] = child;
                    fail[static_cast<std::size_t>(child)] = viaFail;
                    queue.push_back(child);
                }
            }
        }
        // State s owns the entries from outputStart_[s] up to, but not including, outputStart_[s +
        // 1], so the array has one element more than there are states. For "she" then "he", nodes
        // 0 to 5 give the starts 0, 0, 0, 0, 2, 2, 3.
        outputStart_.push_back(0);
        for (const auto& list : outputs) {
            outputData_.insert(outputData_.end(), list.begin(), list.end());
            outputStart_.push_back(static_cast<std::int32_t>(outputData_.size()));
        }
    }

    // Appends to out without clearing it, so the caller must empty it between texts. Each call
    // starts at the root, so nothing carries over from the previous name. Overlapping matches are
    // all reported, with no test for word boundaries.
    void search(std::string_view text, std::vector<PatternMatch>& out) const {
        std::size_t state = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            state = static_cast<std::size_t>(
                delta_[state * width + symbols_[static_cast<unsigned char>(text[i])]]);
            for (auto j = outputStart_[state]; j < outputStart_[state + 1]; ++j) {
                const std::int32_t p = outputData_[static_cast<std::size_t>(j)];
                // Positions are byte offsets with an exclusive end. In "she" both patterns end at
                // i = 2, so end is 3 and the matches are 0 to 3 for "she" and 1 to 3 for "he", the
                // longer one first.
                const auto end = static_cast<std::int64_t>(i + 1);
                out.push_back(PatternMatch{p, end - lengths_[static_cast<std::size_t>(p)], end});
            }
        }
    }

    std::size_t nodeCount() const { return delta_.size() / width; }

private:
    // 26 letters, 10 digits and the space. The constructor's symbol numbers depend on this count,
    // and noSymbol must stay equal to it to address the extra column.
    static constexpr std::size_t symbolCount = 37;
    static constexpr std::size_t width = symbolCount + 1; // the last column: no symbol
    static constexpr std::uint8_t noSymbol = symbolCount;

    std::array<std::uint8_t, 256> symbols_{};
    std::vector<std::int32_t> delta_;
    std::vector<std::int32_t> outputStart_;
    std::vector<std::int32_t> outputData_;
    std::vector<std::int32_t> lengths_;
};

const std::string& benchKnowledgeBase() {
    // One text for the dense baseline, the engine and the plug-in, so their rates refer to the
    // same vocabulary.
    static const std::string json = syntheticKnowledgeBase();
    return json;
}

void BM_SearchBaselineDense(benchmark::State& state) {
    const DenseAutomaton automaton(patternTexts(benchKnowledgeBase()));
    const auto& texts = searchTexts();
    std::vector<PatternMatch> matches;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& text : texts) {
            // clear keeps the capacity, so once the vector has reached its largest size the loop
            // times searching and not allocation.
            matches.clear();
            automaton.search(text, matches);
            found += matches.size();
        }
    }
    // The sum depends on every search, and handing it over here keeps the optimiser from removing
    // the loop's work.
    benchmark::DoNotOptimize(found);
    state.counters["nodes"] = static_cast<double>(automaton.nodeCount());
    // Counts names, not iterations. The library turns this into items_per_second, the counter from
    // which SummaryReporter takes its rates.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_SearchBaselineDense);

void BM_SearchEngine(benchmark::State& state) {
    const auto kb = loadOrDie(benchKnowledgeBase());
    const auto& texts = searchTexts();
    std::vector<PatternMatch> matches;
    std::size_t found = 0;
    // The loop has the same shape as the baseline's, with the same texts and the same match type,
    // so the ratio in the summary reflects the two automata. A change to one loop belongs in the
    // other too.
    for (auto _ : state) {
        for (const auto& text : texts) {
            matches.clear();
            kb.automaton().search(text, matches);
            found += matches.size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_SearchEngine);

void BM_Normalize(benchmark::State& state) {
    const auto& names = benchNames();
    std::size_t length = 0;
    for (auto _ : state) {
        for (const auto& name : names)
            length += Normalizer::normalize(name).normalized.size();
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_Normalize);

// A whole recognition on one thread, without the channel, with the given vocabulary.
void classifyOneThread(benchmark::State& state, const std::string& kbJson) {
    // Built before the loop, so loading the vocabulary is not timed. classify receives the raw
    // names, so normalising is part of the time, which the share printed in the summary relies on.
    const TarvoClassifier classifier(loadOrDie(kbJson));
    const auto& names = benchNames();
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const auto& name : names)
            hits += classifier.classify(name, ProcessingLevel::rename).keywords.size();
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

void BM_ClassifyOneThread(benchmark::State& state) {
    classifyOneThread(state, benchKnowledgeBase());
}
BENCHMARK(BM_ClassifyOneThread)->Unit(benchmark::kMillisecond);

// The same names as one batch, spread over the worker threads, without the channel.
void BM_ClassifyBatchParallel(benchmark::State& state) {
    const TarvoClassifier classifier(loadOrDie(benchKnowledgeBase()));
    const auto& names = benchNames();
    std::size_t results = 0;
    for (auto _ : state)
        results += classifier.classifyBatch(names, ProcessingLevel::rename).size();
    benchmark::DoNotOptimize(results);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
// By default the library derives rates from the CPU time of the calling thread, which would miss
// the work of the other threads. Wall-clock time covers the whole batch.
BENCHMARK(BM_ClassifyBatchParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- through the plug-in's C entry point ----

class Plugin {
public:
    Plugin() {
        // RTLD_NOW resolves the symbols at loading, so no first-call binding falls into a
        // measurement. RTLD_LOCAL keeps the library's symbols out of global lookup, as this
        // program also uses the engine's classes directly.
        library_ = ::dlopen(NAMEWRIGHT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library_) {
            std::cerr << ::dlerror() << "\n";
            std::abort();
        }
        // The type comes from the header's declaration, so a changed signature there carries over
        // to the calls here. decltype does not evaluate its operand, so this does not need the
        // program to link against the function.
        entry_ = reinterpret_cast<decltype(&namewright_handle_method_call)>(
            ::dlsym(library_, NAMEWRIGHT_ENTRY_POINT));
        if (!entry_)
            std::abort();
        // Needs entry_, so it follows the lookup. A reply counts as success when its first byte is
        // 0; an empty reply or another first byte stops the program before anything is timed.
        const auto loaded = call(channel::MethodCall{
            "loadKnowledgeBaseJson",
            channel::Value(
                channel::Map{{channel::Value("json"), channel::Value(benchKnowledgeBase())}})});
        if (loaded.empty() || loaded[0] != 0)
            std::abort();
    }
    // The destructor closes the handle, so a copy would close it a second time.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin() { ::dlclose(library_); }

    channel::Bytes call(const channel::MethodCall& call) const {
        return send(channel::encodeCall(call));
    }

    // Takes bytes that are already encoded, so runBatches can leave encoding out of its timed
    // loop. The lambda captures nothing, which lets it convert to a plain C function pointer; the
    // reply vector travels through the context argument. The bytes are copied during the callback,
    // which must run before the entry point returns. Without a callback the reply stays empty.
    channel::Bytes send(const channel::Bytes& bytes) const {
        channel::Bytes reply;
        entry_(
            bytes.data(), bytes.size(),
            [](void* context, const std::uint8_t* data, std::size_t size) {
                static_cast<channel::Bytes*>(context)->assign(data, data + size);
            },
            &reply);
        return reply;
    }

private:
    void* library_ = nullptr;
    decltype(&namewright_handle_method_call) entry_ = nullptr;
};

// Encoded "classifyBatch" calls over the names, `perCall` names each, at level 2.
std::vector<channel::Bytes> batchCalls(std::size_t perCall) {
    const auto& names = benchNames();
    std::vector<channel::Bytes> calls;
    // perCall must be above 0 or the loop would not advance. With 10 000 names, 50 per call gives
    // 200 calls and 10 000 gives one; a last call may be shorter. The arguments hold the names
    // alone, without a level.
    for (std::size_t from = 0; from < names.size(); from += perCall) {
        channel::List list;
        for (std::size_t i = from; i < std::min(names.size(), from + perCall); ++i)
            list.emplace_back(names[i]);
        calls.push_back(channel::encodeCall(
            {"classifyBatch", channel::Value(channel::Map{{channel::Value("filenames"),
                                                           channel::Value(std::move(list))}})}));
    }
    return calls;
}

void runBatches(benchmark::State& state, std::size_t perCall) {
    // Loading the plug-in, giving it the vocabulary and encoding the calls all happen before the
    // loop. The timed part is decoding, recognition and encoding of the reply inside the plug-in,
    // plus the copy of the reply.
    const Plugin plugin;
    const auto calls = batchCalls(perCall);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& call : calls)
            bytes += plugin.send(call).size();
    }
    benchmark::DoNotOptimize(bytes);
    // Counted in names whatever the batch size, so the rates for small batches and for the single
    // large one can be divided by each other.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * benchNames().size()));
}

// Batches of 50 stay below the parallel threshold: the calling thread does all the work.
void BM_EntryPointOneThread(benchmark::State& state) {
    runBatches(state, 50);
}
// Wall-clock time here as well, although one thread works, so that the summary's ratio to the
// parallel run compares the same clock.
BENCHMARK(BM_EntryPointOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// One batch of all 10 000 names, spread over the worker threads.
void BM_EntryPointParallel(benchmark::State& state) {
    runBatches(state, benchNames().size());
}
BENCHMARK(BM_EntryPointParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the shipped knowledge base ----

// The knowledge base the plug-in ships, or the file named by NAMEWRIGHT_BENCH_KB (to measure
// another version of it, such as the one before a change, in the same way).
const std::string& shippedKnowledgeBase() {
    static const std::string json = [] {
        const char* other = std::getenv("NAMEWRIGHT_BENCH_KB");
        // A variable that is set but empty counts as unset.
        auto text = KnowledgeBase::readFile(other && *other ? other : NAMEWRIGHT_KB_SOURCE);
        if (!text) {
            std::cerr << "cannot read the knowledge base\n";
            std::abort();
        }
        return std::move(text).value();
    }();
    return json;
}

// Compilation of the shipped file, with its size: JSON, compiled blob and automaton.
void BM_ShippedCompile(benchmark::State& state) {
    const std::string& json = shippedKnowledgeBase();
    const auto digest =
        sha256(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    std::size_t blobBytes = 0;
    for (auto _ : state) {
        auto blob = KnowledgeBase::compile(json, digest);
        // A failed compilation would leave 0 here, but loadOrDie below then ends the program
        // before the counter is reported.
        blobBytes = blob ? blob.value().size() : 0;
        benchmark::DoNotOptimize(blob);
    }
    const auto kb = loadOrDie(json);
    state.counters["json_bytes"] = static_cast<double>(json.size());
    state.counters["blob_bytes"] = static_cast<double>(blobBytes);
    state.counters["entries"] = static_cast<double>(kb.entries().size());
    state.counters["patterns"] = static_cast<double>(kb.patternOwners().size());
    state.counters["nodes"] = static_cast<double>(kb.automaton().nodeCount());
}
BENCHMARK(BM_ShippedCompile)->Unit(benchmark::kMillisecond);

// What a start with an unchanged file costs: the digest of the JSON and its cache file.
void BM_ShippedLoadFromCache(benchmark::State& state) {
    const std::string& json = shippedKnowledgeBase();
    const common::TempDir scratch("namewright-bench");
    // Fills the cache before timing, as in the synthetic case. The folder belongs to this call of
    // the function, so each round in which the library settles the iteration count fills it again.
    if (!KnowledgeBase::fromJson(json, scratch.path()))
        std::abort();
    for (auto _ : state) {
        auto kb = KnowledgeBase::fromJson(json, scratch.path());
        benchmark::DoNotOptimize(kb);
    }
}
BENCHMARK(BM_ShippedLoadFromCache)->Unit(benchmark::kMillisecond);

// Names per second with the shipped vocabulary, one thread.
void BM_ShippedClassifyOneThread(benchmark::State& state) {
    classifyOneThread(state, shippedKnowledgeBase());
}
BENCHMARK(BM_ShippedClassifyOneThread)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the ratios of this run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Called as results come in, so the rates are gathered here and used once in Finalize. Runs
    // with an error, or without items_per_second such as those for compiling and loading, are
    // passed over. The key is the bare function name, without suffixes such as "/real_time" that
    // the options add. A later run of the same function replaces the earlier rate.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (!run.error_occurred && it != run.counters.end())
                rates_[run.run_name.function_name] = it->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Returns 0 for a benchmark that did not run, for instance because of a filter. The
        // conditions below then skip the lines that need it, which also prevents a division by
        // zero.
        auto rate = [this](const char* name) {
            const auto it = rates_.find(name);
            return it == rates_.end() ? 0.0 : it->second;
        };
        auto line = [](const char* what, double value, const char* unit) {
            std::printf("%-52s %10.3f %s\n", what, value, unit);
        };
        std::printf("\nSummary (same run)\n");
        if (rate("BM_SearchBaselineDense") > 0 && rate("BM_SearchEngine") > 0) {
            line("dense baseline search", rate("BM_SearchBaselineDense") / 1e6, "M names/s");
            line("engine search", rate("BM_SearchEngine") / 1e6, "M names/s");
            line("engine search / dense baseline",
                 rate("BM_SearchEngine") / rate("BM_SearchBaselineDense"), "");
        }
        if (rate("BM_Normalize") > 0 && rate("BM_ClassifyOneThread") > 0) {
            line("normalise", rate("BM_Normalize") / 1e6, "M names/s");
            // Time per name is the inverse of the rate, so the share of time is the recognition
            // rate over the normalising rate. At 4 M names/s for normalising and 1 M for
            // recognition, 0.25 of each 1 microsecond is normalising: 25 %.
            line("normaliser's share of one recognition",
                 100.0 * rate("BM_ClassifyOneThread") / rate("BM_Normalize"), "%");
            // Inverted for the same reason: normalise time over search time equals search rate
            // over normalise rate.
            if (rate("BM_SearchEngine") > 0)
                line("normalise time / search time", rate("BM_SearchEngine") / rate("BM_Normalize"),
                     "");
        }
        // The first rate is per second of CPU time and the second per second of wall-clock time,
        // as the two are registered differently. No ratio is printed for this pair, unlike for the
        // entry point below.
        if (rate("BM_ClassifyOneThread") > 0 && rate("BM_ClassifyBatchParallel") > 0) {
            line("recognition, one thread", rate("BM_ClassifyOneThread"), "names/s");
            line("recognition, parallel batch", rate("BM_ClassifyBatchParallel"), "names/s");
        }
        if (rate("BM_EntryPointOneThread") > 0 && rate("BM_EntryPointParallel") > 0) {
            line("entry point, one thread", rate("BM_EntryPointOneThread"), "names/s");
            line("entry point, parallel batch", rate("BM_EntryPointParallel"), "names/s");
            line("parallel / one thread",
                 rate("BM_EntryPointParallel") / rate("BM_EntryPointOneThread"), "");
        }
    }

private:
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
    // Removes the library's own flags from argv and must come first, as the check after it treats
    // whatever remains as an error.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    // Passing the reporter puts it in place of the default console output, and its Finalize prints
    // the summary after the last benchmark.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
