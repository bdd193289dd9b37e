// The vocabulary of name recognition: entries and their keyword forms, compiled from the
// knowledge-base JSON into one blob (kept in the cache folder between runs) and read from it.
#pragma once

#include "compiled_automaton.hpp"
#include "kb_format.hpp"
#include "kb_records.hpp"
#include "result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace namewright {

// Immutable once built; copies share the compiled blob, which lives as long as any copy.
class KnowledgeBase {
public:
    // "knowledge_base.json" among the plug-in's and the application's resources, with the
    // cache in the user's caches folder.
    static Result<KnowledgeBase> bundled();
    // The JSON file at `path`, with the cache in the user's caches folder.
    static Result<KnowledgeBase> contentsOf(const std::filesystem::path& path);
    // The JSON bytes, compiled every time; no cache file is read or written.
    static Result<KnowledgeBase> fromData(std::string_view json);
    // The common path: with a cache folder, a valid cache file for this JSON is used and a
    // fresh compilation is stored; without one nothing touches the disk.
    static Result<KnowledgeBase>
    fromJson(std::string_view json, const std::optional<std::filesystem::path>& cacheDirectory);

    // JSON bytes and their SHA-256 digest in, compiled blob out. Fails with a decoding error.
    static Result<Blob::Bytes> compile(std::string_view json, std::span<const std::uint8_t> sha256);

    // The folders that hold the plug-in's and the application's resources, in that order.
    static std::vector<std::filesystem::path> resourceBundles();
    // The whole file; a read error names the file and its cause.
    static Result<std::string> readFile(const std::filesystem::path& path);

    // Where "knowledge_base.json" is shipped, if anywhere.
    static std::optional<std::filesystem::path> locateResource();
    // The same search among the given candidate bundles (folders), in order, each followed
    // by the nested bundles it holds.
    static std::optional<std::filesystem::path>
    locateResourceAmong(const std::vector<std::filesystem::path>& bundles);

    const std::vector<Entry>& entries() const { return compiled_->entries; }
    const std::vector<std::vector<FormOwner>>& patternOwners() const {
        return compiled_->patternOwners;
    }
    const std::vector<std::int32_t>& formCategoryCount() const {
        return compiled_->formCategoryCount;
    }
    const CompiledAutomaton& automaton() const { return compiled_->automaton; }
    std::int32_t version() const { return compiled_->version; }

private:
    explicit KnowledgeBase(std::shared_ptr<const CompiledKB> compiled)
        : compiled_(std::move(compiled)) {}

    std::shared_ptr<const CompiledKB> compiled_;
};

} // namespace namewright
