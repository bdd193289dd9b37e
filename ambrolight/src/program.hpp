// The program's flow from command line to output, kept out of main so tests can drive it.
#pragma once

#include "constants.hpp"
#include "model.hpp"
#include "request.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace ambro {

// The folder that holds the running program file; empty when it cannot be found.
std::filesystem::path programFolder();

// Loads the model folder beside the program.
ModelLoader defaultModelLoader();

// The text to print and the exit code for one run (never "--daemon").
Response runRequest(const std::vector<std::string>& args, const Settings& settings,
                    const ModelLoader& loader);

} // namespace ambro
