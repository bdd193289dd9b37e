// The one exported symbol of the service module; everything it shares with the program (the
// log, the AAF reader, the compound-file library) it takes from the program that loaded it.
#include "server/server.hpp"
#include "server/service_module.hpp"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) void
weaver_run_service(const std::string* host, std::uint16_t port, weaver::Result<void>* out) {
    *out = weaver::server::run_server(*host, port);
}

// The entry has the type the loader calls it by.
static_assert(std::is_same_v<decltype(&weaver_run_service), weaver::server::ServiceModuleEntry>);
