// Where a clip's reference leads: from the slot of the mob it names, through sub-clips and
// master clips, to the one source mob whose essence it plays, with the offset into that essence.
#pragma once

#include "aaf/aaf_reader.hpp"
#include "aaf/mob_id.hpp"
#include "aaf/mob_table.hpp"
#include "numeric.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace weaver::aaf {

// A start in a slot's edit units, with that slot's edit rate.
struct RatedOffset {
    EditUnits start;
    Rational edit_rate;
};

struct MediaSource {
    // The source mob whose essence descriptor describes the media; none when the chain ends
    // before one (a missing mob or slot).
    std::optional<MobId> mob;
    // The first non-empty locator URL of that descriptor, as stored.
    std::optional<std::string> url;
    // That URL as a file path (url_to_path); empty without one.
    std::string path;
    // The essence is stored inside the AAF file.
    bool embedded = false;
    // The audio sampling rate the descriptor gives, when it gives one above 1000 Hz.
    std::optional<std::uint32_t> sample_rate;
    // The start of every reference after the clip's own on the way to the media (a sub-clip's
    // into its master clip, a master clip's into its file): the clip's start in the media is
    // its own start plus all of these.
    std::vector<RatedOffset> offsets;
};

// Follows references one slot at a time. An Avid master clip has a picture slot and one slot
// per audio channel, each leading to its own file: only the slot a reference names tells
// which file a clip plays.
class MediaResolver {
public:
    // `mobs` tells where each mob is; both must outlive the resolver.
    MediaResolver(const AafFile& file, const MobTable& mobs);

    // Where the slot `slot` of mob `mob` leads. A reference without a slot id names the mob's
    // only slot that references another; chains are cut at cycles and at nesting deeper than
    // real files have. Results that followed a reference are kept, so each such (mob, slot)
    // is followed once; a mob that holds its own descriptor is read again, as that costs no
    // more than a lookup and keeping it would cost memory for every clip.
    MediaSource resolve(const MobId& mob, std::optional<std::uint32_t> slot);

private:
    MediaSource follow(MobId mob, std::optional<std::uint32_t> slot) const;

    const AafFile& file_;
    const MobTable& mobs_;
    std::unordered_set<MobId> stored_;
    std::map<std::pair<MobId, std::int64_t>, MediaSource> resolved_;
};

// The first non-empty URL of a descriptor's locators, as stored.
std::optional<std::string> locator_url(const AafFile& file, const AafObject& descriptor);

// The SourceMobSlotID of a source reference; none without one.
std::optional<std::uint32_t> source_slot_of(const AafObject& reference);

// The audio sampling rate an essence descriptor gives, when above 1000 Hz: its
// AudioSamplingRate, else its SampleRate (a picture descriptor's SampleRate is a frame rate).
std::optional<std::uint32_t> audio_rate_of(const AafObject& descriptor);

} // namespace weaver::aaf
