/*
 * Builds model folders from TorchScript source: makeModelFolder() compiles and saves a forward
 * body beside a manifest, and fixedScores() writes a body that ignores its input.
 */
#include "model_kit.hpp"

#include "torch_model.hpp"

#include <torch/script.h>

#include <fstream>
#include <sstream>

namespace ambro::test {

void makeModelFolder(const std::filesystem::path& folder, const std::string& forwardBody,
                     const std::vector<std::string>& outputs) {
    std::filesystem::create_directories(folder);
    torch::jit::Module module("TestModel");
    module.define("def forward(self, x):\n" + forwardBody);
    module.save((folder / kModelFileName).string());

    std::ofstream manifest(folder / kManifestFileName);
    manifest << R"({"runtime": "torchscript", "inputs": [{"name": "waveform", "type": "float32",)"
             << R"( "shape": [1, 320000]}], "outputs": [)";
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        manifest << (i ? ", " : "") << R"({"name": ")" << outputs[i] << "\"}";
    }
    manifest << "]}\n";
}

std::string fixedScores(const std::vector<double>& scores) {
    std::ostringstream s;
    s.precision(17);
    // The double brackets make the shape [1, n]: one row of scores for one window.
    s << "    return torch.tensor([[";
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // std::fixed keeps the decimal point. Without it 2.0 would print as 2, and a list of whole
        // numbers would become an integer tensor.
        s << (i ? ", " : "") << std::fixed << scores[i];
    }
    s << "]])\n";
    return s.str();
}

} // namespace ambro::test
