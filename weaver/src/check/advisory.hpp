// The advisory items of the check report: effects the picture editor applied to clips (clip
// gain, level automation, rendered effects) and the handles around the clips. They inform a
// mixer and never change the verdict.
#pragma once

#include "aaf/operations.hpp"
#include "aaf/parser.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace weaver::check {

// The name of a standard operation known without the file's dictionary: the reader's table,
// then the SMPTE-labelled audio and video operations.
std::optional<std::string> effect_display_name(const aaf::OperationId& id);

// The name of an operation group's operation: the file's dictionary, else a standard name.
std::optional<std::string> operation_display_name(const aaf::AafFile& file,
                                                  const aaf::AafObject& group,
                                                  const aaf::OperationTable& names);

// A constant parameter's value: an indirect rational, or raw rational or float data; 0 when
// it holds neither.
double constant_value(const aaf::AafObject& parameter);

nlohmann::json clip_gain_advisory(const aaf::AafParser& parser);
nlohmann::json level_automation_advisory(const aaf::AafParser& parser);
nlohmann::json rendered_effects_advisory(const aaf::AafParser& parser);
nlohmann::json handle_length_advisory(const aaf::AafParser& parser);

} // namespace weaver::check
