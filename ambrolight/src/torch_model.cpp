/*
 * Loads a TorchScript module from a folder and runs it on one window of samples at a time.
 * loadTorchModel checks the folder, the manifest and the module file in that order, then hands the
 * module, the first output name and a preallocated input tensor to a TorchModel. Each predict call
 * copies its window into that tensor, runs the module and reduces the output to kLabelCount
 * doubles. Exceptions from the runtime become Error values with a one-line text. Since the input
 * tensor is shared by all calls on a model, they must not overlap.
 */
#include "torch_model.hpp"

#include "constants.hpp"
#include "manifest.hpp"

#include <ATen/Parallel.h>
#include <torch/script.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace ambro {

namespace {

// Runtime messages can span many lines (TorchScript tracebacks); the error line is one line.
std::string singleLine(const std::string& text) {
    // Lines are trimmed and blank ones dropped, so " a\r\n\n b" ends up as "a b".
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            continue;
        }
        const auto last = line.find_last_not_of(" \t\r");
        lines.push_back(line.substr(first, last - first + 1));
    }
    if (lines.empty()) {
        return "Model runtime error";
    }
    // After a traceback the last line names the failure.
    if (text.find("Traceback") != std::string::npos) {
        return lines.back();
    }
    std::string joined;
    for (const auto& l : lines) {
        joined += joined.empty() ? l : " " + l;
    }
    return joined;
}

// Uses the text without the C++ backtrace, which would otherwise be folded into the error line.
Error runtimeError(const c10::Error& e) {
    return Error("torch", 0, singleLine(e.what_without_backtrace()));
}
Error runtimeError(const std::exception& e) {
    return Error("torch", 0, singleLine(e.what()));
}

class TorchModel final : public Model {
public:
    TorchModel(torch::jit::Module module, std::string outputName, torch::Tensor inputTensor)
        : module_(std::move(module)), outputName_(std::move(outputName)),
          inputTensor_(std::move(inputTensor)) {}

    // An Error means the run failed; an empty optional means it succeeded but gave no usable
    // scores. Samples past kWindowSize are ignored, while a shorter window is refused because the
    // copy below reads exactly kWindowSize floats.
    Result<std::optional<std::vector<double>>> predict(std::span<const float> window) override {
        if (window.size() < kWindowSize) {
            return Error::ambro(8, "Window is shorter than the model input");
        }
        try {
            // Turns off gradient tracking on this thread until the end of the block.
            c10::InferenceMode inference;
            std::memcpy(inputTensor_.data_ptr<float>(), window.data(), kWindowSize * sizeof(float));
            // Every temporary of the prediction ends with this scope.
            const c10::IValue out = module_.forward({inputTensor_});
            return readScores(out);
        } catch (const c10::Error& e) {
            return runtimeError(e);
        } catch (const std::exception& e) {
            return runtimeError(e);
        }
    }

private:
    // The first output: a lone tensor, the first of a tuple or list, or the named dict entry.
    std::optional<torch::Tensor> firstOutput(const c10::IValue& out) const {
        if (out.isTensor()) {
            return out.toTensor();
        }
        if (out.isTuple()) {
            const auto& elems = out.toTupleRef().elements();
            if (!elems.empty() && elems[0].isTensor()) {
                return elems[0].toTensor();
            }
            return std::nullopt;
        }
        if (out.isTensorList()) {
            const auto list = out.toTensorList();
            if (list.size() > 0) {
                return list.get(0);
            }
            return std::nullopt;
        }
        // Only a dictionary is searched by name; the other shapes are read by position and do not
        // need the manifest's name to match.
        if (out.isGenericDict()) {
            for (const auto& entry : out.toGenericDict()) {
                if (entry.key().isString() && entry.key().toStringRef() == outputName_ &&
                    entry.value().isTensor()) {
                    return entry.value().toTensor();
                }
            }
        }
        return std::nullopt;
    }

    std::optional<std::vector<double>> readScores(const c10::IValue& out) const {
        auto tensor = firstOutput(out);
        // Too few values, or values that are not real numbers, give no scores. A larger output is
        // accepted and cut below.
        if (!tensor || tensor->is_complex() || tensor->scalar_type() == torch::kBool ||
            tensor->numel() < static_cast<std::int64_t>(kLabelCount)) {
            return std::nullopt;
        }
        // Flattens any shape, so a 1 x kLabelCount output and a plain row of kLabelCount read the
        // same. The pointer walk below needs doubles lying side by side, hence the conversion and
        // contiguous().
        const auto flat = tensor->reshape({-1})
                              .slice(0, 0, static_cast<std::int64_t>(kLabelCount))
                              .to(torch::kDouble)
                              .contiguous();
        const double* p = flat.data_ptr<double>();
        // Copies the values out, so the result does not depend on the tensor's memory.
        return std::vector<double>(p, p + kLabelCount);
    }

    torch::jit::Module module_;
    std::string outputName_;
    torch::Tensor inputTensor_; // allocated once, reused for every window
};

} // namespace

Result<std::unique_ptr<Model>> loadTorchModel(const std::filesystem::path& folder) {
    // With an error code these file tests return false instead of throwing, so a folder that
    // cannot be examined is reported as not found.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return Error::ambro(9, "Model not found at path: " + folder.string());
    }
    const auto manifestPath = folder / kManifestFileName;
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) {
        return Error::ambro(9, "Model manifest not found at path: " + manifestPath.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto manifest = parseManifest(text.str());
    if (!manifest) {
        return std::move(manifest).error();
    }
    // Must stay ahead of the front() call below, which is undefined on an empty list.
    if (manifest->outputs.empty()) {
        return Error::ambro(4, "Model has no output feature");
    }
    const auto modelPath = folder / kModelFileName;
    if (!std::filesystem::is_regular_file(modelPath, ec)) {
        return Error::ambro(9, "Model file not found at path: " + modelPath.string());
    }
    try {
        // One core per process: the application runs many classifications side by side.
        at::set_num_threads(1);
        auto module = torch::jit::load(modelPath.string(), torch::kCPU);
        // Switches layers such as dropout to their inference behaviour.
        module.eval();
        // The memory starts uninitialised; predict fills all of it before each run.
        auto input = torch::empty({1, static_cast<std::int64_t>(kWindowSize)},
                                  torch::TensorOptions().dtype(torch::kFloat32));
        return std::unique_ptr<Model>(std::make_unique<TorchModel>(
            std::move(module), manifest->outputs.front(), std::move(input)));
    } catch (const c10::Error& e) {
        return runtimeError(e);
    } catch (const std::exception& e) {
        return runtimeError(e);
    }
}

} // namespace ambro
