// Property identifiers of the AAF object model that weaver reads, named after their class and
// property. Identifiers above 0x8000 are given out per file by its meta dictionary and have
// no names here.
#pragma once

#include <cstdint>

namespace weaver::aaf::pid {

// Meta dictionary.
inline constexpr std::uint16_t meta_definition_name = 0x0006;
inline constexpr std::uint16_t property_definition_local_id = 0x000D;

// Components, events and markers.
inline constexpr std::uint16_t component_data_definition = 0x0201;
// check_session_values refuses a file in which an object of the composition has a negative value
// here; the same holds for event_position and source_clip_start_time.
inline constexpr std::uint16_t component_length = 0x0202;
inline constexpr std::uint16_t event_position = 0x0601;
inline constexpr std::uint16_t event_comment = 0x0602;
inline constexpr std::uint16_t selector_selected = 0x0E01;
inline constexpr std::uint16_t selector_alternates = 0x0E02;
inline constexpr std::uint16_t sequence_components = 0x1001;
inline constexpr std::uint16_t source_reference_source_id = 0x1101;
inline constexpr std::uint16_t source_reference_source_mob_slot_id = 0x1102;
inline constexpr std::uint16_t source_clip_start_time = 0x1201;
inline constexpr std::uint16_t operation_group_operation = 0x1301;
// A signed count of frames in 8 little-endian bytes. apply_shift overwrites it in place and skips
// a component whose value has another length.
inline constexpr std::uint16_t timecode_start = 0x1501;
// The nominal integer rate, 30 for a timecode that really runs at 30000/1001; timecode_frame_rate
// derives the real one.
inline constexpr std::uint16_t timecode_fps = 0x1502;
// Read as a flag: a first byte other than zero means drop-frame, an empty value does not.
inline constexpr std::uint16_t timecode_drop = 0x1503;
inline constexpr std::uint16_t transition_operation_group = 0x1801;

// Definitions.
inline constexpr std::uint16_t definition_identification = 0x1B01;
inline constexpr std::uint16_t definition_name = 0x1B02;

// Essence data, header and identification.
inline constexpr std::uint16_t essence_data_mob_id = 0x2701;
inline constexpr std::uint16_t file_descriptor_sample_rate = 0x3001;
inline constexpr std::uint16_t header_content = 0x3B03;
inline constexpr std::uint16_t header_version = 0x3B05;
inline constexpr std::uint16_t identification_product_name = 0x3C02;
inline constexpr std::uint16_t identification_product_version_string = 0x3C04;

// Essence descriptors and locators.
inline constexpr std::uint16_t sound_descriptor_quantization_bits = 0x3D01;
inline constexpr std::uint16_t sound_descriptor_audio_sampling_rate = 0x3D03;
inline constexpr std::uint16_t sound_descriptor_channels = 0x3D07;
inline constexpr std::uint16_t aifc_descriptor_summary = 0x3101;
inline constexpr std::uint16_t wave_descriptor_summary = 0x3801;
inline constexpr std::uint16_t network_locator_url_string = 0x4001;

// Mobs and slots.
inline constexpr std::uint16_t mob_mob_id = 0x4401;
// Stored as UTF-16; without it the composition keeps the name "Untitled".
inline constexpr std::uint16_t mob_name = 0x4402;
inline constexpr std::uint16_t mob_slots = 0x4403;
inline constexpr std::uint16_t mob_last_modified = 0x4404;
inline constexpr std::uint16_t mob_creation_time = 0x4405;
// Compared with usage_top_level to tell the main composition from sub-clips and nested sequences.
inline constexpr std::uint16_t mob_usage_code = 0x4408;
inline constexpr std::uint16_t mob_slot_slot_id = 0x4801;
// Renaming replaces an existing value only: a slot that lacks this property is reported as
// skipped, not given a name.
inline constexpr std::uint16_t mob_slot_slot_name = 0x4802;
inline constexpr std::uint16_t mob_slot_physical_track_number = 0x4804;
inline constexpr std::uint16_t event_mob_slot_edit_rate = 0x4901;
// Serves both kinds of rate: session_timing takes values above 1000 as audio sampling rates and
// lower positive ones as frame rates. A slot without it counts as rate 0 and sets neither.
inline constexpr std::uint16_t timeline_mob_slot_edit_rate = 0x4B01;
inline constexpr std::uint16_t timeline_mob_slot_origin = 0x4B02;

// Effect parameters.
inline constexpr std::uint16_t parameter_definition = 0x4C01;
inline constexpr std::uint16_t constant_value_value = 0x4D01;

// Descriptive markers.
inline constexpr std::uint16_t descriptive_marker_described_slots = 0x6102;

// Tagged values.
inline constexpr std::uint16_t tagged_value_name = 0x5001;
inline constexpr std::uint16_t tagged_value_value = 0x5003;

} // namespace weaver::aaf::pid
