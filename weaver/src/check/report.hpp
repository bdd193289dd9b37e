// The AAF check report: what in an AAF would spoil an import into Pro Tools, as one JSON
// object with a verdict, the critical items, facts about the file and advisory flags. Every
// object in it is an nlohmann::json object, whose members come out in ascending key order.
#pragma once

#include "aaf/parser.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace weaver::check {

// One line of the report: key, label, value "Not detected", status "info", detail null;
// no "critical" and no "action" until a check sets them.
nlohmann::json check_item(std::string_view key, std::string_view label);

// The value rounded to `decimals` decimals, halves away from zero; null when the result is
// not finite.
nlohmann::json rounded(double value, int decimals);

// The "overall" object for the critical items and the seconds the parse took.
nlohmann::json overall_verdict(const nlohmann::json& summary, double analysed_seconds);

// The whole report for a parsed AAF. Reads the parser and the file system, changes nothing,
// never fails: what cannot be determined is reported in its item.
nlohmann::json build_check_report(const aaf::AafParser& parser, double analysed_seconds);

} // namespace weaver::check
