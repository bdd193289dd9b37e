// Loads arbitrary bytes as an AAF file, navigates every object and parses the session.
#include "aaf/aaf_reader.hpp"
#include "aaf/composition.hpp"
#include "aaf/metadata.hpp"
#include "aaf/mob_resolver.hpp"

#include "common/memory_file.hpp"
#include "vellum/compound_file.hpp"

#include <cstdint>

using namespace weaver::aaf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = common::memory_file(data, size);
    if (fd < 0)
        return 0;
    auto cfb = vellum::CompoundFile::open(fd);
    if (!cfb)
        return 0;
    auto file = AafFile::load_objects(std::move(cfb).value());
    if (!file)
        return 0;
    std::size_t seen = 0;
    for (const auto& [path, object] : file->objects) {
        seen += static_cast<std::size_t>(object.data_kind());
        seen += object.uint(0x4801).value_or(0);
        seen += static_cast<std::size_t>(object.rational(0x4B01).value_or(0));
        seen += static_cast<std::size_t>(storage_index(path));
        for (const char* text : {"Slots-", "Components-", "Locator-", "UserComments-", ""})
            seen += file->children(path, text).size();
        seen += file->child_segments(path).size() + file->tagged_values(path).size();
        if (const auto* p = object.property(0x4402))
            seen += utf16_to_string(p->data).size() + hex_string(p->data).size();
    }
    seen += file->mobs().size();
    seen += resolve_mobs(*file).essence_groups.size();
    const AafObject* composition = find_composition_mob(*file);
    const SessionTiming timing = session_timing(*file, composition);
    const auto tracks = walk_composition(*file, composition, timing.sample_rate);
    seen += tracks.size() + build_aaf_metadata(*file, composition, tracks, &timing).size();
    return seen == 0xFFFFFFFF ? 1 : 0;
}
