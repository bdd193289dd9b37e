// The stand-in's session tracks as the Pro Tools tests write and read them: a track to load into
// the session and the colour the session gave a track.
#pragma once

#include "core/model/color.h"

#include <nlohmann/json.hpp>

#include <string>
#include <tuple>
#include <vector>

namespace mirelo::test {

// An audio track of `channels` channels named `name`, holding each clip (name, start, end in
// samples) once on every channel.
nlohmann::json audioTrack(const std::string& name,
                          std::vector<std::tuple<std::string, int, int>> clips = {},
                          int channels = 1);

// The colour of a track the session reports.
ProToolsColor paletteOf(const nlohmann::json& track);

} // namespace mirelo::test
