#include "aaf/rewrite.hpp"

#include "aaf/parser.hpp"
#include "aaf/pid.hpp"
#include "common/little_endian.hpp"
#include "log.hpp"
#include "numeric.hpp"

#include "vellum/compound_file.hpp"
#include "vellum/names.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <utility>

namespace weaver::aaf {
namespace {

using common::le16;
using common::le64;
using Bytes = std::vector<std::uint8_t>;

// The value length field of a property entry is 16 bits.
constexpr std::size_t max_value_length = 0xFFFF;

// One entry of a properties stream's table, with where its value lies in the stream.
struct TableEntry {
    std::size_t index = 0; // position in the table
    std::uint16_t pid = 0;
    std::size_t offset = 0; // of the value
    std::size_t length = 0;
};

// The property table of a "properties" stream: a 4-byte header whose bytes 2-3 count the
// entries, the entries of 6 bytes (identifier, stored form, value length), then the values in
// entry order.
struct PropertyTable {
    std::size_t count = 0;
    std::vector<TableEntry> entries; // those whose values lie within the stream
    std::size_t values_end = 0;      // end of the last value walked

    bool complete() const { return entries.size() == count; }
    const TableEntry* find(std::uint16_t pid) const {
        for (const auto& e : entries)
            if (e.pid == pid)
                return &e;
        return nullptr;
    }
};

// The table, walked no further than the stream's end; none when even the header and the
// entries do not fit.
std::optional<PropertyTable> read_table(std::span<const std::uint8_t> s) {
    if (s.size() < 4)
        return std::nullopt;
    PropertyTable t;
    t.count = le16(&s[2]);
    if (s.size() < 4 + 6 * t.count)
        return std::nullopt;
    std::size_t offset = 4 + 6 * t.count;
    for (std::size_t i = 0; i < t.count; ++i) {
        const std::uint8_t* e = &s[4 + 6 * i];
        const std::size_t length = le16(e + 4);
        if (offset + length > s.size())
            break;
        t.entries.push_back({i, le16(e), offset, length});
        offset += length;
    }
    t.values_end = offset;
    return t;
}

// The stream with one value replaced: its entry takes the new length, every other byte stays.
Bytes replace_value(std::span<const std::uint8_t> s, const TableEntry& target,
                    std::span<const std::uint8_t> value) {
    Bytes out;
    out.reserve(s.size() - target.length + value.size());
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(target.offset));
    common::write_le(&out[4 + 6 * target.index + 4], static_cast<std::uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(target.offset + target.length),
               s.end());
    return out;
}

std::string properties_of(const std::string& storage) {
    return storage + "/properties";
}

Result<Bytes> read_stream(const vellum::CompoundFile& file, const std::string& path) {
    auto stream = file.open_stream(path);
    if (!stream)
        return Error("open " + path, stream.error());
    auto bytes = stream->read_to_end();
    if (!bytes)
        return Error("read " + path, bytes.error());
    return std::move(bytes).value();
}

// Puts `bytes` in place of the stream's contents; the library moves the stream between the
// mini stream and whole sectors as its new length requires.
Result<void> write_stream(const vellum::CompoundFile& file, const std::string& path,
                          std::span<const std::uint8_t> bytes) {
    auto stream = file.open_stream(path);
    if (!stream)
        return Error("open " + path, stream.error());
    auto step = [&](vellum::Result<void> r) -> Result<void> {
        if (!r)
            return Error("write " + path, r.error());
        return {};
    };
    if (auto r = step(stream->set_len(bytes.size())); !r)
        return r;
    if (auto r = step(stream->rewind()); !r)
        return r;
    if (auto r = step(stream->write_all(bytes)); !r)
        return r;
    return step(stream->flush());
}

struct SlotRename {
    const SoundSlot* slot;
    std::string name;
    Bytes value;
};

struct TimecodeComponent {
    std::string path;
    std::uint32_t fps = 0; // 0 when the component has no rate
};

// The timecode components of the composition's timecode slots, in slot and element order: a
// timecode segment itself, or the components of a timecode sequence.
Result<std::vector<TimecodeComponent>> timecode_components(const AafFile& file,
                                                           const AafObject& composition) {
    std::vector<TimecodeComponent> out;
    auto record = [&](const AafObject& c) {
        out.push_back({std::string(c.path), c.uint(pid::timecode_fps).value_or(0)});
    };
    for (const AafObject* slot : file.children(composition.path, "Slots")) {
        const AafObject* segment = file.child(slot->path, "Segment");
        if (!segment || segment->data_kind() != DataKind::Timecode)
            continue;
        if (segment->has(pid::timecode_start)) {
            record(*segment);
            continue;
        }
        for (const AafObject* c : file.children(segment->path, "Components"))
            if (c->has(pid::timecode_start))
                record(*c);
    }
    if (out.empty())
        return Error("No Timecode component found in composition timecode slots");
    return out;
}

Result<std::uint32_t> apply_renames(const vellum::CompoundFile& file,
                                    const std::vector<SlotRename>& renames) {
    std::uint32_t count = 0;
    for (const auto& r : renames) {
        const std::string path = properties_of(r.slot->path);
        auto bytes = read_stream(file, path);
        if (!bytes)
            return std::move(bytes).error();
        const auto table = read_table(*bytes);
        if (!table || !table->complete())
            return Error::bad_input("Damaged property table in " + path);
        // The copy is the file the plan was made from; a slot that lost its name since was
        // changed by someone else, and renaming it would not be what was asked.
        const TableEntry* name = table->find(pid::mob_slot_slot_name);
        if (!name)
            return Error("No track name property in " + path + " of the copy");
        const Bytes changed = replace_value(*bytes, *name, r.value);
        log::print_line(fmt::format("[aaf_writer] Renaming slot_id={} to '{}' in {}",
                                    r.slot->slot_id, r.name, path));
        if (auto w = write_stream(file, path, changed); !w)
            return std::move(w).error();
        ++count;
    }
    return count;
}

Result<std::uint32_t> apply_shift(const vellum::CompoundFile& file,
                                  const std::vector<TimecodeComponent>& components,
                                  std::int64_t shift, std::uint32_t shift_fps) {
    std::uint32_t count = 0;
    for (const auto& c : components) {
        const std::string path = properties_of(c.path);
        auto bytes = read_stream(file, path);
        if (!bytes)
            return std::move(bytes).error();
        const auto table = read_table(*bytes);
        const TableEntry* start = table ? table->find(pid::timecode_start) : nullptr;
        if (!start)
            continue;
        if (start->length != 8) {
            log::print_line(
                fmt::format("[aaf_writer] TC_START in {} has size {} (expected 8) — skipping", path,
                            start->length));
            continue;
        }
        const auto old_start = static_cast<std::int64_t>(le64(&(*bytes)[start->offset]));
        const std::int64_t converted = convert_shift(shift, shift_fps, c.fps);
        std::int64_t new_start = 0;
        if (__builtin_add_overflow(old_start, converted, &new_start))
            return Error::invalid_request(fmt::format(
                "TC shift {} would move start timecode {} out of range", converted, old_start));
        if (new_start < 0)
            return Error::invalid_request(
                fmt::format("TC shift {} would make start timecode negative ({} -> {})", converted,
                            old_start, new_start));
        // A start timecode names a time of day: 24 hours at the component's rate is past it.
        const std::int64_t day = std::int64_t{24} * 60 * 60 * c.fps;
        if (c.fps != 0 && new_start >= day)
            return Error::invalid_request(
                fmt::format("TC shift {} would move start timecode past 24 hours ({} -> {} at {} "
                            "fps)",
                            converted, old_start, new_start, c.fps));
        common::write_le(&(*bytes)[start->offset], static_cast<std::uint64_t>(new_start));
        if (auto w = write_stream(file, path, *bytes); !w)
            return std::move(w).error();
        log::print_line(
            fmt::format("[aaf_writer] Shifted TC start {} -> {} (shift {} @fps {}) in {}",
                        old_start, new_start, converted, c.fps, path));
        ++count;
    }
    if (count == 0)
        return Error(
            fmt::format("Found {} Timecode component(s) but patched none", components.size()));
    return count;
}

RewriteFailure failed(RewriteStep step, Error error) {
    return RewriteFailure{step, std::move(error)};
}

// The rewrite of `target` from `source`: everything is planned from the source before a byte
// is written, then the copy is changed and put in place only when all went well.
RewriteResult rewrite(const std::filesystem::path& source, const std::filesystem::path& target,
                      const RewriteRequest& request, bool shift) {
    std::vector<SoundSlot> slots;
    std::vector<SlotRename> renames;
    RewriteOutcome outcome;
    std::optional<std::vector<TimecodeComponent>> components;
    {
        auto file = AafFile::open_path(source);
        if (!file)
            return failed(RewriteStep::rename, std::move(file).error());
        auto listed = list_sound_slots(*file);
        if (!listed)
            return failed(RewriteStep::rename, std::move(listed).error());
        slots = std::move(listed).value();
        for (const auto& [index, name] : request.renames) {
            if (index >= slots.size())
                return failed(
                    RewriteStep::rename,
                    Error(fmt::format("Track index {} out of range (have {} audio tracks)", index,
                                      slots.size())));
            const SoundSlot& slot = slots[index];
            if (slot.name.value_or(std::string()) == name)
                continue;
            if (!slot.name) {
                log::print_line(fmt::format(
                    "[aaf_writer] Track {} (slot_id={}) has no name property — left unchanged",
                    index, slot.slot_id));
                outcome.tracks_skipped.push_back(index);
                continue;
            }
            auto value = encode_aaf_string(name);
            if (!value)
                return failed(RewriteStep::rename,
                              Error(fmt::format("Cannot store the new name of track {}: {}", index,
                                                value.error().message()),
                                    value.error().kind()));
            renames.push_back({&slot, name, std::move(value).value()});
        }
        if (shift) {
            const AafObject* composition = find_composition_mob(*file);
            auto found = timecode_components(*file, *composition);
            if (!found)
                return failed(RewriteStep::shift, std::move(found).error());
            components = std::move(found).value();
        }
    } // the object store is let go before the copy is made

    auto copy = vellum::CompoundFile::rewrite_copy(source, target);
    if (!copy)
        return failed(
            RewriteStep::rename,
            Error(fmt::format("Failed to copy AAF to {}", target.string()), copy.error()));
    auto renamed = apply_renames(*copy, renames);
    if (!renamed)
        return failed(RewriteStep::rename, std::move(renamed).error());
    outcome.tracks_renamed = *renamed;
    if (components) {
        auto shifted =
            apply_shift(*copy, *components, request.tc_shift_frames, request.tc_shift_fps);
        if (!shifted)
            return failed(RewriteStep::shift, std::move(shifted).error());
        outcome.tc_components_shifted = *shifted;
    }
    if (auto done = copy->commit(); !done)
        return failed(
            RewriteStep::rename,
            Error(fmt::format("Failed to write AAF to {}", target.string()), done.error()));
    return outcome;
}

} // namespace

Result<std::vector<SoundSlot>> list_sound_slots(const AafFile& file) {
    // The parser's choice: the track indices a caller sends were counted on its tracks.
    const AafObject* composition = find_composition_mob(file);
    if (!composition)
        return Error("No composition mob found");
    std::vector<SoundSlot> out;
    for (const AafObject* slot : file.children(composition->path, "Slots")) {
        const AafObject* segment = file.child(slot->path, "Segment");
        if (!segment || segment->data_kind() != DataKind::Sound)
            continue;
        SoundSlot s;
        s.path = slot->path;
        s.slot_id = slot->uint(pid::mob_slot_slot_id).value_or(0);
        if (slot->has(pid::mob_slot_slot_name))
            s.name = text_of(*slot, pid::mob_slot_slot_name);
        out.push_back(std::move(s));
    }
    return out;
}

Result<std::vector<SoundSlot>> list_sound_slots(const std::filesystem::path& path) {
    auto file = AafFile::open_path(path);
    if (!file)
        return std::move(file).error();
    return list_sound_slots(*file);
}

Result<std::vector<std::uint8_t>> encode_aaf_string(std::string_view text) {
    auto units = vellum::to_utf16(text);
    if (!units)
        return Error::bad_input("the name is not valid UTF-8");
    // Readers end the name at the first zero unit: the rest would be lost without a word.
    if (units->find(u'\0') != std::u16string::npos)
        return Error::bad_input("the name contains a NUL character");
    const std::size_t length = (units->size() + 1) * 2;
    if (length > max_value_length)
        return Error::bad_input(
            fmt::format("the name takes {} bytes as stored, more than the {} a property can hold",
                        length, max_value_length));
    Bytes out;
    out.reserve(length);
    for (const char16_t u : *units) {
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::int64_t convert_shift(std::int64_t shift, std::uint32_t shift_fps,
                           std::uint32_t component_fps) {
    if (shift_fps == 0 || component_fps == 0 || shift_fps == component_fps)
        return shift;
    // |shift × rate| < 2^63 · 2^32: within 128 bits.
    return saturate_i64(round_div(int128(shift) * component_fps, shift_fps));
}

RewriteResult rewrite_aaf_copy(const std::filesystem::path& source,
                               const std::filesystem::path& output, const RewriteRequest& request) {
    return rewrite(source, output, request, request.tc_shift_frames != 0);
}

Result<RewriteOutcome> rename_tracks_in_aaf(const std::filesystem::path& source,
                                            const std::filesystem::path& output,
                                            const TrackRenames& renames) {
    auto r = rewrite(source, output, RewriteRequest{renames, 0, 0}, false);
    if (!r)
        return std::move(r).error().error;
    return std::move(r).value();
}

Result<std::uint32_t> shift_start_timecode(const std::filesystem::path& path,
                                           std::int64_t shift_frames, std::uint32_t shift_fps) {
    auto r = rewrite(path, path, RewriteRequest{{}, shift_frames, shift_fps}, true);
    if (!r)
        return std::move(r).error().error;
    return r->tc_components_shifted;
}

} // namespace weaver::aaf
