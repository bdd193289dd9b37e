// Knowledge-base compilation against loading its cache file, and keyword search throughput on
// track names of the kind that picture editors hand over.

#include "common/temp_dir.hpp"
#include "knowledge_base.hpp"
#include "normalizer.hpp"
#include "sha256.hpp"
#include "unicode_text.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace namewright;

namespace {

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
            nlohmann::json e{{"category", categories[i % categories.size()]},
                             {"keep", b + " " + q},
                             {"alternatives",
                              {b.substr(0, 3) + " " + q, b + q, q + " " + b, b + "_" + q + "s"}}};
            if (i % 10 == 9) {
                general.push_back(e);
            } else {
                e["instrument"] = b;
                e["option"] = i % 4 == 0 ? "main" : (i % 4 == 1 ? "strong" : "weak");
                instruments.push_back(e);
            }
            ++i;
        }
    }
    return nlohmann::json{{"version", 1}, {"instruments", instruments}, {"generalInfo", general}}
        .dump();
}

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

KnowledgeBase loadOrDie(const std::string& json) {
    auto kb = KnowledgeBase::fromData(json);
    if (!kb)
        std::abort();
    return std::move(kb).value();
}

void BM_Compile2000Entries(benchmark::State& state) {
    const std::string json = syntheticKnowledgeBase();
    const auto digest =
        sha256(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    for (auto _ : state) {
        auto blob = KnowledgeBase::compile(json, digest);
        benchmark::DoNotOptimize(blob);
    }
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
    if (!KnowledgeBase::fromJson(json, folder))
        std::abort();
    for (auto _ : state) {
        auto kb = KnowledgeBase::fromJson(json, folder);
        benchmark::DoNotOptimize(kb);
    }
}
BENCHMARK(BM_Load2000EntriesFromCache)->Unit(benchmark::kMillisecond);

// What recognition does before its matching rules: normalise, lower-case, search.
void BM_NormalizeAndSearchNames(benchmark::State& state) {
    const auto kb = loadOrDie(syntheticKnowledgeBase());
    std::size_t matches = 0;
    for (auto _ : state) {
        for (const auto& name : trackNames) {
            const auto normalized = Normalizer::normalize(name).normalized;
            matches += kb.automaton().search(unicode::toLower(normalized)).size();
        }
    }
    benchmark::DoNotOptimize(matches);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trackNames.size()));
}
BENCHMARK(BM_NormalizeAndSearchNames);

void BM_SearchNormalizedNames(benchmark::State& state) {
    const auto kb = loadOrDie(syntheticKnowledgeBase());
    std::vector<std::string> texts;
    for (const auto& name : trackNames)
        texts.push_back(unicode::toLower(Normalizer::normalize(name).normalized));
    std::size_t matches = 0;
    for (auto _ : state) {
        for (const auto& text : texts)
            matches += kb.automaton().search(text).size();
    }
    benchmark::DoNotOptimize(matches);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_SearchNormalizedNames);

} // namespace

BENCHMARK_MAIN();
