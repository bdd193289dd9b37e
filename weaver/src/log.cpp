// Until the service's log file is set up, lines go to standard error.
#include "log.hpp"

#include <cstdio>

namespace weaver::log {

void write(Level level, std::string_view target, std::string message) {
    static constexpr const char* names[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    std::fprintf(stderr, "%s %.*s: %s\n", names[static_cast<int>(level)], static_cast<int>(target.size()),
                 target.data(), message.c_str());
}

} // namespace weaver::log
