// Helpers shared by the engine's tests: temporary folders, automata built from bare pattern
// lists, and reading or patching a blob's sections.
#pragma once

#include "blob.hpp"
#include "common/temp_dir.hpp"
#include "compiled_automaton.hpp"
#include "kb_binary_format.hpp"
#include "sha256.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace namewright::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder : public common::TempDir {
public:
    TempFolder() : common::TempDir("namewright-test") {}
};

// Names of the regular files in a folder, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& folder);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// An automaton over the patterns, searched through a serialised and validated blob.
CompiledAutomaton automatonFor(const std::vector<std::string>& patterns);

// Offset and count of one section, read from a blob's header.
struct SectionInfo {
    std::uint32_t offset;
    std::uint32_t count;
};
SectionInfo sectionOf(const Blob::Bytes& blob, KBBinaryFormat::Section section);
void putU32(Blob::Bytes& blob, std::size_t offset, std::uint32_t value);
std::uint32_t getU32(const Blob::Bytes& blob, std::size_t offset);

// The digest a knowledge base's JSON text is cached under.
Sha256Digest digestOf(const std::string& json);

} // namespace namewright::testing
