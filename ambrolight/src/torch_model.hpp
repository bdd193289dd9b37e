// The model runtime: a TorchScript module and its manifest in the model folder.
#pragma once

#include "model.hpp"

#include <filesystem>

namespace ambro {

// Files inside the model folder.
inline constexpr const char* kModelFileName = "model.pt";
inline constexpr const char* kManifestFileName = "manifest.json";

// Loads the module for processor-only execution and checks it against its manifest.
Result<std::unique_ptr<Model>> loadTorchModel(const std::filesystem::path& folder);

} // namespace ambro
