/*
 * Writes a track as the JSON a session loads, with one entry per clip and channel, and reads a
 * track's two palette numbers back.
 */
#include "session_tracks.h"

namespace mirelo::test {

nlohmann::json audioTrack(const std::string& name,
                          std::vector<std::tuple<std::string, int, int>> clips, int channels) {
    // Starts as an array so that a track without clips gets [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [clip, start, end] : clips)
        for (int channel = 1; channel <= channels; ++channel)
            list.push_back({{"name", clip}, {"channel", channel}, {"start", start}, {"end", end}});
    return {{"name", name}, {"type", "TT_Audio"}, {"channels", channels}, {"clips", list}};
}

ProToolsColor paletteOf(const nlohmann::json& track) {
    return {track["palette"][0].get<int>(), track["palette"][1].get<int>()};
}

} // namespace mirelo::test
