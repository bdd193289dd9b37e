// Scene, take, tape and description texts that a WAV file carries in its iXML or bext chunk.
#pragma once

#include "error.hpp"

#include <map>
#include <string>

namespace weaver::audio {

// Keys SCENE, TAKE, TAPE, bext_description, originator. Fails only when the file cannot be
// opened; a file that is not RIFF/WAVE, or that ends early, gives what was found so far.
Result<std::map<std::string, std::string>> read_audio_metadata(const std::string& path);

} // namespace weaver::audio
