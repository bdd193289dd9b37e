// The model runtime as a module of its own, loaded beside the program only when a model is
// needed: starting libtorch costs about a second, which a run that asks the daemon never pays.
#pragma once

#include "model.hpp"

#include <filesystem>

namespace ambro {

inline constexpr const char* kTorchModuleFileName = "libambrolight_torch.so";
inline constexpr const char* kTorchModuleEntry = "ambroLoadTorchModel";

// The module's entry: loads the model folder into *out.
using TorchModuleEntry = void (*)(const std::filesystem::path* folder,
                                  Result<std::unique_ptr<Model>>* out);

} // namespace ambro
