// Development host for the namewright plug-in: loads the library with dlopen, sends one method
// call of the channel "namewright" with its arguments written as JSON, and prints the reply as
// one JSON document. Exit status 0 for every reply, 1 when the plug-in cannot be used, 2 for a
// usage error. Each run is a fresh plug-in, so --knowledge-base can load a knowledge base with
// "loadKnowledgeBaseJson" before the call itself.

#include "channel/codec.hpp"
#include "common/json_depth.hpp"
#include "namewright/namewright.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int exitUnusable = 1;
constexpr int exitUsage = 2;

// Thrown by toValue for JSON that parses but has no form on the channel; main prints the message
// and returns exitUsage.
struct UsageError {
    std::string message;
};

// Converts by recursion, one call per nesting level, so the caller has to bound the depth first,
// as main does. Object members become map entries in the order they were written, because
// ordered_json keeps it.
channel::Value toValue(const ordered_json& json) {
    switch (json.type()) {
    case ordered_json::value_t::null:
    case ordered_json::value_t::discarded:
        return channel::Value();
    case ordered_json::value_t::boolean:
        return channel::Value(json.get<bool>());
    case ordered_json::value_t::number_integer:
        return channel::Value(json.get<std::int64_t>());
    // The parser gives non-negative integers this type, so 5 arrives here and -5 in the case
    // above. The value goes on as a signed 64-bit integer: 9223372036854775807 passes, and
    // 9223372036854775808 throws instead of wrapping to a negative number.
    case ordered_json::value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw UsageError{"integer " + std::to_string(u) + " is too large"};
        return channel::Value(static_cast<std::int64_t>(u));
    }
    case ordered_json::value_t::number_float:
        return channel::Value(json.get<double>());
    case ordered_json::value_t::string:
        return channel::Value(json.get<std::string>());
    case ordered_json::value_t::array: {
        channel::List list;
        list.reserve(json.size());
        for (const auto& element : json)
            list.push_back(toValue(element));
        return channel::Value(std::move(list));
    }
    case ordered_json::value_t::object: {
        channel::Map map;
        map.reserve(json.size());
        for (const auto& [key, element] : json.items())
            map.push_back({channel::Value(key), toValue(element)});
        return channel::Value(std::move(map));
    }
    case ordered_json::value_t::binary:
        break;
    }
    throw UsageError{"unsupported JSON value"};
}

ordered_json toJson(const channel::Value& value) {
    switch (value.kind()) {
    case channel::Value::Kind::null:
        return nullptr;
    case channel::Value::Kind::boolean:
        return value.asBool();
    case channel::Value::Kind::integer:
        return value.asInt();
    case channel::Value::Kind::real:
        return value.asDouble();
    case channel::Value::Kind::text:
        return value.asText();
    case channel::Value::Kind::list: {
        ordered_json out = ordered_json::array();
        for (const auto& element : value.asList())
            out.push_back(toJson(element));
        return out;
    }
    case channel::Value::Kind::map: {
        ordered_json out = ordered_json::object();
        for (const auto& entry : value.asMap()) {
            // JSON keys are text; other keys are written as their JSON form.
            const std::string key =
                entry.key.isText() ? entry.key.asText()
                                   : toJson(entry.key).dump(-1, ' ', false,
                                                            ordered_json::error_handler_t::replace);
            // Two entries whose keys have the same text collapse into one and the later value
            // wins: the integer key 1 and the text key "1" both become "1".
            out[key] = toJson(entry.value);
        }
        return out;
    }
    }
    // Each case above returns, so this is reached only for a kind the switch does not list.
    return nullptr;
}

// The outcome is told by the single top-level key. An error carries code, message and details in
// each case, with null standing for an absent message, so a reader need not test for missing keys.
ordered_json replyJson(const channel::Reply& reply) {
    if (const auto* success = std::get_if<channel::Success>(&reply))
        return ordered_json{{"success", toJson(success->value)}};
    if (const auto* error = std::get_if<channel::Error>(&reply)) {
        ordered_json body = ordered_json::object();
        body["code"] = error->code;
        body["message"] = error->message ? ordered_json(*error->message) : ordered_json(nullptr);
        body["details"] = toJson(error->details);
        return ordered_json{{"error", std::move(body)}};
    }
    return ordered_json{{"notImplemented", true}};
}

// The plug-in of the build tree: build/namewright beside build/tools, where this host lives.
std::optional<fs::path> defaultLibrary() {
    std::error_code ec;
    // The kernel's link to the running binary, so the result depends neither on the working
    // directory nor on argv[0].
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // Two steps up from the binary: a host in build/tools gives build/namewright/libnamewright.so.
    // Whether that file exists is found out by dlopen.
    return self.parent_path().parent_path() / "namewright" / "libnamewright.so";
}

// The whole file, or nothing when it cannot be read (missing, a folder, a read error).
std::optional<std::string> readText(const std::string& path) {
    std::error_code ec;
    // On Linux a folder can be opened as a stream and fail only when read, so folders are turned
    // away first.
    if (fs::is_directory(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file gives an empty string, which is not the same as nullopt: main sends it on like
    // other text.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

// Callback for the plug-in's reply; context must point to the channel::Bytes that send passes
// along. The bytes are copied, so nothing refers to the plug-in's buffer after the return.
void collectReply(void* context, const std::uint8_t* bytes, std::size_t size) {
    auto* out = static_cast<channel::Bytes*>(context);
    out->assign(bytes, bytes + size);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Sends one method call to the namewright plug-in and prints the reply as JSON.",
                 "namewright-call"};
    std::string library;
    std::string method;
    // Optional, to keep an omitted argument apart from an empty one: the first leaves the call's
    // value null, the second reaches the parser and is refused as invalid JSON.
    std::optional<std::string> argumentsText;
    std::string knowledgeBase;
    app.add_option("--library", library,
                   "the plug-in to load (default: the one of the build tree)");
    app.add_option("--knowledge-base", knowledgeBase,
                   "a knowledge-base JSON file to send with loadKnowledgeBaseJson first");
    app.add_option("METHOD", method, "the method to call")->required();
    app.add_option("ARGUMENTS", argumentsText,
                   "the arguments as JSON (an object becomes the arguments map), or - to read "
                   "them from standard input; none sends null");
    try {
        // CallForHelp is itself a kind of ParseError, so its handler has to stand first. app.exit
        // prints the text in both cases; for real errors the library's own status is dropped in
        // favour of exitUsage.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return exitUsage;
    }

    channel::Value arguments;
    if (argumentsText) {
        std::string text = *argumentsText;
        if (text == "-")
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        // The channel carries no value nested deeper, and the conversion below recurses.
        if (common::json_nests_deeper_than(text, channel::maxDecodeDepth)) {
            std::cerr << "namewright-call: the arguments nest deeper than "
                      << channel::maxDecodeDepth << " levels\n";
            return exitUsage;
        }
        // Text that is not JSON fails in parse, while valid JSON that cannot be sent, such as
        // 18446744073709551615, fails in toValue. Both end as usage errors.
        try {
            arguments = toValue(ordered_json::parse(text));
        } catch (const ordered_json::exception& e) {
            std::cerr << "namewright-call: the arguments are not valid JSON: " << e.what() << "\n";
            return exitUsage;
        } catch (const UsageError& e) {
            std::cerr << "namewright-call: " << e.message << "\n";
            return exitUsage;
        }
    }

    fs::path libraryPath;
    if (!library.empty()) {
        // Always a path, so that dlopen never searches the system's library folders for it.
        libraryPath = fs::absolute(library);
    } else if (auto found = defaultLibrary()) {
        libraryPath = *found;
    } else {
        std::cerr << "namewright-call: cannot find the plug-in; pass --library\n";
        return exitUnusable;
    }
    // RTLD_NOW resolves the functions at load time, so a missing symbol fails here with a dlerror
    // text and not in the middle of a call. The handle stays open until the process ends, which
    // keeps entry valid.
    void* handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::cerr << "namewright-call: cannot load " << libraryPath << ": " << ::dlerror() << "\n";
        return exitUnusable;
    }
    // decltype takes the signature from the header without linking against the function, so the
    // cast follows the declaration when it changes.
    auto* entry = reinterpret_cast<decltype(&namewright_handle_method_call)>(
        ::dlsym(handle, NAMEWRIGHT_ENTRY_POINT));
    if (!entry) {
        std::cerr << "namewright-call: " << libraryPath << " has no " << NAMEWRIGHT_ENTRY_POINT
                  << "\n";
        return exitUnusable;
    }

    // One round trip: encode, run the entry point, decode what collectReply stored. replyBytes is
    // read as soon as entry returns, so the reply has to arrive during the call. A decoding
    // failure is printed here and becomes nullopt, which leaves callers only the exit status to
    // choose.
    auto send = [entry](const channel::MethodCall& call) -> std::optional<channel::Reply> {
        const channel::Bytes bytes = channel::encodeCall(call);
        channel::Bytes replyBytes;
        entry(bytes.data(), bytes.size(), collectReply, &replyBytes);
        auto reply = channel::decodeReply(replyBytes);
        if (const auto* error = std::get_if<channel::DecodeError>(&reply)) {
            std::cerr << "namewright-call: the reply does not decode: " << error->message << "\n";
            return std::nullopt;
        }
        return std::get<channel::Reply>(std::move(reply));
    };

    if (!knowledgeBase.empty()) {
        const auto json = readText(knowledgeBase);
        if (!json) {
            std::cerr << "namewright-call: cannot read " << knowledgeBase << "\n";
            return exitUsage;
        }
        // The file goes out as one string under "json"; this host does not parse it and leaves
        // judging it to the plug-in.
        const auto loaded = send(channel::MethodCall{
            "loadKnowledgeBaseJson", channel::Value(channel::Map{{"json", *json}})});
        if (!loaded)
            return exitUnusable;
        // Any other outcome ends the run before METHOD is sent, so its reply cannot come from a
        // plug-in without the requested knowledge base.
        if (!std::holds_alternative<channel::Success>(*loaded)) {
            std::cerr << "namewright-call: loading " << knowledgeBase << " failed: "
                      << replyJson(*loaded).dump(-1, ' ', false,
                                                 ordered_json::error_handler_t::replace)
                      << "\n";
            return exitUnusable;
        }
    }

    const auto reply = send(channel::MethodCall{method, arguments});
    if (!reply)
        return exitUnusable;
    // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD for such bytes,
    // so the reply still prints. An indent of -1 keeps the document on one line.
    std::cout << replyJson(*reply).dump(-1, ' ', false, ordered_json::error_handler_t::replace)
              << "\n";
    // Flushing now brings a failed write, such as on a full disk, into the stream state while the
    // exit status can still report it.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "namewright-call: cannot write the reply\n";
        return exitUnusable;
    }
    return 0;
}
