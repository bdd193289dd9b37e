// The service log: one line format for the terminal and for weaver.log; the file is written
// by one background thread from a bounded queue so that no request waits for the disk.
#include "log.hpp"

#include "server/logging.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace weaver::log {
namespace {

constexpr std::size_t queue_capacity = 128000;

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        if (n == 0 || i + n > s.size())
            return false;
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (std::size_t k = 1; k < n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

std::optional<int> level_from_name(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "off")
        return -1;
    static constexpr const char* names[] = {"error", "warn", "info", "debug", "trace"};
    for (int i = 0; i < 5; ++i)
        if (lower == names[i])
            return i;
    return std::nullopt;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

std::string system_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

int open_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

// ---- filter ----------------------------------------------------------------------------

Filter Filter::from_value(const char* value) {
    Filter info;
    info.directives_.push_back({"", 2});
    if (value == nullptr || !valid_utf8(value))
        return info;
    Filter f;
    std::string_view rest(value);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string item = trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (item.empty())
            continue;
        auto eq = item.find('=');
        if (eq == std::string::npos) {
            auto lvl = level_from_name(item);
            if (lvl) {
                f.directives_.push_back({"", *lvl});
                continue;
            }
            // A bare module path enables everything for it.
            if (item.find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:") !=
                std::string::npos)
                return info;
            f.directives_.push_back({item, 4});
            continue;
        }
        std::string target = trim(std::string_view(item).substr(0, eq));
        auto lvl = level_from_name(trim(std::string_view(item).substr(eq + 1)));
        if (target.empty() || !lvl)
            return info;
        f.directives_.push_back({target, *lvl});
    }
    return f;
}

bool Filter::admits(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        bool matches =
            d.target.empty() ||
            (target.substr(0, d.target.size()) == d.target &&
             (target.size() == d.target.size() || target.substr(d.target.size(), 2) == "::"));
        if (matches && (best == nullptr || d.target.size() >= best->target.size()))
            best = &d;
    }
    return best != nullptr && static_cast<int>(level) <= best->max_level;
}

// ---- line format -----------------------------------------------------------------------

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour) {
    using namespace std::chrono;
    auto secs = time_point_cast<seconds>(when);
    if (secs > when)
        secs -= seconds(1);
    auto micros = duration_cast<microseconds>(when - secs).count();
    std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long long>(micros));
    static constexpr const char* names[] = {"ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
    static constexpr const char* colours[] = {"\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[34m",
                                              "\x1b[35m"};
    const auto idx = static_cast<std::size_t>(level);
    std::string line;
    line.reserve(64 + target.size() + message.size());
    if (colour) {
        line += "\x1b[2m";
        line += stamp;
        line += "\x1b[0m ";
        line += colours[idx];
        line += names[idx];
        line += "\x1b[0m \x1b[2m";
        line += target;
        line += ":\x1b[0m ";
    } else {
        line += stamp;
        line += ' ';
        line += names[idx];
        line += ' ';
        line += target;
        line += ": ";
    }
    line += message;
    line += '\n';
    return line;
}

// ---- writer ----------------------------------------------------------------------------

struct WriterGuard::State {
    std::mutex mutex;
    std::condition_variable wake;                 // lines or the stop request arrived
    std::condition_variable progress;             // room freed, or the writer finished
    std::deque<std::optional<std::string>> queue; // nullopt: stop request
    bool finished = false;
    int fd = -1;

    ~State() {
        if (fd >= 0)
            ::close(fd);
    }

    void push(std::string line) {
        std::lock_guard lock(mutex);
        if (finished || queue.size() >= queue_capacity)
            return; // a full queue drops the file copy rather than stall the caller
        queue.emplace_back(std::move(line));
        wake.notify_one();
    }

    void run() {
        std::string batch;
        for (;;) {
            bool stop = false;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return !queue.empty(); });
                batch.clear();
                while (!queue.empty()) {
                    auto item = std::move(queue.front());
                    queue.pop_front();
                    if (!item) {
                        stop = true;
                        queue.clear();
                        break;
                    }
                    batch += *item;
                }
                progress.notify_all();
            }
            write_all(fd, batch);
            if (stop)
                break;
        }
        std::lock_guard lock(mutex);
        finished = true;
        progress.notify_all();
    }
};

namespace {

struct Sink {
    Filter filter;
    bool colour;
    std::shared_ptr<WriterGuard::State> writer;
};

// The process-wide sink, set once by init_logging; never freed, since threads may still log
// while the process ends.
std::atomic<Sink*> installed_sink{nullptr};
std::mutex stderr_mutex;

bool colour_wanted() {
    const char* v = std::getenv("NO_COLOR");
    return v == nullptr || *v == '\0';
}

Sink* fallback_sink() {
    // Before set-up (and in tests that never set it up) lines go to standard error only.
    static Sink sink{Filter::from_value(std::getenv(filter_variable)), colour_wanted(), nullptr};
    return &sink;
}

void write_stderr(const std::string& line) {
    std::lock_guard lock(stderr_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

WriterGuard::~WriterGuard() {
    if (!state_)
        return;
    std::unique_lock lock(state_->mutex);
    if (!state_->progress.wait_for(lock, std::chrono::milliseconds(100), [&] {
            return state_->queue.size() < queue_capacity || state_->finished;
        }))
        return;
    if (state_->finished)
        return;
    state_->queue.emplace_back(std::nullopt);
    state_->wake.notify_one();
    state_->progress.wait_for(lock, std::chrono::seconds(1), [&] { return state_->finished; });
}

void write(Level level, std::string_view target, std::string message) {
    Sink* sink = installed_sink.load(std::memory_order_acquire);
    if (sink == nullptr)
        sink = fallback_sink();
    if (!sink->filter.admits(level, target))
        return;
    auto now = std::chrono::system_clock::now();
    write_stderr(format_line(now, level, target, message, sink->colour));
    if (sink->writer)
        sink->writer->push(format_line(now, level, target, message, false));
}

std::filesystem::path log_file_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/' && valid_utf8(state))
        return std::filesystem::path(state) / "weaver.log";
    const char* home = std::getenv("HOME");
    if (home != nullptr && valid_utf8(home))
        return std::filesystem::path(home) / ".local" / "state" / "weaver.log";
    return "/tmp/weaver.log";
}

Result<WriterGuard> init_logging() {
    const auto path = log_file_path();
    const auto folder = path.parent_path();
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    int fd = open_append(path);
    if (fd < 0) {
        if (!folder.empty())
            std::filesystem::create_directories(folder, ignored);
        fd = open_append(path);
    }
    if (fd < 0)
        return Error("Cannot set up the log file " + path.string() + ": " +
                     system_error_text(errno));

    auto state = std::make_shared<WriterGuard::State>();
    state->fd = fd;
    try {
        std::thread([state] { state->run(); }).detach();
    } catch (const std::system_error& e) {
        return Error(std::string("Cannot start the log writer: ") + e.what());
    }
    auto* sink = new Sink{Filter::from_value(std::getenv(filter_variable)), colour_wanted(), state};
    // An earlier sink stays allocated: another thread may be writing through it.
    installed_sink.store(sink, std::memory_order_release);
    return WriterGuard(std::move(state));
}

// ---- failure report --------------------------------------------------------------------

namespace {

std::string demangled_frame(const char* symbol) {
    // glibc gives "binary(mangled+0xoff) [0xaddr]"; show the readable name where there is one.
    std::string s(symbol);
    auto open = s.find('(');
    auto plus = s.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return s;
    std::string mangled = s.substr(open + 1, plus - open - 1);
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || name == nullptr)
        return s;
    std::string out = s.substr(0, open + 1) + name + s.substr(plus);
    std::free(name);
    return out;
}

void on_terminate() {
    std::string description = "at <unknown location>: terminate called without an active exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            description = std::string("at <unknown location>: unhandled exception: ") + e.what();
        } catch (...) {
            description = "at <unknown location>: unhandled exception of unknown type";
        }
    }
    report_failure(description);
    std::abort();
}

} // namespace

void report_failure(std::string_view description) {
    void* frames[128];
    int count = ::backtrace(frames, 128);
    std::string report = "=== weaver PANIC ===\n";
    report += description;
    report += "\nbacktrace:\n";
    if (char** symbols = ::backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i) {
            char index[16];
            std::snprintf(index, sizeof index, "%4d: ", i);
            report += index;
            report += demangled_frame(symbols[i]);
            report += '\n';
        }
        std::free(symbols);
    }
    write_stderr(report + "\n");
    int fd = open_append(log_file_path());
    if (fd >= 0) {
        write_all(fd, report + "\n");
        ::close(fd);
    }
}

void install_failure_report() {
    std::set_terminate(on_terminate);
}

} // namespace weaver::log
