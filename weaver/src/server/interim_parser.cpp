// Stand-ins for the parser and the session description writer so that the service program
// links and its tests run on this branch. The real definitions replace this file.
#include "aaf/parser.hpp"
#include "json/session_json.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace weaver::aaf {

// Checks only that something exists at the path; whether it reads as an AAF is found out in
// parse().
Result<AafParser> AafParser::create(std::string p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return Error("AAF file not found: " + p);
    AafParser parser;
    parser.path = std::move(p);
    return parser;
}

// Works on the path that create() stored. When opening fails, it returns before `file` and
// `timing` are assigned, so both keep their earlier values.
Result<void> AafParser::parse() {
    auto start = std::chrono::steady_clock::now();
    auto opened = AafFile::open(path);
    if (!opened)
        return std::move(opened).error().context("Failed to open AAF file");
    file = std::move(opened).value();
    timing = SessionTiming{};
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    std::printf("AAF file parsed in %.2f ms\n", ms.count());
    return {};
}

// Gives null for every file, so callers must cope with finding no composition.
const AafObject* find_composition_mob(const AafFile&) {
    return nullptr;
}

std::string frames_to_timecode(std::int64_t frames, std::int64_t fps) {
    // A rate of zero would divide by zero below, so 25 stands in for it and for negative rates.
    if (fps <= 0)
        fps = 25;
    char text[64];
    // Each unit is a whole division, cut to its range by the remainder: 90061 frames at 25 give
    // 01:00:02:11. Hours are not wrapped at 24.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(frames / (fps * 3600)),
                  static_cast<long long>(frames / (fps * 60) % 60),
                  static_cast<long long>(frames / fps % 60), static_cast<long long>(frames % fps));
    return text;
}

} // namespace weaver::aaf

namespace weaver {

// The extraction results and the string are ignored, each track's clips stay empty, and the date
// is fixed, so the same parser contents give the same JSON.
nlohmann::json build_session_json(const aaf::AafParser& parser, const ExtractionResults*,
                                  const std::string*) {
    nlohmann::json tracks = nlohmann::json::array();
    for (const auto& t : parser.tracks)
        tracks.push_back({{"name", t.name}, {"clips", nlohmann::json::array()}});
    return {{"session_info",
             {{"aaf_path", parser.path}, {"extraction_date", "1970-01-01T00:00:00+00:00"}}},
            {"aaf_metadata", parser.aaf_metadata},
            {"summary", {{"total_tracks", parser.tracks.size()}}},
            {"tracks", tracks},
            {"video_tracks", nlohmann::json::array()}};
}

} // namespace weaver
