// The service log: every diagnostic of weaver goes through here, never to standard output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace weaver::log {

enum class Level { error, warn, info, debug, trace };

// Hands one line to the log writer. `target` names the module that writes it.
void write(Level level, std::string_view target, std::string message);

// One line of the program's own output on standard output (the notes that the parse and the
// rewrite print). While the service runs, the line goes through a bounded queue of its own
// written by a thread of its own, as the log's lines do, so that an output nobody reads never
// holds a request; otherwise it is written at once.
void print_line(std::string_view line);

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
