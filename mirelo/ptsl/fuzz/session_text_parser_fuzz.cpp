// Fuzzes the session-text parser: any text parses without a fault, in bounded memory, into a
// value whose tracks all have names and whose JSON and text forms can be written.

#include "session_text_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The file system stays out of the run: half the candidates "exist", so both the found and
    // the not-found ends of the resolution are taken.
    mirelo::SessionParser::Options options;
    options.exists = [](const std::string& path) { return path.size() % 2 == 0; };
    std::size_t printed = 0;
    options.print = [&printed](std::string_view) { ++printed; };

    const mirelo::SessionInfo info =
        mirelo::SessionParser::parse(text, "/Sessions/Film/Film.ptx", options);
    require(info.session_path == "/Sessions/Film/Film.ptx");
    std::size_t clips = 0;
    for (const auto& track : info.tracks) {
        require(!track.track_name.empty());
        clips += track.clips.size();
        for (const auto& clip : track.clips)
            require(clip.clip_name.find('\n') == std::string::npos);
    }
    require(clips <= size);
    require(printed <= 2 * info.tracks.size());
    (void)info.toString();
    (void)info.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    for (const auto& folder : mirelo::SessionParser::hfsToPosixCandidates(text))
        require(!folder.empty() && folder.front() == '/' && folder.back() == '/');
    return 0;
}
