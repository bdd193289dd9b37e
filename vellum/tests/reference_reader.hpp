// What the independent reader (python3-olefile, through list_entries.py) sees in compound
// files, for tests that compare our reading or writing against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vellum::testkit {

// The 64-bit FNV-1a hash that list_entries.py prints for each stream.
std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes);

// Entry lines per file as the independent reader prints them ("type length hash path");
// "! message" when it cannot open a file. Empty when the reader cannot be started.
std::map<std::string, std::set<std::string>>
reference_listing(const std::vector<std::filesystem::path>& files);

} // namespace vellum::testkit
