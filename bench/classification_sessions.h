// Generated session descriptions for the classification benchmarks: up to 48 tracks of at
// least 40 clips each (a longer session, not a wider one, holds more clips, as in a real
// reel), every fifth pair of tracks a stereo pair (names ending in _L and _R, clips at the same
// starts), clips 1 to 12 s long with gaps from none to several seconds, some named as fades,
// a fifth of them of another category than their track and a fifth of the others with another
// sub-category tag than most clips of their track. Fixed seeds, so every run measures
// the same document.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace bench_sessions {

using Json = nlohmann::ordered_json;

struct SessionShape {
    int clips = 2000;
    // With the keys the classification writes before its timeline stages (clip and track
    // categories, sub-category tags, margins); without them, as the AAF service hands it over.
    bool classified = true;
};

inline Json generatedSession(const SessionShape& shape) {
    constexpr int maxTracks = 48;
    const int clipsPerTrack = std::max(40, (shape.clips + maxTracks - 1) / maxTracks);
    constexpr std::int64_t rate = 48000;
    static constexpr std::array<const char*, 3> categories{"speech", "music", "sfx"};
    static constexpr std::array<std::array<const char*, 4>, 3> tags{{
        {"dx-sync-dialogue", "dx-studio-speech", "dx-crowd-walla", "dx-non-verbal"},
        {"mx-instrumental", "mx-music-vocals", "mx-electronic", "mx-stems"},
        {"fx-ambience", "fx-hard-effects", "fx-foley", "fx-whooshes"},
    }};
    std::mt19937 random(20261216);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    Json session = Json::object();
    session["session_info"] = Json{{"sample_rate", rate}};
    session["tracks"] = Json::array();
    int made = 0;
    for (int t = 0; made < shape.clips; ++t) {
        const bool pair = t % 10 == 0 && shape.clips - made >= 2 * clipsPerTrack;
        const int category = below(3);
        const int mainTag = below(4);
        Json left = Json::object();
        left["track_name"] = "Track " + std::to_string(t) + (pair ? "_L" : "");
        left["track_type"] = "audio";
        if (shape.classified)
            left["classification"] = categories[category];
        left["clips"] = Json::array();
        std::int64_t start = 0;
        for (int c = 0; c < clipsPerTrack && made < shape.clips; ++c, ++made) {
            const int kind = below(10) < 8 ? category : below(3);
            const std::int64_t duration = (1 + below(12)) * rate;
            const int gapKind = below(4);
            start += gapKind == 0 ? 0 : gapKind == 1 ? 1200 : (1 + below(6)) * rate;
            Json clip = Json::object();
            const bool fade = below(25) == 0;
            clip["clip_name"] = fade ? "Fade In " + std::to_string(c)
                                     : std::string(categories[kind]) + "_" + std::to_string(c);
            clip["timeline_start_samples"] = start;
            clip["duration_samples"] = duration;
            clip["duration_seconds"] = static_cast<double>(duration) / rate;
            clip["extracted_essence_path"] =
                "/tmp/generated/" + std::to_string(t) + "_" + std::to_string(c) + ".wav";
            if (shape.classified) {
                clip["classification"] = categories[kind];
                clip["subId"] = tags[kind][kind == category && below(10) < 8 ? mainTag : below(4)];
                clip["decided_by"] = "ml:0.80";
                clip["_margin"] = 1.0;
            }
            left["clips"].push_back(std::move(clip));
            start += duration;
        }
        if (!pair) {
            session["tracks"].push_back(std::move(left));
            continue;
        }
        Json right = left;
        right["track_name"] = "Track " + std::to_string(t) + "_R";
        for (auto& clip : right["clips"]) {
            auto name = clip["clip_name"].get<std::string>();
            clip["clip_name"] = name + ".R";
            if (shape.classified && below(5) == 0)
                clip["subId"] = tags[category][below(4)];
        }
        made += static_cast<int>(right["clips"].size());
        session["tracks"].push_back(std::move(left));
        session["tracks"].push_back(std::move(right));
    }
    return session;
}

} // namespace bench_sessions
