/*
 * Builds four advisory items for the check report from a parsed AAF file: clip gain, level
 * automation, rendered effects and handle length. Each item starts as check_item makes it and goes
 * back unchanged when the parser holds no file. The three effect checks find their objects by
 * storage path, name the operation behind them and filter on that name. The handle check instead
 * walks the parser's tracks and compares each clip's source range with media lengths gathered from
 * the source and master mobs. Nothing is kept between calls, so the items can be made in any
 * order.
 */
#include "check/advisory.hpp"

#include "common/little_endian.hpp"
#include "common/text.hpp"

#include "aaf/class_code.hpp"
#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"
#include "check/report.hpp"
#include "numeric.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace weaver::check {
namespace {

using aaf::AafFile;
using aaf::AafObject;
using nlohmann::json;

// SMPTE-labelled operations: stored bytes 0 to 3, then byte 5 (1 audio, 2 video) and byte 7.
constexpr std::array<std::uint8_t, 4> smpte_operation_prefix = {0x01, 0x01, 0x01, 0x0D};
struct SmpteOperation {
    std::uint8_t kind;
    std::uint8_t operation;
    const char* name;
};
// A label with the prefix above, 1 in byte 5 and 3 in byte 7 comes out as "MonoAudioGain".
constexpr std::array<SmpteOperation, 7> smpte_operations = {{
    {1, 1, "MonoAudioDissolve"},
    {1, 2, "StereoAudioGain"},
    {1, 3, "MonoAudioGain"},
    {1, 7, "AudioPan"},
    {2, 1, "VideoDissolve"},
    {2, 2, "SMPTEVideoWipe"},
    {2, 3, "VideoFadeToBlack"},
}};

// Operations that only set levels, pan or cross-fade: Pro Tools rebuilds them itself.
constexpr std::array<std::string_view, 15> non_rendered_operations = {
    "audiopan",
    "audiogain",
    "stereopan",
    "monoaudiopan",
    "monoaudiogain",
    "audiodissolve",
    "videodissolve",
    "stereoaudiopan",
    "smptevideowipe",
    "stereoaudiogain",
    "videofadetoblack",
    "monoaudiodissolve",
    "stereoaudiodissolve",
    "audiochannelcombiner",
    "twoparametermonoaudiodissolve"};

// Indirect values: a byte-order mark, then the 16-byte identifier of the value's type.
constexpr std::size_t indirect_header = 17;
// Compared with bytes 1 to 4 of an indirect value, right after the byte-order mark; the other 12
// bytes of the identifier are not looked at.
constexpr std::array<std::uint8_t, 4> rational_type_prefix = {0x00, 0x01, 0x01, 0x03};

// Clip gain outside this range is taken for a parameter that is not a gain.
constexpr double lowest_gain_db = -24.0;
// Both ends still count as gain. As factors the range runs from about 0.063 to about 3.98.
constexpr double highest_gain_db = 12.0;
// Measured on the linear factor, not in dB: 1.0005 passes as unity, while 1.002 (about 0.02 dB)
// counts as gain.
constexpr double unity_tolerance = 0.001;

// Decides the count in the item's text, while the threshold below decides the count in its detail:
// a handle of 0.7 s is in the first and not in the second. The text spells out "below 1s" itself,
// so a change here needs one there.
constexpr double short_handle_seconds = 1.0;
constexpr double handle_threshold_seconds = 0.5;
constexpr double tiny_handle_seconds = 0.1;
// Stands in when the parser has no timing, and again when both the clip's and the session's rate
// are 0.
constexpr std::uint32_t default_sample_rate = 48000;

// Separates the parts of an item's text, and stands alone where there is nothing to measure.
constexpr std::string_view em_dash = "\u2014";

// Which of the properties the check looks for an object's storage path passes through.
struct PathFacts {
    bool mobs = false;
    bool slots = false;
    bool components = false;
    bool parameters = false;
    bool transition_effect = false; // inside the operation group a transition holds
};

// Walks the path one segment at a time. A flag records only that some segment matched, not its
// depth or its order among the others.
PathFacts path_facts(std::string_view path) {
    PathFacts f;
    std::size_t at = 0;
    while (at < path.size()) {
        const auto slash = path.find('/', at);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view name = path.substr(at, end - at);
        f.mobs |= aaf::names_property(name, "Mobs");
        f.slots |= aaf::names_property(name, "Slots");
        f.components |= aaf::names_property(name, "Components");
        f.parameters |= aaf::names_property(name, "Parameters");
        f.transition_effect |= aaf::names_property(name, "OperationGroup");
        // On the last segment end is the path's size, so this steps past it and ends the loop.
        at = end + 1;
    }
    return f;
}

// Operation groups placed as clips of a composition's tracks, with inputs and parameters: an
// effect applied to a clip. Those of transitions are left out. In path order, so that the
// report is the same on every run.
std::vector<const AafObject*> effect_groups(const AafFile& file) {
    // The pointers lead into the file's objects, so the list must not outlive the file.
    std::vector<const AafObject*> groups;
    for (const AafObject& object : file.objects()) {
        const std::string_view path = object.path;
        const PathFacts f = path_facts(path);
        // The object's class is not asked for; its place in the path and the two child lists below
        // decide. Anything deeper inside a transition's operation group carries that segment in
        // its path too and is dropped here.
        if (!f.mobs || !f.slots || !f.components || f.transition_effect)
            continue;
        if (!file.children(path, "InputSegments").empty() &&
            !file.children(path, "Parameters").empty())
            groups.push_back(&object);
    }
    // The order also decides which names the rendered effects item keeps, as it stops collecting
    // after the first few.
    std::sort(groups.begin(), groups.end(),
              [](const AafObject* a, const AafObject* b) { return a->path < b->path; });
    return groups;
}

// Case counts here, so callers lower-case the text first and pass the part in lower case.
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Letters and digits only, in lower case, in the Unicode sense.
std::string normalised_name(std::string_view name) {
    // "Stereo Audio Gain" and "stereo_audio-gain" both become "stereoaudiogain", the form the list
    // of non-rendered operations is written in.
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    // ICU's macros index with 32-bit signed integers, so a longer name is cut rather than letting
    // the index overflow.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence gives a negative c. U8_NEXT has already moved i past it, so
        // skipping it cannot stall the loop.
        if (c < 0 || !u_isalnum(c))
            continue;
        c = u_tolower(c);
        // Four bytes hold the longest UTF-8 form of one code point.
        char buffer[4];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), n, 4, c, error);
        if (!error)
            out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The name a gain effect goes by: its operation object's name when it keeps one, else the
// standard name of its operation.
std::optional<std::string> gain_effect_name(const AafFile& file, const AafObject& group) {
    // Reads the name from the group's own operation object, where operation_display_name goes
    // through the file's operation table.
    const auto operations = file.children(group.path, "Operation");
    if (!operations.empty()) {
        const AafObject& op = *operations.front();
        std::string name = op.has(aaf::pid::definition_name)
                               ? aaf::text_of(op, aaf::pid::definition_name)
                               : aaf::text_of(op, aaf::pid::meta_definition_name);
        // An empty name counts as none, so the identifier below gets its turn.
        if (!name.empty())
            return name;
    }
    if (const auto id = aaf::operation_id_of(file, group))
        return effect_display_name(*id);
    return std::nullopt;
}

// The rate must not be 0; the handle check makes sure of that before it calls.
double seconds(std::int64_t samples, std::uint32_t rate) {
    return double(samples) / double(rate);
}

// Describes the shortest handle of one side: 0.26 gives "0.3s", 0.04 gives "<0.1s" and an empty
// list gives the dash.
std::string side_text(const std::vector<double>& values) {
    if (values.empty())
        return std::string(em_dash);
    const double shortest = *std::min_element(values.begin(), values.end());
    // The exact comparison works because a missing handle is 0 samples divided by the rate, which
    // is exactly 0.0.
    if (shortest == 0.0)
        return "0.0s";
    // With one decimal, 0.04 would print as "0.0s" and look like no handle at all.
    if (shortest < tiny_handle_seconds)
        return "<0.1s";
    return fmt::format("{:.1f}s", shortest);
}

// An empty list gives null, since 0 would read as a clip without a handle.
json min_of(const std::vector<double>& values) {
    return values.empty() ? json(nullptr)
                          : rounded(*std::min_element(values.begin(), values.end()), 2);
}

// The sum starts from 0.0 so that it is kept as a double; an integer 0 would cut the fraction at
// each addition.
json mean_of(const std::vector<double>& values) {
    return values.empty()
               ? json(nullptr)
               : rounded(std::accumulate(values.begin(), values.end(), 0.0) / double(values.size()),
                         2);
}

// A handle of exactly the limit is not counted.
std::size_t count_below(const std::vector<double>& values, double limit) {
    return static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [&](double v) { return v < limit; }));
}

// The length of a mob's media, in the edit units of the slot it was found in.
struct MediaLength {
    std::int64_t length = 0;
    // A zero rate marks a slot that gives none; it is handed to to_samples as it stands.
    Rational edit_rate{0, 1};
};

// A slot's segment when it carries sound.
const AafObject* sound_segment(const AafFile& file, const AafObject& slot) {
    const AafObject* segment = file.child(slot.path, "Segment");
    if (!segment || segment->data_kind() != aaf::DataKind::Sound)
        return nullptr;
    return segment;
}

// No value means that this slot cannot measure the media, and media_lengths goes on to the mob's
// next slot.
std::optional<MediaLength> length_of(const AafObject& slot, const AafObject& segment) {
    if (segment.properties.empty())
        return std::nullopt;
    // A missing length reads as 0 and is turned away by the test below, together with negative
    // ones.
    const std::int64_t length = segment.int64(aaf::pid::component_length).value_or(0);
    if (length < 1)
        return std::nullopt;
    return MediaLength{
        length,
        slot.exact_rational(aaf::pid::timeline_mob_slot_edit_rate).value_or(Rational{0, 1})};
}

// Both maps are keyed by mob id. A master's entry is a copy of its source's length where that is
// known, else the length of its own segment.
struct MediaLengths {
    std::unordered_map<aaf::MobId, MediaLength> sources;
    std::unordered_map<aaf::MobId, MediaLength> masters;
};

// The mobs of one class that have properties and an id, with that id, in the file's order.
std::vector<std::pair<aaf::MobId, const AafObject*>> mobs_of_class(const AafFile& file,
                                                                   std::uint8_t code) {
    std::vector<std::pair<aaf::MobId, const AafObject*>> out;
    for (const AafObject* mob : file.mobs())
        if (mob->class_code() == code && !mob->properties.empty())
            if (const auto id = aaf::mob_id_of(*mob))
                out.emplace_back(*id, mob);
    return out;
}

// Sources are gathered first because the master loop looks them up. In both loops the first sound
// slot that yields a length settles the mob.
MediaLengths media_lengths(const AafFile& file) {
    MediaLengths out;
    for (const auto& [id, mob] : mobs_of_class(file, aaf::class_code::source_mob))
        for (const AafObject* slot : file.children(mob->path, "Slots")) {
            const AafObject* segment = sound_segment(file, *slot);
            const auto length = segment ? length_of(*slot, *segment) : std::nullopt;
            if (length) {
                // When two source mobs share an id, the later one in the file replaces the
                // earlier.
                out.sources[id] = *length;
                break;
            }
        }
    for (const auto& [id, mob] : mobs_of_class(file, aaf::class_code::master_mob)) {
        for (const AafObject* slot : file.children(mob->path, "Slots")) {
            const AafObject* segment = sound_segment(file, *slot);
            if (!segment)
                continue;
            // The file the master clip plays from is the better measure of its media.
            if (const auto source = aaf::source_id_of(*segment)) {
                if (const auto it = out.sources.find(*source); it != out.sources.end()) {
                    out.masters[id] = it->second;
                    break;
                }
            }
            // Both stores leave the slot loop, so an entry found here comes from an earlier master
            // mob with the same id. This mob's own segment length does not replace it, though a
            // known source in a later slot still can.
            if (out.masters.count(id))
                continue;
            if (const auto length = length_of(*slot, *segment)) {
                out.masters[id] = *length;
                break;
            }
        }
    }
    return out;
}

} // namespace

// Standard names win over the SMPTE table. No value means that neither knows the identifier.
std::optional<std::string> effect_display_name(const aaf::OperationId& id) {
    if (auto name = aaf::standard_operation_name(id))
        return name;
    if (!std::equal(smpte_operation_prefix.begin(), smpte_operation_prefix.end(), id.begin()))
        return std::nullopt;
    // Bytes 4 and 6 and those from 8 on are not compared, so labels that differ only there share a
    // name.
    for (const SmpteOperation& op : smpte_operations)
        if (id[5] == op.kind && id[7] == op.operation)
            return std::string(op.name);
    return std::nullopt;
}

// A name from the file's table goes before the built-in ones. Callers make that table once, ahead
// of their loop, and pass it in for each group.
std::optional<std::string> operation_display_name(const AafFile& file, const AafObject& group,
                                                  const aaf::OperationTable& names) {
    const auto id = aaf::operation_id_of(file, group);
    if (!id)
        return std::nullopt;
    if (const auto it = names.find(*id); it != names.end())
        return it->second;
    return effect_display_name(*id);
}

// The size of the data picks the layout: 17 bytes or more is an indirect value, 8 to 16 a bare
// rational, exactly 4 a float. Whatever cannot be read gives 0.0, which the clip gain check drops
// because it takes only values above 0.
double constant_value(const AafObject& parameter) {
    const aaf::AafProperty* p = parameter.property(aaf::pid::constant_value_value);
    if (!p)
        return 0.0;
    const auto& d = p->data;
    // Needs 8 bytes from `at` on, which both callers check first. A denominator of 0 gives the
    // numerator alone instead of a division by zero.
    auto rational_at = [&](std::size_t at) {
        const std::uint32_t num = common::le32(&d[at]);
        const std::uint32_t den = common::le32(&d[at + 4]);
        return den == 0 ? double(num) : double(num) / double(den);
    };
    // Files keep the value as an indirect value: its type, then the value itself.
    if (d.size() >= indirect_header) {
        const bool rational_type =
            std::equal(rational_type_prefix.begin(), rational_type_prefix.end(), d.begin() + 1);
        // The shortest readable value has 25 bytes: 17 of header, 4 of numerator and 4 of
        // denominator.
        return rational_type && d.size() >= indirect_header + 8 ? rational_at(indirect_header)
                                                                : 0.0;
    }
    if (d.size() >= 8)
        return rational_at(0);
    if (d.size() == 4) {
        float f = 0;
        const std::uint32_t bits = common::le32(d.data());
        // Copying the bits is the defined way to reinterpret them as a float; le32 has already put
        // them in the machine's byte order.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    return 0.0;
}

json clip_gain_advisory(const aaf::AafParser& parser) {
    json item = check_item("clip_gain", "Clip gain");
    if (!parser.file)
        return item;
    const AafFile& file = *parser.file;
    std::uint32_t count = 0;
    double lowest = 0;
    double highest = 0;
    for (const AafObject* group : effect_groups(file)) {
        // A group without a name is not skipped: its parameters are then judged by their value
        // alone.
        if (const auto name = gain_effect_name(file, *group)) {
            const std::string lower = common::ascii_lower(*name);
            if (contains(lower, "pan") || contains(lower, "dissolve") || contains(lower, "wipe"))
                continue;
        }
        for (const AafObject* parameter : file.children(group->path, "Parameters")) {
            if (!file.children(parameter->path, "PointList").empty())
                continue; // automation, reported on its own
            const double v = constant_value(*parameter);
            // Written as a negation so that not-a-number is dropped along with 0 and negative
            // values, none of which has a usable logarithm.
            if (!(v > 0) || std::fabs(v - 1.0) < unity_tolerance)
                continue;
            // A factor of 0.5 gives about -6.0 dB and is kept; 0.01 gives -40 dB and falls below
            // the range.
            const double db = 20.0 * std::log10(v);
            if (!(db >= lowest_gain_db && db <= highest_gain_db))
                continue;
            // The first value sets both ends. Starting from the initial 0 would report a single
            // gain of -6 dB as a range from -6 to 0.
            lowest = count == 0 ? db : std::min(lowest, db);
            highest = count == 0 ? db : std::max(highest, db);
            ++count;
        }
    }
    if (count == 0)
        return item;
    // Rounded once, so that the text and the detail show the same numbers.
    const json min_db = rounded(lowest, 1);
    const json max_db = rounded(highest, 1);
    item["value"] = fmt::format("Applied on {} clip(s) {} range {:.1f} to {:.1f} dB", count,
                                em_dash, min_db.get<double>(), max_db.get<double>());
    item["detail"] = json{{"affected_clip_count", count}, {"min_db", min_db}, {"max_db", max_db}};
    return item;
}

json level_automation_advisory(const aaf::AafParser& parser) {
    json item = check_item("level_automation", "Level automation");
    if (!parser.file)
        return item;
    const AafFile& file = *parser.file;
    const aaf::OperationTable names = aaf::effect_operation_id(file);
    std::uint32_t count = 0;
    std::uint64_t points = 0;
    for (const AafObject& object : file.objects()) {
        const std::string_view path = object.path;
        const PathFacts f = path_facts(path);
        // Looks at objects below a group's parameters rather than at the groups, so effect_groups
        // and its demand for input segments do not apply here.
        if (!f.parameters || !f.mobs || !f.slots || f.transition_effect)
            continue;
        const std::size_t keyframes = file.children(path, "PointList").size();
        // A parameter without points holds one constant value, which is the clip gain item's
        // concern.
        if (keyframes == 0)
            continue;
        // Pan automation moves the sound, not its level.
        const AafObject* group = file.object(std::string_view(path).substr(0, path.rfind('/')));
        // The group is the object one path segment up from the parameter. If it is not found or
        // has no name, the automation still counts as level automation.
        if (group)
            if (const auto name = operation_display_name(file, *group, names);
                name && contains(common::ascii_lower(*name), "pan"))
                continue;
        ++count;
        points += keyframes;
    }
    if (count == 0)
        return item;
    item["value"] = fmt::format("Detected on {} clip(s) {} {} keyframes", count, em_dash, points);
    item["detail"] = json{{"affected_clip_count", count}, {"total_points", points}};
    return item;
}

json rendered_effects_advisory(const aaf::AafParser& parser) {
    json item = check_item("rendered_effects", "Rendered effects");
    if (!parser.file)
        return item;
    const AafFile& file = *parser.file;
    const aaf::OperationTable names = aaf::effect_operation_id(file);
    // The detail lists up to five different names and the text shows the first three; the count
    // goes on past both limits.
    constexpr std::size_t names_kept = 5;
    constexpr std::size_t names_shown = 3;
    std::uint32_t count = 0;
    std::vector<std::string> kept;
    for (const AafObject* group : effect_groups(file)) {
        const auto name = operation_display_name(file, *group, names);
        // Without a name there is nothing to hold against the list of non-rendered operations, so
        // the group is left out.
        if (!name)
            continue;
        // Used only for the comparison; the report shows the name as it was found.
        const std::string key = normalised_name(*name);
        if (std::find(non_rendered_operations.begin(), non_rendered_operations.end(), key) !=
            non_rendered_operations.end())
            continue;
        ++count;
        if (kept.size() < names_kept && std::find(kept.begin(), kept.end(), *name) == kept.end())
            kept.push_back(*name);
    }
    if (count == 0)
        return item;
    std::string shown;
    for (std::size_t i = 0; i < kept.size() && i < names_shown; ++i)
        shown += (i ? ", " : "") + kept[i];
    json operations = json::array();
    for (const auto& n : kept)
        operations.push_back(json{{"name", n}, {"count", 1}});
    item["value"] = fmt::format("{} effect(s): {}", count, shown);
    item["detail"] = json{{"affected_clip_count", count}, {"operations", std::move(operations)}};
    return item;
}

json handle_length_advisory(const aaf::AafParser& parser) {
    json item = check_item("handle_length", "Handle length");
    if (!parser.file)
        return item;
    const MediaLengths lengths = media_lengths(*parser.file);
    const std::uint32_t session_rate =
        parser.timing ? parser.timing->sample_rate : default_sample_rate;

    // The two lists can differ in length: each clip with a mob id gives a head, but a tail also
    // needs the length of its media.
    std::vector<double> heads;
    std::vector<double> tails;
    std::uint32_t contributing = 0;
    // Counts clips without a mob id and clips whose media length is unknown. The latter are in
    // contributing as well, because their head is still measured.
    std::uint32_t unresolvable = 0;
    for (const auto& track : parser.tracks) {
        if (track.is_video)
            continue;
        for (const auto& clip : track.clips) {
            if (!clip.mob_id) {
                ++unresolvable;
                continue;
            }
            // Ends in a constant other than 0, which keeps the divisions in seconds() valid.
            const std::uint32_t rate = clip.sample_rate != 0 ? clip.sample_rate
                                       : session_rate != 0   ? session_rate
                                                             : default_sample_rate;
            // A clip that starts at its media's first sample has a head of 0 s: a handle of
            // its own, not a clip to leave out, or a file without handles would read as fine.
            const std::int64_t head = std::max<std::int64_t>(clip.source_in, 0);
            // Gives null both for a missing id and for one the map lacks, so the lookups below can
            // simply be tried in turn.
            auto length_in = [](const std::unordered_map<aaf::MobId, MediaLength>& by_mob,
                                const std::optional<aaf::MobId>& id) -> const MediaLength* {
                const auto it = id ? by_mob.find(*id) : by_mob.end();
                return it == by_mob.end() ? nullptr : &it->second;
            };
            // The file the clip's own reference leads to measures its media best: the clip's
            // source in point counts from its start, through sub-clips and master clips.
            const MediaLength* length = length_in(lengths.sources, clip.media_mob_id);
            if (!length)
                length = length_in(lengths.sources, clip.mob_id);
            if (!length)
                length = length_in(lengths.masters, clip.mob_id);
            // The head needs only the clip's own start, so it is recorded before the media length
            // is asked for.
            heads.push_back(seconds(head, rate));
            ++contributing;
            if (!length) {
                ++unresolvable;
                continue;
            }
            // The media's length in the clip's samples: slots count in their own edit rate.
            const std::int64_t media =
                to_samples(EditUnits(length->length), length->edit_rate, rate).value;
            // Media of 480000 samples at 48 kHz with a clip ending at 456000 leaves 24000, a tail
            // of 0.5 s. A clip that runs past the end of its media gets 0, not a negative handle.
            tails.push_back(
                seconds(std::max<std::int64_t>(sat_sub(media, clip.source_out), 0), rate));
        }
    }
    // No audio clip had a mob id, so there is nothing to measure: the item passes with a dash and
    // gets no detail.
    if (contributing == 0) {
        item["value"] = std::string(em_dash);
        item["status"] = "pass";
        return item;
    }
    // Heads and tails are counted apart, so a clip that is short at both ends adds two.
    const std::size_t short_handles =
        count_below(heads, short_handle_seconds) + count_below(tails, short_handle_seconds);
    const std::string head_text = side_text(heads);
    const std::string tail_text = side_text(tails);
    item["value"] = short_handles > 0
                        ? fmt::format("Head min {} \u00b7 Tail min {} {} {} clip(s) below 1s",
                                      head_text, tail_text, em_dash, short_handles)
                        : fmt::format("Head \u2265 {} \u00b7 Tail \u2265 {}", head_text, tail_text);
    // The tail figures are null when no media length was found, while the head figures are numbers
    // from here on, as at least one clip contributed.
    item["detail"] = json{
        {"head_min_seconds", min_of(heads)},
        {"head_mean_seconds", mean_of(heads)},
        {"tail_min_seconds", min_of(tails)},
        {"tail_mean_seconds", mean_of(tails)},
        {"clips_below_threshold", count_below(heads, handle_threshold_seconds) +
                                      count_below(tails, handle_threshold_seconds)},
        {"threshold_seconds", handle_threshold_seconds},
        {"unresolvable_clip_count", unresolvable},
    };
    return item;
}

} // namespace weaver::check
