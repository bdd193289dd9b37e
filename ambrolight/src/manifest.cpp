/*
 * Accepts a manifest only when it describes the single input this program feeds the model, then
 * collects the output names in file order. The checks run from the outside in, each one making the
 * next lookup valid, and the first that fails ends the parse with its own reason under a shared
 * error code.
 */
#include "manifest.hpp"

#include "constants.hpp"

#include <nlohmann/json.hpp>

namespace ambro {

namespace {

Error invalid(const std::string& why) {
    return Error::ambro(7, "Model manifest is invalid: " + why);
}

} // namespace

Result<Manifest> parseManifest(std::string_view text) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next check catches.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return invalid("not a JSON object");
    }
    const auto inputs = doc.find("inputs");
    if (inputs == doc.end() || !inputs->is_array() || inputs->size() != 1 ||
        !(*inputs)[0].is_object()) {
        return invalid("\"inputs\" must list exactly one input");
    }
    const auto& input = (*inputs)[0];
    const auto name = input.find("name");
    if (name == input.end() || !name->is_string() || name->get<std::string>() != kModelInputName) {
        return invalid("the input must be named \"waveform\"");
    }
    const auto type = input.find("type");
    if (type == input.end() || !type->is_string() || type->get<std::string>() != "float32") {
        return invalid("the input must be float32");
    }
    const auto shape = input.find("shape");
    // Compares length, order and values at once, so [320000] and [320000, 1] both fail.
    if (shape == input.end() || *shape != nlohmann::json::array({1, kWindowSize})) {
        return invalid("the input shape must be [1, 320000]");
    }

    const auto outputs = doc.find("outputs");
    if (outputs == doc.end() || !outputs->is_array()) {
        return invalid("\"outputs\" must be a list");
    }
    Manifest m;
    m.inputName = std::string(kModelInputName);
    // An empty list passes and leaves outputs empty; one unnamed entry rejects the whole manifest.
    for (const auto& out : *outputs) {
        const auto outName = out.is_object() ? out.find("name") : out.end();
        if (!out.is_object() || outName == out.end() || !outName->is_string()) {
            return invalid("every output needs a name");
        }
        m.outputs.push_back(outName->get<std::string>());
    }
    return m;
}

} // namespace ambro
