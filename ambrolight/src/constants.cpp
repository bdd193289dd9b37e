#include "constants.hpp"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <unistd.h>

namespace ambro {

std::string_view toText(Stem stem) {
    switch (stem) {
    case Stem::dialogue:
        return "dialogue";
    case Stem::music:
        return "music";
    case Stem::effects:
        return "effects";
    case Stem::silence:
        return "silence";
    }
    return "";
}

std::optional<Stem> stemFromText(std::string_view text) {
    for (Stem s : kStems) {
        if (toText(s) == text) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // strtod skips leading white space; the syntax allows none.
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) {
        return std::nullopt;
    }
    const std::string copy(text); // NUL-terminated, and an embedded NUL ends the parse early
    // The numbers are C-locale whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    const double value =
        cLocale ? strtod_l(copy.c_str(), &end, cLocale) : std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

Settings readSettings(const EnvLookup& lookup, unsigned realUserId) {
    Settings s;
    if (auto idle = lookup("AMBRO_IDLE_SECONDS")) {
        if (auto v = parseNumber(*idle)) {
            s.idleSeconds = *v;
        }
    }
    if (auto socket = lookup("AMBRO_SOCKET")) {
        s.socketPath = *socket;
    } else {
        s.socketPath = "/tmp/ambrolight-" + std::to_string(realUserId) + ".sock";
    }
    s.noDaemon = lookup("AMBRO_NO_DAEMON").has_value();
    return s;
}

Settings readSettings() {
    return readSettings(
        [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            if (!v) {
                return std::nullopt;
            }
            return std::string(v);
        },
        static_cast<unsigned>(getuid()));
}

} // namespace ambro
