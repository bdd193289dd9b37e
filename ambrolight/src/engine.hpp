// Classification proper of one request: audio file in, outcome out. One engine serves one
// in-process run or every request of a daemon; it loads the model on first use and keeps it.
#pragma once

#include "model.hpp"
#include "outcome.hpp"
#include "result.hpp"

#include <filesystem>
#include <optional>
#include <span>

namespace ambro {

class Engine {
public:
    explicit Engine(ModelLoader loader);

    Result<Outcome> classify(const std::filesystem::path& location,
                             std::optional<double> startValue, std::optional<double> endValue,
                             bool useSamples);

    bool isLoaded() const { return model_ != nullptr; }

private:
    Result<Model*> loaded();
    Result<std::optional<std::vector<double>>> predict(std::span<const float> window);

    ModelLoader loader_;
    std::unique_ptr<Model> model_; // absent until first use; a failed load is tried again
};

} // namespace ambro
