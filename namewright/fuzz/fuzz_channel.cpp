// Fuzzes the plug-in's channel boundary: arbitrary bytes as an encoded method call, decoded and,
// when they decode, dispatched to a plug-in holding a small knowledge base. Every reply must
// encode and decode again; nothing may crash.

#include "channel/codec.hpp"
#include "engine.hpp"

#include <cstdint>
#include <cstdlib>

using namespace namewright;

namespace {

const char* const knowledgeBase = R"({"version": 3, "instruments": [
    {"category": "drums", "instrument": "kick", "keep": "Kick", "option": "main", "alternatives": ["bd"]},
    {"category": "percussion", "keep": "Conga"},
    {"category": "guitars", "instrument": "guitar", "keep": "GTR", "alternatives": ["gt"]},
    {"category": "vocals", "keep": "Vox", "option": "weak"},
    {"category": "guitars", "keep": "Amp", "option": "info"},
    {"category": "bass", "keep": "Bass", "option": "strong"}],
  "generalInfo": [{"category": "info", "keep": "Room"}, {"category": "drums", "keep": "Bass Drum"}]})";

TarvoRenamePlugin& plugin() {
    static TarvoRenamePlugin* instance = [] {
        auto* p = new TarvoRenamePlugin();
        // Named knowledge bases are looked up nowhere, so no file is ever read or written.
        p->engine().setResourceBundles({"/nonexistent"});
        const auto loaded = p->handle(channel::MethodCall{
            "loadKnowledgeBaseJson",
            channel::Value(channel::Map{{channel::Value("json"), channel::Value(knowledgeBase)}})});
        if (!std::holds_alternative<channel::Success>(loaded))
            std::abort();
        return p;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto call = channel::decodeCall(std::span(data, size));
    auto* decoded = std::get_if<channel::MethodCall>(&call);
    if (!decoded)
        return 0;
    // Loads would replace the fuzzing knowledge base; the lazy step would look for files.
    if (decoded->method == "loadBundledKnowledgeBase")
        return 0;
    const channel::Reply reply = plugin().handle(*decoded);
    if (decoded->method == "loadKnowledgeBaseJson" &&
        std::holds_alternative<channel::Success>(reply))
        (void)plugin().handle(channel::MethodCall{
            "loadKnowledgeBaseJson",
            channel::Value(channel::Map{{channel::Value("json"), channel::Value(knowledgeBase)}})});
    if (std::holds_alternative<channel::DecodeError>(
            channel::decodeReply(channel::encodeReply(reply))))
        std::abort();
    return 0;
}
