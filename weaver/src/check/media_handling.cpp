#include "check/media_handling.hpp"

#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"
#include "aaf/values.hpp"
#include "check/report.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace weaver::check {
namespace {

using nlohmann::json;

// Folders beside an AAF where editors put the media it links to, searched in this order.
constexpr std::array<std::string_view, 6> media_folders = {
    "Audio Files", "Media", "MXF", "MXF_audio", "Avid MediaFiles", "OMFI MediaFiles"};
// The missing names listed in the item, so that an AAF with thousands of links stays small.
constexpr std::size_t missing_names_listed = 10;
// The extraction looks for a linked file in the AAF's folder and four levels below it.
constexpr int subfolder_levels = 4;
// An AAF kept high in a large tree must not make the check walk all of it.
constexpr std::size_t most_entries_searched = 100000;

// Whether the system can report a status for the path, following links; any kind of entry
// counts. A path with a NUL (from a decoded %00) would name another file: it does not exist.
bool entry_exists(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos)
        return false;
    struct stat st {};
    return ::stat(text.c_str(), &st) == 0;
}

// The components of a path: a leading root "/" and the names between separators; repeated and
// trailing separators add nothing.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/')
        out.push_back("/");
    std::size_t at = 0;
    while (at < path.size()) {
        const auto slash = path.find('/', at);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at)
            out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

} // namespace

std::vector<std::string> linked_references(const aaf::AafFile& file) {
    std::vector<std::string> refs;
    // Thousands of links must not cost a scan of the list each.
    std::unordered_set<std::string> seen;
    for (const aaf::AafObject* mob : file.mobs()) {
        const aaf::AafObject* descriptor = aaf::essence_descriptor(file, *mob);
        if (!descriptor)
            continue;
        for (const aaf::AafObject* locator : file.children(descriptor->path, "Locator")) {
            std::string url = aaf::text_of(*locator, aaf::pid::network_locator_url_string);
            if (!url.empty() && seen.insert(url).second)
                refs.push_back(std::move(url));
        }
    }
    return refs;
}

bool MediaSearch::found(std::string_view reference) {
    // The same decoding the extraction uses: "file://" and a "localhost" host dropped, percent
    // escapes decoded unless that gives text that is not UTF-8.
    const std::string decoded = aaf::url_to_path(reference);
    if (!decoded.empty() && entry_exists(decoded))
        return true;
    const auto parts = components(decoded);
    if (parts.size() > 2) {
        // /Macintosh HD/Users/a/x.wav was written on a machine where the volume had a name.
        std::string shortened;
        for (std::size_t i = 2; i < parts.size(); ++i)
            shortened += "/" + std::string(parts[i]);
        if (entry_exists(shortened))
            return true;
    }
    if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..")
        return false;
    std::string name(parts.back());
    // A Windows path names its file after the last backslash.
    if (const auto backslash = name.rfind('\\'); backslash != std::string::npos)
        name.erase(0, backslash + 1);
    if (name.empty())
        return false;
    const std::filesystem::path file{name};
    if (entry_exists(folder_ / file))
        return true;
    if (std::any_of(media_folders.begin(), media_folders.end(), [&](std::string_view folder) {
            return entry_exists(folder_ / std::filesystem::path(std::string(folder)) / file);
        }))
        return true;
    return in_subfolders(name);
}

bool MediaSearch::in_subfolders(const std::string& name) {
    if (!names_below_) {
        names_below_.emplace();
        namespace fs = std::filesystem;
        // A bare file name for the AAF leaves no folder to search.
        if (folder_.empty())
            return false;
        std::error_code ec;
        fs::recursive_directory_iterator it(folder_,
                                            fs::directory_options::follow_directory_symlink |
                                                fs::directory_options::skip_permission_denied,
                                            ec);
        std::size_t seen = 0;
        for (; !ec && it != fs::recursive_directory_iterator() && seen < most_entries_searched;
             it.increment(ec), ++seen) {
            std::error_code entry_ec;
            if (it->is_regular_file(entry_ec))
                names_below_->insert(it->path().filename().string());
            else if (it.depth() >= subfolder_levels)
                it.disable_recursion_pending();
        }
    }
    return names_below_->count(name) > 0;
}

std::string missing_name(std::string_view reference) {
    const auto slash = reference.rfind('/');
    return aaf::url_to_path(slash == std::string_view::npos ? reference
                                                            : reference.substr(slash + 1));
}

AudioMedia audio_media(const aaf::AafParser& parser) {
    AudioMedia out;
    std::unordered_set<std::string> seen;
    for (const aaf::ParsedTrack& track : parser.tracks) {
        if (track.is_video)
            continue;
        ++out.tracks;
        for (const aaf::ParsedClip& clip : track.clips) {
            ++out.clips;
            out.embedded = out.embedded || clip.embedded_essence;
            if (clip.media_url && !clip.media_url->empty() && seen.insert(*clip.media_url).second)
                out.references.push_back(*clip.media_url);
        }
    }
    return out;
}

json media_handling_check(const aaf::AafParser& parser) {
    json item = check_item("media_handling", "Media handling");
    item["critical"] = true;
    if (!parser.file) {
        item["value"] = "Unknown";
        return item;
    }
    // Only the media the audio clips play: links to picture or to media no clip uses are no
    // reason to relink anything.
    const AudioMedia media = audio_media(parser);
    if (media.clips == 0) {
        item["value"] =
            media.tracks == 0 ? "No audio tracks in this AAF" : "No audio clips in this AAF";
        item["status"] = "warn";
        return item;
    }
    const std::vector<std::string>& refs = media.references;
    if (media.embedded) {
        // Linked files are not looked for: the audio the AAF needs is inside it.
        item["status"] = "pass";
        if (refs.empty()) {
            item["value"] = "Embedded";
        } else {
            item["value"] = "Embedded + linked references";
            item["detail"] = json{{"total_linked_references", refs.size()}};
        }
        return item;
    }
    if (refs.empty()) {
        item["value"] = "No media references";
        return item;
    }

    MediaSearch search(std::filesystem::path(parser.path).parent_path());
    std::uint32_t found = 0;
    json missing_files = json::array();
    for (const std::string& ref : refs) {
        if (search.found(ref))
            ++found;
        else if (missing_files.size() < missing_names_listed)
            missing_files.push_back(missing_name(ref));
    }
    const std::size_t total = refs.size();
    json detail{{"total_files", total}, {"found", found}, {"missing", total - found}};
    if (found == total) {
        item["value"] = fmt::format("Linked \u2014 {} files resolved", total);
        item["status"] = "pass";
    } else if (found > 0) {
        // Some audio would come in offline: as much a reason to stop as none at all, but the
        // editor can relink the rest.
        item["value"] = fmt::format("{} of {} linked files found", found, total);
        item["status"] = "warn";
        item["action"] = "Some linked media is missing. Relink the missing files before importing.";
        detail["missing_files"] = std::move(missing_files);
    } else {
        item["value"] = fmt::format("All {} linked files missing", total);
        item["status"] = "fail";
        item["action"] = "All linked media is missing. Relink the audio folder before importing.";
        detail["missing_files"] = std::move(missing_files);
    }
    item["detail"] = std::move(detail);
    return item;
}

} // namespace weaver::check
