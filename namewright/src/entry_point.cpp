// The exported C entry point. One plug-in object lives as long as the library is loaded; calls
// are serialised, as the toolkit's platform thread would deliver them, because the engine
// replaces its classifier without a lock.

#include "namewright/namewright.h"

#include "channel/codec.hpp"
#include "engine.hpp"

#include <mutex>

namespace {

namewright::TarvoRenamePlugin& plugin() {
    static namewright::TarvoRenamePlugin instance;
    return instance;
}

std::mutex& callLock() {
    static std::mutex lock;
    return lock;
}

channel::Bytes handle(const std::uint8_t* call, std::size_t size) {
    auto decoded = channel::decodeCall(std::span(call, call ? size : 0));
    if (auto* error = std::get_if<channel::DecodeError>(&decoded))
        return channel::encodeReply(
            channel::Error{"bad_args", "malformed method call: " + error->message, {}});
    const std::lock_guard lock(callLock());
    return channel::encodeReply(plugin().handle(std::get<channel::MethodCall>(decoded)));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
namewright_handle_method_call(const uint8_t* call, size_t size, namewright_reply_fn reply,
                              void* context) {
    if (!reply)
        return;
    // Nothing may escape into a C caller. When even the error reply cannot be made (out of
    // memory), a fixed one is sent: error envelope, code "engine", null message and details.
    static constexpr std::uint8_t fallback[] = {1, 7, 6, 'e', 'n', 'g', 'i', 'n', 'e', 0, 0};
    channel::Bytes bytes;
    try {
        bytes = handle(call, size);
    } catch (const std::exception& e) {
        try {
            bytes = channel::encodeReply(channel::Error{"engine", std::string(e.what()), {}});
        } catch (...) {
            reply(context, fallback, sizeof fallback);
            return;
        }
    } catch (...) {
        reply(context, fallback, sizeof fallback);
        return;
    }
    reply(context, bytes.data(), bytes.size());
}
