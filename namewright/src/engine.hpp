// The plug-in behind the channel "namewright": the engine that owns the one classifier and turns
// its results into channel values, and the dispatcher that checks each call's arguments.
#pragma once

#include "channel/method.hpp"
#include "classifier.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace namewright {

class TarvoRenameEngine {
public:
    // The level of a channel request: 0 classify, 1 clean, any other integer rename.
    static ProcessingLevel levelFromRequest(std::int64_t level);

    Result<channel::Value> classify(std::string_view name, std::int64_t level);
    Result<channel::Value> classifyBatch(const std::vector<std::string>& names, std::int64_t level);
    Result<std::int32_t> knowledgeBaseVersion();
    // Compiled from the text every time; no cache file is read or written.
    Result<void> loadKnowledgeBase(std::string_view json);
    // "<named>.json" from the resource bundles, with the cache folder.
    Result<void> loadBundledKnowledgeBase(std::string_view named);

    // Where "<named>.json" is in the given bundles: each bundle's nested "TarvoRenameKit.bundle"
    // first, then the bundle itself. Names that could leave the bundles (a path separator, a
    // leading dot) are refused before any lookup.
    static Result<std::optional<std::filesystem::path>>
    bundledResource(std::string_view named, const std::vector<std::filesystem::path>& bundles);

    static channel::Value encode(const RenameResult& result);

    // Replaces the folders searched for named knowledge bases (tests); empty means the
    // plug-in's and the application's resources.
    void setResourceBundles(std::vector<std::filesystem::path> bundles) {
        bundles_ = std::move(bundles);
    }

private:
    Result<std::shared_ptr<const TarvoClassifier>> ensureClassifier();

    std::shared_ptr<const TarvoClassifier> classifier_;
    std::vector<std::filesystem::path> bundles_;
};

// Dispatches one call to the engine: argument checks, the operation, the reply.
class TarvoRenamePlugin {
public:
    channel::Reply handle(const channel::MethodCall& call);

    TarvoRenameEngine& engine() { return engine_; }

private:
    TarvoRenameEngine engine_;
};

} // namespace namewright
