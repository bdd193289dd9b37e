// Loads arbitrary bytes as an AAF file, navigates every object and parses the session.
#include "aaf/aaf_reader.hpp"
#include "aaf/composition.hpp"
#include "aaf/metadata.hpp"
#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"

#include "common/memory_file.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>

using namespace weaver::aaf;

// Adds a size or value from each navigation step to seen, and the return value depends on the
// total, so the results of those calls are used.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = common::memory_file(data, size);
    // Without a descriptor there is nothing to load, so the input ends here as an ordinary run, as
    // it does when the reader refuses the file.
    if (fd < 0)
        return 0;
    // The bytes reach the reader the way the program's do: as a file named by its path.
    auto file = AafFile::open_path("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    // open_path opened the /proc name for itself, so the close above gives up only this function's
    // own descriptor.
    if (!file)
        return 0;
    std::size_t seen = 0;
    for (const AafObject& object : file->objects()) {
        const std::string_view path = object.path;
        seen += static_cast<std::size_t>(object.data_kind());
        seen += object.uint(pid::mob_slot_slot_id).value_or(0);
        seen +=
            static_cast<std::size_t>(object.rational(pid::timeline_mob_slot_edit_rate).value_or(0));
        seen += static_cast<std::size_t>(storage_index(path));
        for (const char* property : {"Slots", "Components", "Locator", "UserComments", ""})
            seen += file->children(path, property).size();
        seen += file->child_segments(path).size() + file->tagged_values(path).size();
        if (const auto* p = object.property(pid::mob_name))
            seen += utf16_to_string(p->data).size() + hex_string(p->data).size();
    }
    seen += file->mobs().size();
    const MobResolution resolution = resolve_mobs(*file);
    seen += resolution.essence_groups.size();
    const AafObject* composition = find_composition_mob(*file);
    const auto read = session_timing(*file, composition);
    // The track walk needs the sample rate and the metadata needs the whole timing, so an input
    // for which session_timing fails stops before both.
    if (!read)
        return 0;
    const SessionTiming& timing = *read;
    seen += audio_bit_depth(*file);
    // The tracks must come before the metadata, which takes them as input along with the timing.
    const auto tracks =
        walk_composition(*file, composition, timing.sample_rate, build_mob_table(*file));
    seen += tracks.size() + build_aaf_metadata(*file, composition, tracks, &timing).size();
    return seen == 0xFFFFFFFF ? 1 : 0;
}
