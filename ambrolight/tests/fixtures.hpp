// Helpers shared by the classifier's tests: temporary folders, generated audio files and
// running programs with their output captured.
#pragma once

#include "common/temp_dir.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ambro::test {

using common::TempDir;

// Writes interleaved float samples as a 32-bit float WAV file.
void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved,
              int sampleRate, int channels = 1);

// n samples of a sine wave.
std::vector<float> sine(std::size_t n, double frequency, double amplitude, double rate);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with args (args[0] is the name it sees) and exactly the given environment.
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});

// The full path of a program on PATH, if there is one.
std::optional<std::filesystem::path> findProgram(const std::string& name);

} // namespace ambro::test
