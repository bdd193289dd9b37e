// The compiled knowledge base as one block of bytes: its writer, and the validator that turns
// untrusted bytes (a cache file) back into records and an automaton over the same bytes.
#pragma once

#include "blob.hpp"
#include "compiled_automaton.hpp"
#include "kb_records.hpp"
#include "result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace namewright {

namespace KBSerializer {

// Fails only when the knowledge base exceeds the format's 32-bit limits.
Result<Blob::Bytes> serialize(std::int64_t kbVersion, std::span<const std::uint8_t> jsonSHA256,
                              const std::vector<Entry>& entries,
                              const std::vector<std::vector<FormOwner>>& patternOwners,
                              const std::vector<std::int32_t>& formCategoryCount,
                              const FlatAutomaton& automaton);

// Four little-endian bytes per value.
Blob::Bytes int32Data(std::span<const std::int32_t> values);

} // namespace KBSerializer

struct CompiledKB {
    std::int32_t version = 0;
    std::vector<Entry> entries;
    std::vector<std::vector<FormOwner>> patternOwners;
    std::vector<std::int32_t> formCategoryCount;
    CompiledAutomaton automaton;

    // The parsed blob, or nothing when any check fails. With an expected digest, the blob
    // must have been compiled from JSON of that digest (32 bytes).
    static std::optional<CompiledKB>
    validating(std::shared_ptr<const Blob> blob,
               std::optional<std::span<const std::uint8_t>> expectedSHA256);
};

} // namespace namewright
