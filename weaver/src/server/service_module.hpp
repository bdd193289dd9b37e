// The HTTP service as a module of its own, loaded from the program's folder only when the
// program serves: its routes need ICU, libsndfile with its codecs, libcrypto, libzip and the
// request decoders, which a one-shot parse would otherwise load and relocate at every start.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <string>

namespace weaver::server {

inline constexpr const char* service_module_file_name = "libweaver_service.so";
inline constexpr const char* service_module_entry = "weaver_run_service";

// The module's entry: runs the `serve` command and puts its outcome in *out.
using ServiceModuleEntry = void (*)(const std::string* host, std::uint16_t port, Result<void>* out);

// Loads the module from beside the running program and serves through it.
Result<void> run_service_module(const std::string& host, std::uint16_t port);

} // namespace weaver::server
