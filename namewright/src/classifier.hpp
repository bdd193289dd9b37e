// The one object through which names are recognised: normalise, match, score and assemble a
// result record, for one name or for a list spread over worker threads.
#pragma once

#include "knowledge_base.hpp"
#include "pipeline.hpp"
#include "rename_result.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace namewright {

// Called from several threads at once during a large batch.
using ModelResolver = std::function<std::optional<ModelGuess>(const ResolutionContext&)>;

// Runs body(0) to body(count - 1) on the plug-in's worker threads and the calling one, and
// returns when all are done. Each index runs at most once; the first exception of a body ends
// the hand-out and is rethrown here. Calls from several threads take turns; a body must not
// call concurrentFor itself.
void concurrentFor(std::size_t count, const std::function<void(std::size_t)>& body);

// Immutable once made, so any number of threads may classify with it at once.
class TarvoClassifier {
public:
    // Lists of this many names or more are classified in parallel.
    static constexpr std::size_t parallelBatchSize = 64;

    TarvoClassifier(KnowledgeBase knowledgeBase, ModelResolver modelResolver = {});

    // The knowledge base shipped with the plug-in or the application.
    static Result<std::shared_ptr<const TarvoClassifier>> bundled(ModelResolver modelResolver = {});

    const KnowledgeBase& knowledgeBase() const { return pipeline_.kb(); }
    const ModelResolver& modelResolver() const { return modelResolver_; }
    const Pipeline& pipeline() const { return pipeline_; }

    RenameResult classify(std::string_view name, ProcessingLevel level) const;
    std::vector<RenameResult> classifyBatch(const std::vector<std::string>& names,
                                            ProcessingLevel level) const;

private:
    Pipeline pipeline_;
    ModelResolver modelResolver_;
};

} // namespace namewright
