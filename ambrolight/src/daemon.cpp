#include "daemon.hpp"

namespace ambro {

std::optional<Response> classifyViaDaemon(const Request&, const Settings&) {
    return std::nullopt;
}

int runDaemon(const Settings&) {
    return 1;
}

} // namespace ambro
