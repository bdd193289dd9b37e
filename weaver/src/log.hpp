// The service log: every diagnostic of weaver goes through here, never to standard output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace weaver::log {

enum class Level { error, warn, info, debug, trace };

// Hands one line to the log writer. `target` names the module that writes it.
void write(Level level, std::string_view target, std::string message);

// A value from outside as a log line may show it: at most `max` bytes of it (the length noted
// when it is cut) and its control characters escaped, so that one request can neither fill the
// log nor forge a line of it.
std::string capped(std::string_view value, std::size_t max = 512);

inline void error(std::string_view target, std::string message) {
    write(Level::error, target, std::move(message));
}
inline void warn(std::string_view target, std::string message) {
    write(Level::warn, target, std::move(message));
}
inline void info(std::string_view target, std::string message) {
    write(Level::info, target, std::move(message));
}
inline void debug(std::string_view target, std::string message) {
    write(Level::debug, target, std::move(message));
}

} // namespace weaver::log
