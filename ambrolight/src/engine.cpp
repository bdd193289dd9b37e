/*
 * Opens the audio file, resolves the requested range to frames and streams those samples through a
 * window splitter that scores windows by way of predict. An error at any step is returned at once
 * instead of an outcome. The model is fetched only inside predict, so a file that cannot be opened
 * or an empty range never costs a model load.
 */
#include "engine.hpp"

#include "audio.hpp"
#include "windowing.hpp"

namespace ambro {

Engine::Engine(ModelLoader loader) : loader_(std::move(loader)) {}

Result<Model*> Engine::loaded() {
    if (model_) {
        // The engine keeps ownership; model_ is not replaced once set, so this pointer holds as
        // long as the engine lives.
        return model_.get();
    }
    auto model = loader_();
    if (!model) {
        return std::move(model).error();
    }
    model_ = std::move(*model);
    return model_.get();
}

Result<std::optional<std::vector<double>>> Engine::predict(std::span<const float> window) {
    auto model = loaded();
    if (!model) {
        return std::move(model).error();
    }
    return (*model)->predict(window);
}

Result<Outcome> Engine::classify(const std::filesystem::path& location,
                                 std::optional<double> startValue, std::optional<double> endValue,
                                 bool useSamples) {
    auto file = AudioFile::open(location);
    if (!file) {
        return std::move(file).error();
    }
    auto range = frameRange(file->length(), file->sampleRate(), startValue, endValue, useSamples);
    if (!range) {
        return std::move(range).error();
    }
    if (range->size() == 0) {
        return Outcome{DigitalSilence{}};
    }

    WindowState windows([this](std::span<const float> w) { return predict(w); });
    auto streamed =
        file->stream(*range, [&](std::span<const float> samples) { return windows.push(samples); });
    if (!streamed) {
        return std::move(streamed).error(); // scores gathered so far are dropped
    }
    return windows.finish();
}

} // namespace ambro
