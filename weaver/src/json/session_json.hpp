// The session description: the JSON document in which weaver hands one parsed AAF to its
// callers. Objects keep their keys sorted (nlohmann::json), reals print in shortest form.
#pragma once

#include "aaf/parser.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace weaver {

// Mob id text -> path of the audio file extracted for that mob.
using ExtractionResults = std::map<std::string, std::string>;

nlohmann::json build_session_json(const aaf::AafParser& parser,
                                  const ExtractionResults* extraction_results = nullptr,
                                  const std::string* output_folder = nullptr);

// The same description as build_session_json gives, as the text of its dump(2) (invalid UTF-8
// replaced), handed to `out` piece by piece: one clip at a time is held, never the document.
void write_session_json(const aaf::AafParser& parser,
                        const std::function<void(std::string_view)>& out,
                        const ExtractionResults* extraction_results = nullptr,
                        const std::string* output_folder = nullptr);

// A sample position as HH:MM:SS:FF: the whole frames it spans at `fps`, labelled at the
// nominal integer rate (drop-frame labels when `drop_frame`), so that a clip at the session
// start reads like the session start.
std::string samples_to_timecode(std::int64_t position, std::uint32_t rate, Rational fps,
                                bool drop_frame = false);

// Clips over a list of track objects.
std::size_t count_clips(const nlohmann::json& tracks);

// Among extracted files that may hold a clip's audio, the smallest one large enough for its
// source range as 24-bit mono, else the largest; none when no file is there.
std::optional<std::string> choose_essence_candidate(const std::vector<std::string>& candidates,
                                                    std::int64_t duration, std::int64_t source_in);

// The extracted file that belongs to a clip, by its mob, its essence mob, its group, or a
// shared id prefix; not checked for existence.
std::optional<std::string> matched_essence(const aaf::ParsedClip& clip,
                                           const aaf::AafParser& parser,
                                           const ExtractionResults* extraction_results);

} // namespace weaver
