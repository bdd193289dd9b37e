/*
 * Carries one request through to its finished text: the path is checked, the engine classifies the
 * range, and the outcome or the error becomes output lines with an exit code. Silence and
 * not-found are ordinary outcomes and exit with 0; a missing file or an engine error gives 1. The
 * text is returned, not printed.
 */
#include "perform_request.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>

namespace ambro {

namespace {

// Four digits after a point, whatever the locale.
std::string fixed4(double value) {
    // Room for 59 digits before the point; a longer number makes to_chars report an error and
    // comes out as 0.0000. A value of 0.98766 gives 0.9877.
    std::array<char, 64> buf{};
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 4);
    if (ec != std::errc{}) {
        return "0.0000";
    }
    return std::string(buf.data(), end);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link counts as missing, while a folder counts as present.
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string formatOutcome(const Outcome& outcome) {
    if (std::holds_alternative<DigitalSilence>(outcome)) {
        return "{\n"
               "Key: MAIN_INSTRUMENT, Value:silence\n"
               "Key: CONFIDENCE, Value:1.0000\n"
               "Key: STEM, Value:silence\n"
               "}\n";
    }
    if (std::holds_alternative<NotFound>(outcome)) {
        return "{\nKey: MAIN_INSTRUMENT, Value:others (not found)\n}\n";
    }
    const auto& v = std::get<Verdict>(outcome);
    std::string masses;
    // Walks kStems and not the map, so the order is fixed and a stem that received no mass still
    // appears, as 0.0000.
    for (Stem stem : kStems) {
        const auto it = v.masses.find(stem);
        if (!masses.empty()) {
            masses += ';';
        }
        masses += std::string(toText(stem)) + "=" + fixed4(it == v.masses.end() ? 0.0 : it->second);
    }
    std::string out = "{\n";
    out += "Key: MAIN_INSTRUMENT, Value:" + v.label + "\n";
    out += "Key: CONFIDENCE, Value:" + fixed4(v.confidence) + "\n";
    out += "Key: LABEL_CONFIDENCE, Value:" + fixed4(v.labelConfidence) + "\n";
    out += "Key: STEM, Value:" + std::string(toText(v.stem)) + "\n";
    out += "Key: STEM_MASSES, Value:" + masses + "\n";
    out += "}\n";
    return out;
}

std::string errorLine(const std::string& description) {
    // The reader of our output takes one line per error.
    std::string line = "Error: ";
    for (char c : description) {
        // Replaced one for one, so a carriage return with a line feed becomes two spaces.
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return line + "\n";
}

Response performRequest(const Request& request, Engine& engine) {
    // Tested again here: a daemon may get a request for a file that has gone since.
    if (!pathExists(request.path)) {
        return {"Error: File not found at path: " + request.path + "\n", 1};
    }
    auto outcome = engine.classify(request.path, request.start, request.end, request.useSamples);
    if (!outcome) {
        return {errorLine(outcome.error().description()), 1};
    }
    return {formatOutcome(*outcome), 0};
}

} // namespace ambro
