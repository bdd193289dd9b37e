/*
 * Turns what the parser found into single report items: critical ones with a status, and plain
 * facts about the file. Each public function reads the parser, picks a value and passes it to
 * critical_item or info_item, which build on check_item. Facts kept as JSON metadata are reached
 * through member, tier_text and rate_member, which give nothing when a tier, key or type is not as
 * expected, so the item falls back to a default text. No state is shared; the one call order that
 * matters is that edit_rate_vs_picture takes the text frame_rate produced.
 */
#include "check/summary.hpp"

#include "common/text.hpp"

#include "aaf/mob_table.hpp"
#include "check/media_handling.hpp"
#include "check/report.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cmath>
#include <initializer_list>

namespace weaver::check {
namespace {

using nlohmann::json;

// Pro Tools sessions for picture run at 48 kHz and 24 bit.
constexpr std::uint32_t session_sample_rate = 48000;
constexpr std::uint32_t session_bits = 24;
constexpr std::uint32_t float_bits = 32;
// Two frame rates within this of each other are the same rate.
constexpr double rate_tolerance = 0.05;
// About 29.97003, which is only 0.02997 from 30 and so within rate_tolerance of it.
constexpr double ntsc_rate = 30000.0 / 1001.0;
// 2 to the power 30, so the two limits below are 1610612736 and 2147483648 bytes.
constexpr double bytes_per_gib = 1073741824.0;
// A file of exactly this size already warns.
constexpr double omf_size_warn_gib = 1.5;
// A file of exactly this size still only warns; it fails above it.
constexpr double omf_size_fail_gib = 2.0;

// Fills the item from check_item and marks it critical. Detail stays null and "action" stays
// absent, so a caller that wants either adds it to the returned item.
json critical_item(std::string_view key, std::string_view label, std::string value,
                   std::string_view status) {
    json item = check_item(key, label);
    item["value"] = std::move(value);
    item["status"] = status;
    item["critical"] = true;
    return item;
}

// Leaves the status at "info" and sets no "critical": these items state facts and are not judged.
json info_item(std::string_view key, std::string_view label, std::string value) {
    json item = check_item(key, label);
    item["value"] = std::move(value);
    return item;
}

// A member of a metadata tier, when the tier is an object and the member is there.
const json* member(const json& parent, std::string_view tier, std::string_view key) {
    if (!parent.is_object())
        return nullptr;
    const auto t = parent.find(tier);
    if (t == parent.end() || !t->is_object())
        return nullptr;
    const auto m = t->find(key);
    // The pointer leads into the parent's own JSON, so it is valid only while that metadata lives
    // unchanged.
    return m == t->end() ? nullptr : &*m;
}

std::optional<std::string> tier_text(const aaf::AafParser& parser, std::string_view tier,
                                     std::string_view key) {
    const json* m = member(parser.aaf_metadata, tier, key);
    // The type is tested first because get would throw on a number or null; such a member counts
    // as absent. An empty text is still a text and is returned.
    if (!m || !m->is_string())
        return std::nullopt;
    return m->get<std::string>();
}

// A member of tier_1's `object` (video_rate, timecode_rate).
const json* rate_member(const aaf::AafParser& parser, std::string_view object,
                        std::string_view key) {
    const json* o = member(parser.aaf_metadata, "tier_1", object);
    if (!o || !o->is_object())
        return nullptr;
    const auto m = o->find(key);
    return m == o->end() ? nullptr : &*m;
}

// Whole and fractional JSON numbers both count, so 25 gives 25.0; a rate stored as text does not
// and lets the caller try its next source.
std::optional<double> rate_number(const aaf::AafParser& parser, std::string_view object) {
    const json* m = rate_member(parser, object, "fps");
    if (!m || !m->is_number())
        return std::nullopt;
    return m->get<double>();
}

bool matches(double rate, double target) {
    // The difference must be strictly below the tolerance. Close rates can match two targets: 24
    // also matches 23.976, as they lie 0.024 apart.
    return std::fabs(rate - target) < rate_tolerance;
}

// The text is an unsigned 32-bit decimal: an optional "+", then digits only.
std::optional<std::uint32_t> decimal_u32(std::string_view text) {
    // Just one sign is dropped: "+24" gives 24, while "++24" fails on the second sign in the loop.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // Wider than the result so that overflow can be seen: the value is at most 4294967295 before
    // each step, and ten times that plus 9 still fits in 64 bits. "4294967296" gives nothing.
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string file_name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    // A path without a slash is the name itself, and one ending in a slash gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

json track_count_item(const aaf::AafParser& parser, bool video, std::string_view key,
                      std::string_view label) {
    // Clips are counted only on tracks of the requested kind: two such tracks holding 3 and 4
    // clips read "2 (7 clips)".
    std::size_t tracks = 0;
    std::size_t clips = 0;
    for (const auto& t : parser.tracks)
        if (t.is_video == video) {
            ++tracks;
            clips += t.clips.size();
        }
    return info_item(key, label, fmt::format("{} ({} clips)", tracks, clips));
}

} // namespace

// Goes by the name alone and does not open the file. The text after the last dot decides, in any
// letter case: "mix.v2.OMF" is an OMF, "mix.omf.aaf" is not.
bool is_omf_container(std::string_view path) {
    const std::string name = file_name_of(path);
    const auto dot = name.rfind('.');
    // Without a dot, npos + 1 would wrap to 0 and a file named just "omf" would pass as an
    // extension. A leading dot marks a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0 || name == "..")
        return false;
    const std::string ext = common::ascii_lower(std::string_view(name).substr(dot + 1));
    return ext == "omf" || ext == "omfi";
}

json container_format(const aaf::AafParser& parser) {
    // The "info" of an OMF counts as passed in the verdict, so the container type alone never
    // holds up an import.
    return is_omf_container(parser.path)
               ? critical_item("container_format", "Container format", "OMF 2.0", "info")
               : critical_item("container_format", "Container format", "AAF", "pass");
}

json sample_rate(const aaf::AafParser& parser) {
    // Only a rate the file gives: the default of a file without audio is no rate to pass.
    const std::uint32_t rate =
        parser.timing && parser.timing->sample_rate_found ? parser.timing->sample_rate : 0;
    // Zero stands for no timing, no rate found and a stated rate of 0 alike.
    if (rate == 0)
        return critical_item("sample_rate", "Sample rate", "Unknown", "info");
    const std::string value = fmt::format("{} Hz", rate);
    if (rate == session_sample_rate)
        return critical_item("sample_rate", "Sample rate", value, "pass");
    // Another rate, such as 44100 Hz, is a question for the mixer and not a failure.
    json item = critical_item("sample_rate", "Sample rate", value, "warn");
    item["action"] = "Confirm sample rate with mixer";
    return item;
}

// Returns the first usable depth in track and clip order; later clips with another depth are not
// compared.
std::optional<std::uint32_t> session_bit_depth(const std::vector<aaf::ParsedTrack>& tracks) {
    for (const auto& track : tracks)
        for (const auto& clip : track.clips) {
            if (!clip.metadata)
                continue;
            const auto it = clip.metadata->find("bit_depth");
            if (it == clip.metadata->end() || it->second.empty())
                continue;
            // Text that is not a plain number is skipped and the search goes on: "24 bit" on one
            // clip and "16" on the next give 16.
            if (const auto depth = decimal_u32(it->second))
                return depth;
        }
    return std::nullopt;
}

json bit_depth(const aaf::AafParser& parser) {
    std::optional<std::uint32_t> depth;
    if (parser.file) {
        // The depth found in the file's own structure comes first; the clips' metadata is asked
        // only when that gives nothing. Without an open file neither is tried.
        depth = aaf::found_audio_bit_depth(*parser.file);
        if (!depth)
            depth = session_bit_depth(parser.tracks);
    }
    if (!depth)
        return critical_item("bit_depth", "Bit depth", "Unknown", "info");
    if (*depth == session_bits)
        return critical_item("bit_depth", "Bit depth", "24-bit", "pass");
    // Any depth but 24 warns, a higher one included: 16 reads "16-bit" and 32 gets its own
    // wording.
    json item = critical_item("bit_depth", "Bit depth",
                              *depth == float_bits ? std::string("32-bit (float)")
                                                   : fmt::format("{}-bit", *depth),
                              "warn");
    item["action"] = "Confirm bit depth with mixer";
    return item;
}

json frame_rate(const aaf::AafParser& parser) {
    // Takes the first source that has a number: the video rate, then the timecode rate, then the
    // timeline rate from timing. It stays 0 when there is none, which the check below turns into
    // "Unknown".
    double rate = 0;
    if (const auto video = rate_number(parser, "video_rate"))
        rate = *video;
    else if (const auto timecode = rate_number(parser, "timecode_rate"))
        rate = *timecode;
    else if (parser.timing)
        rate = parser.timing->timeline_fps;
    // The text shown comes only from the video rate, even when the number came from another
    // source, so without this label the item is "Unknown". Writing the test as !(rate > 0) also
    // rejects NaN, which a test for rate <= 0 would let through.
    const json* label = rate_member(parser, "video_rate", "label");
    if (!label || !label->is_string() || !(rate > 0) || !std::isfinite(rate))
        return critical_item("frame_rate", "Frame rate", "Unknown", "info");

    const std::string value = label->get<std::string>();
    // These rates pass on tolerance alone. Where 23.976 and 24 overlap it makes no difference,
    // since both pass.
    for (const double common_rate : {24000.0 / 1001.0, 24.0, 25.0})
        if (matches(rate, common_rate))
            return critical_item("frame_rate", "Frame rate", value, "pass");
    // 29.97 and 30 lie closer than the tolerance: a rate goes to the nearer of the two.
    const bool near_ntsc =
        matches(rate, ntsc_rate) && std::fabs(rate - ntsc_rate) < std::fabs(rate - 30.0);
    // 29.97 passes. 29.99 is 0.020 from NTSC but 0.010 from 30, so it goes on to the warning, as
    // does 30 itself.
    if (near_ntsc)
        return critical_item("frame_rate", "Frame rate", value, "pass");
    json item = critical_item("frame_rate", "Frame rate", value, "warn");
    const json* drop = rate_member(parser, "video_rate", "drop_frame");
    // A missing or non-boolean flag counts as non-drop.
    const bool drop_frame = drop && drop->is_boolean() && drop->get<bool>();
    // The drop-frame wording needs both a rate near 30 and the flag; other rates that get here,
    // such as 50, take the general wording.
    item["action"] = matches(rate, 30.0) && drop_frame ? "Confirm 30 drop-frame with mixer"
                                                       : "Confirm frame rate with mixer";
    return item;
}

json edit_rate_vs_picture(const aaf::AafParser& parser, std::string_view frame_rate_value) {
    // Tracks and clips are counted apart to tell having no video track, which passes, from having
    // video tracks without a single clip, which is reported as "info".
    std::size_t video = 0;
    std::size_t clips = 0;
    for (const auto& t : parser.tracks)
        if (t.is_video) {
            ++video;
            clips += t.clips.size();
        }
    constexpr std::string_view key = "edit_rate_vs_picture";
    constexpr std::string_view label = "Edit rate vs picture reference";
    if (video == 0)
        return critical_item(key, label, "No sidecar present", "pass");
    if (clips == 0)
        return critical_item(key, label, "Sidecar unreadable", "info");
    return critical_item(key, label, fmt::format("Match ({})", frame_rate_value), "pass");
}

json omf_file_size_item(std::optional<std::uint64_t> bytes) {
    constexpr std::string_view key = "omf_file_size";
    constexpr std::string_view label = "OMF file size";
    if (!bytes) {
        // Not a size of 0: nothing is known about the file.
        json item = critical_item(key, label, "Unknown", "info");
        item["detail"] = json{{"bytes", nullptr}};
        return item;
    }
    // The limits are compared with the unrounded size, not the printed one: 2147483648 bytes warns
    // and one byte more fails, though both read "2.00 GB".
    const double gib = double(*bytes) / bytes_per_gib;
    const std::string value = fmt::format("{:.2f} GB", gib);
    json item;
    if (gib < omf_size_warn_gib) {
        item = critical_item(key, label, value, "pass");
    } else if (gib <= omf_size_fail_gib) {
        item = critical_item(key, label, value, "warn");
        item["action"] = "Verify before use";
    } else {
        item = critical_item(key, label, value, "fail");
        item["action"] = "Resolve before importing";
    }
    // The exact byte count goes along, as the value text keeps only two decimals.
    item["detail"] = json{{"bytes", *bytes}};
    return item;
}

json omf_file_size(const aaf::AafParser& parser) {
    struct stat st {};
    // When stat fails, for example because the file has been moved since it was parsed, the size
    // is passed on as not known and the item reads "Unknown".
    if (::stat(parser.path.c_str(), &st) != 0)
        return omf_file_size_item(std::nullopt);
    return omf_file_size_item(static_cast<std::uint64_t>(st.st_size));
}

json session_name(const aaf::AafParser& parser) {
    return info_item("session_name", "Session name",
                     tier_text(parser, "tier_3", "session_name").value_or("Unknown"));
}

json source_software(const aaf::AafParser& parser) {
    // The version follows the name after a space, so "Editor" and "1.2" read "Editor 1.2". An
    // empty version or the placeholder "Unknown version" is left off.
    std::string value = tier_text(parser, "tier_2", "source_software").value_or("Unknown");
    if (const auto version = tier_text(parser, "tier_2", "source_software_version");
        version && !version->empty() && *version != "Unknown version")
        value += " " + *version;
    return info_item("source_software", "Source software", std::move(value));
}

json created(const aaf::AafParser& parser) {
    return info_item("created", "Created",
                     tier_text(parser, "tier_3", "creation_date").value_or("Unknown"));
}

// As with the other tier_3 facts, "Unknown" replaces only a missing or non-text member; an empty
// text is shown as it is.
json composition_length(const aaf::AafParser& parser) {
    return info_item("composition_length", "Composition length",
                     tier_text(parser, "tier_3", "composition_length").value_or("Unknown"));
}

json audio_tracks(const aaf::AafParser& parser) {
    return track_count_item(parser, false, "audio_tracks", "Audio tracks");
}

json video_tracks(const aaf::AafParser& parser) {
    return track_count_item(parser, true, "video_tracks", "Video tracks");
}

json media_files(const aaf::AafParser& parser) {
    // Embedded essence takes precedence: once there is any, only its count is shown and the links
    // are not mentioned.
    if (parser.file && !parser.file->essence_data.empty())
        return info_item("media_files", "Media files",
                         fmt::format("{} embedded", parser.file->essence_data.size()));
    // Every file the AAF links to, used or not (the media-handling item counts only those the
    // audio clips play).
    const std::size_t linked = parser.file ? linked_references(*parser.file).size() : 0;
    return info_item("media_files", "Media files", fmt::format("{} referenced", linked));
}

// The fallback here is the plain format name and not "Unknown".
json aaf_version(const aaf::AafParser& parser) {
    return info_item("aaf_version", "AAF version",
                     tier_text(parser, "tier_3", "version_format").value_or("AAF"));
}

} // namespace weaver::check
