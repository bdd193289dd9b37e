// Test models made with libtorch itself: TorchScript source compiled and saved into a model
// folder with its manifest, so no Python is needed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ambro::test {

// forwardBody is the body of "def forward(self, x):", indented by four spaces.
void makeModelFolder(const std::filesystem::path& folder, const std::string& forwardBody,
                     const std::vector<std::string>& outputs = {"logits"});

// TorchScript that returns the given 19 (or any number of) scores for every window.
std::string fixedScores(const std::vector<double>& scores);

} // namespace ambro::test
