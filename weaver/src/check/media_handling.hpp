// Where the audio of an AAF lives (inside it, in files it links to, both or nowhere) and, for
// an AAF that only links, how many of the linked files this machine can find.
#pragma once

#include "aaf/parser.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace weaver::check {

// The distinct non-empty locator URLs of every mob's essence descriptor, in the order they
// are first met; texts differing only in letter case are distinct.
std::vector<std::string> linked_references(const aaf::AafFile& file);

// Where the linked files of one AAF are looked for: the paths the references name, and the
// AAF's folder with the media folders editors keep beside it and its subfolders.
class MediaSearch {
public:
    explicit MediaSearch(std::filesystem::path aaf_folder) : folder_(std::move(aaf_folder)) {}

    // Whether the file a reference names exists: at the decoded path, at that path without its
    // volume name, by its file name beside the AAF or in one of the media folders there, or
    // anywhere up to four folders below the AAF's folder (as the extraction finds it).
    bool found(std::string_view reference);

private:
    bool in_subfolders(const std::string& name);

    std::filesystem::path folder_;
    // Names of the regular files below the AAF's folder, read once when first needed.
    std::optional<std::unordered_set<std::string>> names_below_;
};

// The media of the audio clips of the composition.
struct AudioMedia {
    std::size_t tracks = 0;
    std::size_t clips = 0;
    // At least one clip plays essence stored inside the AAF.
    bool embedded = false;
    // The distinct locator URLs of the clips' media files, in the order they are first met.
    std::vector<std::string> references;
};
AudioMedia audio_media(const aaf::AafParser& parser);

// The file name a missing reference is listed under: its text after the last "/", decoded.
std::string missing_name(std::string_view reference);

// The critical item "media_handling": where the audio the clips play lives, and whether the
// linked files are found; a warning when the composition has no audio clip.
nlohmann::json media_handling_check(const aaf::AafParser& parser);

} // namespace weaver::check
