// Helpers of the audio tests: WAV files built byte by byte (so that chunks and sizes can be
// anything a damaged file holds), and recording stand-ins for ffmpeg and ffprobe.
#pragma once

#include "../file_support.hpp"
#include "common/little_endian.hpp"
#include "common/temp_dir.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace weaver::test {

inline std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    common::write_le<std::uint32_t>(s.data(), v);
    return s;
}
inline std::string le16(std::uint16_t v) {
    std::string s(2, '\0');
    common::write_le<std::uint16_t>(s.data(), v);
    return s;
}

// One chunk: identifier, size (the data's length unless given), data, padding byte.
inline std::string chunk(std::string_view id, const std::string& data,
                         std::optional<std::uint32_t> size = std::nullopt) {
    std::string s(id);
    s += le32(size.value_or(static_cast<std::uint32_t>(data.size())));
    s += data;
    if (data.size() % 2 == 1)
        s += '\0';
    return s;
}

inline std::string riff(const std::string& chunks, std::string_view magic = "RIFF") {
    return std::string(magic) + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" +
           chunks;
}

// A format chunk: 1 integer PCM, 3 floating point.
inline std::string fmt_chunk(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                             std::uint16_t format = 1) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return chunk("fmt ", le16(format) + le16(channels) + le32(rate) + le32(rate * align) +
                             le16(align) + le16(bits));
}

// A 16-bit PCM file of interleaved samples.
inline std::string wav16(std::uint16_t channels, std::uint32_t rate,
                         const std::vector<std::int16_t>& samples, const std::string& extra = {}) {
    std::string data;
    for (auto s : samples)
        data += le16(static_cast<std::uint16_t>(s));
    return riff(fmt_chunk(channels, rate, 16) + extra + chunk("data", data));
}

inline std::string wav_float(std::uint32_t rate, const std::vector<float>& samples) {
    std::string data;
    for (float f : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        data += le32(bits);
    }
    return riff(fmt_chunk(1, rate, 32, 3) +
                chunk("fact", le32(static_cast<std::uint32_t>(samples.size()))) +
                chunk("data", data));
}

// An executable shell script; stand-ins record their arguments one per line.
inline void write_script(const std::filesystem::path& p, const std::string& body) {
    write_file(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

// A stand-in that writes each argument on its own line to `log`, then runs `then`.
inline void recording_tool(const std::filesystem::path& p, const std::filesystem::path& log,
                           const std::string& then = "exit 0\n") {
    write_script(p, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() + "'\n" +
                        then);
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

inline bool have_program(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A stereo 44.1 kHz sine tone made by ffmpeg, in the format the file's extension names; false
// when ffmpeg failed.
inline bool make_tone(const std::filesystem::path& path, double seconds) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=300:sample_rate=44100:"
        "duration=" +
        std::to_string(seconds) + " -ac 2 -y '" + path.string() + "' </dev/null";
    return std::system(command.c_str()) == 0;
}

} // namespace weaver::test
