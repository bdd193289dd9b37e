/*
 * Maps stems to and from their text, parses numbers strictly and builds Settings from environment
 * variables. One readSettings takes the lookup and user id as arguments; the other supplies getenv
 * and the effective user id and calls it, so the same rules serve both. The idle time goes through
 * parseNumber and so follows the same strict number syntax.
 */
#include "constants.hpp"

#include <clocale>
#include <cmath>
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
    // Reached only by a value outside the enumerators.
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

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips a run of digits; gives how many there were.
std::size_t digits(std::string_view text, std::size_t& i) {
    const std::size_t from = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    return i - from;
}

// Digits may stand on either side of the point, so "5." and ".5" pass, while "." and "1e" fail.
// Each part only advances i; the final comparison with the text's size rejects anything left over,
// such as the space in "5 ".
bool isDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits(text, i);
    }
    if (mantissa == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits(text, i) == 0) {
            return false;
        }
    }
    return i == text.size();
}

// A folder from the environment is used only when it is given as an absolute path.
std::optional<std::string> absoluteFolder(const EnvLookup& lookup, const char* name) {
    auto value = lookup(name);
    if (!value || value->empty() || value->front() != '/') {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> parseNumber(std::string_view text) {
    // Checked before strtod, which would also take hexadecimal, "inf", "nan" and white space.
    if (!isDecimal(text)) {
        return std::nullopt;
    }
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    // The numbers are C-locale whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    const double value =
        cLocale ? strtod_l(copy.c_str(), &end, cLocale) : std::strtod(copy.c_str(), &end);
    // Without the C locale, strtod may expect a decimal comma and stop at the point in "1.5"; such
    // a partial read gives nothing rather than 1.
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

Settings readSettings(const EnvLookup& lookup, unsigned userId) {
    Settings s;
    if (auto idle = lookup("AMBRO_IDLE_SECONDS")) {
        // A value that does not parse, is infinite or is negative leaves the default in place;
        // zero is accepted.
        if (auto v = parseNumber(*idle); v && std::isfinite(*v) && *v >= 0.0) {
            s.idleSeconds = *v;
        }
    }
    if (auto socket = lookup("AMBRO_SOCKET")) {
        s.socketPath = *socket;
    } else if (auto runtime = absoluteFolder(lookup, "XDG_RUNTIME_DIR")) {
        s.socketPath = *runtime + "/" + std::string(kSocketFileName);
    } else {
        // Trailing slashes go, but a lone "/" stays, and the join below then adds no second one.
        // "/var/tmp//" with user 1000 gives the folder "/var/tmp/ambrolight-1000" for the socket
        // file.
        std::string temp = absoluteFolder(lookup, "TMPDIR").value_or("/tmp");
        while (temp.size() > 1 && temp.back() == '/') {
            temp.pop_back();
        }
        s.socketPath = temp + (temp == "/" ? "" : "/") + "ambrolight-" + std::to_string(userId) +
                       "/" + std::string(kSocketFileName);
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
        static_cast<unsigned>(geteuid()));
}

} // namespace ambro
