/*
 * Gives tests file round trips, an automaton built from bare patterns, and direct access to the
 * 32-bit fields of a serialised blob. The automaton takes the full route through serialiser and
 * validation, so a search runs on the validated form. sectionOf reads with getU32 and putU32
 * writes through the matching format helper, so a test can find a section and then patch it.
 */
#include "test_support.hpp"

#include "kb_format.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>

namespace namewright::testing {

namespace fs = std::filesystem;

std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives no fixed order; sorting makes the result comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CompiledAutomaton automatonFor(const std::vector<std::string>& patterns) {
    const AhoCorasick builder(patterns);
    // The patterns have no owners, but the tables still need one row each: three patterns give
    // three empty lists and three counts of 1.
    const std::vector<std::vector<FormOwner>> owners(patterns.size());
    const std::vector<std::int32_t> counts(patterns.size(), 1);
    auto bytes = KBSerializer::serialize(0, {}, {}, owners, counts, builder.flattened());
    if (!bytes)
        throw std::runtime_error(bytes.error().description());
    auto parsed = CompiledKB::validating(Blob::fromBytes(std::move(bytes).value()), std::nullopt);
    if (!parsed)
        throw std::runtime_error("automaton blob did not validate");
    return parsed->automaton;
}

SectionInfo sectionOf(const Blob::Bytes& blob, KBBinaryFormat::Section section) {
    // A table entry takes 8 bytes, offset first, so section 2 starts 16 bytes into the table.
    const std::size_t at =
        KBBinaryFormat::sectionTableOffset + static_cast<std::size_t>(section) * 8;
    return {getU32(blob, at), getU32(blob, at + 4)};
}

void putU32(Blob::Bytes& blob, std::size_t offset, std::uint32_t value) {
    KBBinaryFormat::writeU32(blob.data() + offset, value);
}

std::uint32_t getU32(const Blob::Bytes& blob, std::size_t offset) {
    return KBBinaryFormat::readU32(blob.data() + offset);
}

Sha256Digest digestOf(const std::string& json) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

} // namespace namewright::testing
