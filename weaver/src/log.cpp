// The service log on spdlog's asynchronous loggers: one line format for the terminal and for
// weaver.log, each output written by its own background thread from its own bounded queue, so
// that neither a slow disk nor a standard error that nobody reads makes a request wait. A
// one-shot command writes both outputs from the logging thread instead. What
// spdlog lacks is here: the per-target level filter, and the target carried with each line.
#include "log.hpp"

#include "server/logging.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace weaver::log {
namespace {

// Lines each output's queue holds. spdlog builds every slot of its queue up front (some 300
// bytes each), so the bound is kept to what a burst needs rather than a long stall.
constexpr std::size_t queue_capacity = 8192;

std::optional<int> level_from_name(std::string_view name) {
    const std::string lower = common::ascii_lower(name);
    if (lower == "off")
        return -1;
    static constexpr const char* names[] = {"error", "warn", "info", "debug", "trace"};
    for (int i = 0; i < 5; ++i)
        if (lower == names[i])
            return i;
    return std::nullopt;
}

int open_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Writes what the descriptor takes; gives up when it has taken nothing for `patience`, so that a
// reader that never reads cannot hold the writer for ever.
void write_all(int fd, std::string_view data,
               std::chrono::milliseconds patience = std::chrono::milliseconds(-1)) {
    while (!data.empty()) {
        if (patience.count() >= 0) {
            pollfd p{fd, POLLOUT, 0};
            int ready = ::poll(&p, 1, static_cast<int>(patience.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return;
        }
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
    if (value == nullptr || !common::is_valid_utf8(value))
        return info;
    Filter f;
    std::string_view rest(value);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string item(common::trim(rest.substr(0, comma)));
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
        std::string target(common::trim(std::string_view(item).substr(0, eq)));
        auto lvl = level_from_name(common::trim(std::string_view(item).substr(eq + 1)));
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

namespace {

// A line's target travels at the front of its text, up to this byte; targets are module paths.
constexpr char target_end = '\x1f';

constexpr const char* level_names[] = {"ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
constexpr const char* level_colours[] = {"\x1b[31m", "\x1b[33m", "\x1b[32m", "\x1b[34m",
                                         "\x1b[35m"};

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::error:
        return spdlog::level::err;
    case Level::warn:
        return spdlog::level::warn;
    case Level::info:
        return spdlog::level::info;
    case Level::debug:
        return spdlog::level::debug;
    case Level::trace:
        return spdlog::level::trace;
    }
    return spdlog::level::info;
}

std::size_t level_index(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical:
        return 0;
    case spdlog::level::warn:
        return 1;
    case spdlog::level::info:
        return 2;
    case spdlog::level::debug:
        return 3;
    default:
        return 4;
    }
}

void append(spdlog::memory_buf_t& dest, std::string_view text) {
    dest.append(text.data(), text.data() + text.size());
}

std::string_view payload_of(const spdlog::details::log_msg& msg) {
    return {msg.payload.data(), msg.payload.size()};
}

// %k: the level, five characters, right-aligned; in its colour on the terminal.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    explicit LevelFlag(bool colour) : colour_(colour) {}
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const auto i = level_index(msg.level);
        if (colour_)
            append(dest, level_colours[i]);
        append(dest, level_names[i]);
        if (colour_)
            append(dest, "\x1b[0m");
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>(colour_);
    }

private:
    bool colour_;
};

// %q: the target; %Q: the message.
class TargetFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        auto text = payload_of(msg);
        append(dest, text.substr(0, text.find(target_end)));
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<TargetFlag>();
    }
};
class MessageFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        auto text = payload_of(msg);
        auto end = text.find(target_end);
        append(dest, end == std::string_view::npos ? text : text.substr(end + 1));
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<MessageFlag>();
    }
};

std::unique_ptr<spdlog::formatter> line_formatter(bool colour) {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
    f->add_flag<LevelFlag>('k', colour).add_flag<TargetFlag>('q').add_flag<MessageFlag>('Q');
    f->set_pattern(colour ? "\x1b[2m%Y-%m-%dT%H:%M:%S.%fZ\x1b[0m %k \x1b[2m%q:\x1b[0m %Q"
                          : "%Y-%m-%dT%H:%M:%S.%fZ %k %q: %Q");
    return f;
}

std::string tagged(std::string_view target, std::string_view message) {
    std::string text;
    text.reserve(target.size() + 1 + message.size());
    text += target;
    text += target_end;
    text += message;
    return text;
}

} // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour) {
    const auto text = tagged(target, message);
    spdlog::details::log_msg msg(std::chrono::time_point_cast<spdlog::log_clock::duration>(when),
                                 spdlog::source_loc{}, "", to_spdlog(level),
                                 spdlog::string_view_t(text.data(), text.size()));
    spdlog::memory_buf_t buf;
    line_formatter(colour)->format(msg, buf);
    return std::string(buf.data(), buf.size());
}

std::string capped(std::string_view value, std::size_t max) {
    std::string out;
    std::size_t kept = std::min(value.size(), max);
    // Never cut inside a UTF-8 sequence.
    while (kept < value.size() && kept > 0 &&
           (static_cast<unsigned char>(value[kept]) & 0xC0) == 0x80)
        --kept;
    out.reserve(kept + 32);
    for (char c : value.substr(0, kept)) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        // A control character could start a line of its own, or drive the terminal.
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\x";
        out += hex[u >> 4];
        out += hex[u & 0xF];
    }
    if (kept < value.size())
        out += "... (" + std::to_string(value.size()) + " bytes)";
    return out;
}

// ---- outputs ---------------------------------------------------------------------------

namespace {

constexpr std::chrono::milliseconds terminal_patience{200};

// Standard error, written with write(2) so that no stdio lock is held across a stalled write,
// and given up for a line when the reader has taken nothing for a while.
class TerminalSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit TerminalSink(std::shared_ptr<class FlushMark> mark) : mark_(std::move(mark)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        write_all(STDERR_FILENO, std::string_view(buf.data(), buf.size()), terminal_patience);
    }
    void flush_() override;

private:
    std::shared_ptr<FlushMark> mark_;
};

// Counts the flushes the writer has done, so that releasing the log can wait for one.
class FlushMark {
public:
    void done() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    bool wait_past(std::uint64_t seen, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ > seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

void TerminalSink::flush_() {
    mark_->done();
}

// Standard output: the line itself, no log format; given up like standard error's lines when
// nobody reads.
class OutputSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit OutputSink(std::shared_ptr<FlushMark> mark) : mark_(std::move(mark)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string line(msg.payload.data(), msg.payload.size());
        line += '\n';
        write_all(STDOUT_FILENO, line, terminal_patience);
    }
    void flush_() override { mark_->done(); }

private:
    std::shared_ptr<FlushMark> mark_;
};

// weaver.log and one previous file, through spdlog's rotating sink. Each line is flushed at
// once: readers of the file (the log routes, a person with tail) see it as soon as the writer
// has taken it.
class FileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    FileSink(const std::filesystem::path& path, std::size_t max_size,
             std::shared_ptr<FlushMark> mark)
        : inner_(
              std::make_shared<spdlog::sinks::rotating_file_sink_st>(path.string(), max_size, 1)),
          mark_(std::move(mark)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        inner_->log(msg);
        inner_->flush();
    }
    void flush_() override {
        inner_->flush();
        mark_->done();
    }
    void set_formatter_(std::unique_ptr<spdlog::formatter> f) override {
        inner_->set_formatter(std::move(f));
    }

private:
    std::shared_ptr<spdlog::sinks::rotating_file_sink_st> inner_;
    std::shared_ptr<FlushMark> mark_;
};

// Both outputs written by the thread that logs, one line at a time.
std::shared_ptr<spdlog::logger> inline_logger(const std::filesystem::path& path,
                                              std::size_t rotate_at, bool colour) {
    auto file_sink = std::make_shared<FileSink>(path, rotate_at, std::make_shared<FlushMark>());
    file_sink->set_formatter(line_formatter(false));
    auto terminal_sink = std::make_shared<TerminalSink>(std::make_shared<FlushMark>());
    terminal_sink->set_formatter(line_formatter(colour));
    auto logger = std::make_shared<spdlog::logger>(
        "weaver", spdlog::sinks_init_list{std::move(terminal_sink), std::move(file_sink)});
    logger->set_level(spdlog::level::trace);
    logger->set_error_handler([](const std::string&) {}); // a lost line is not reported
    return logger;
}

// One output: a logger with its own queue and writer thread.
struct Output {
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;
    std::shared_ptr<FlushMark> flushed;
    std::atomic<std::size_t> reported_drops{0};

    Output(spdlog::sink_ptr sink, std::shared_ptr<FlushMark> mark)
        : pool(std::make_shared<spdlog::details::thread_pool>(queue_capacity, 1)),
          flushed(std::move(mark)) {
        // A full queue gives up old lines rather than make the caller wait.
        logger = std::make_shared<spdlog::async_logger>(
            "weaver", std::move(sink), pool, spdlog::async_overflow_policy::overrun_oldest);
        logger->set_level(spdlog::level::trace);
        logger->set_error_handler([](const std::string&) {}); // a lost line is not reported
    }

    // Asks the writer to flush once the lines queued so far are out; true when it did in time.
    bool drain(std::chrono::milliseconds limit) {
        const auto seen = flushed->count();
        logger->flush();
        return flushed->wait_past(seen, limit);
    }

    // Lines given up since the last call.
    std::size_t new_drops() {
        const auto total = pool->overrun_counter();
        auto before = reported_drops.exchange(total);
        return total > before ? total - before : 0;
    }
};

} // namespace

struct WriterGuard::State {
    std::unique_ptr<Output> file;
    std::unique_ptr<Output> terminal;
    std::unique_ptr<Output> output; // standard output
    // Set instead of the two above when the logging thread writes: its sinks share this lock.
    std::shared_ptr<spdlog::logger> direct;
    std::mutex direct_mutex;
};

namespace {

struct Sink {
    Filter filter;
    bool colour;
    WriterGuard::State* outputs; // null: standard error only, written at once
    std::atomic<std::uint64_t> written{0};
};

// The process-wide sink, set once by init_logging. Sinks and their outputs are never freed:
// another thread may still be logging through one while the process ends.
std::atomic<Sink*> installed_sink{nullptr};
std::mutex stderr_mutex;
std::mutex stdout_mutex;

// Every sink and set of outputs ever installed, kept (and reachable) for the life of the process.
struct Kept {
    std::mutex mutex;
    std::vector<std::unique_ptr<Sink>> sinks;
    std::vector<std::unique_ptr<WriterGuard::State>> outputs;
};
Kept& kept() {
    static auto* k = new Kept;
    return *k;
}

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
    write_all(STDERR_FILENO, line, terminal_patience);
}

// Says, now and then, how many lines a full queue made the outputs give up.
void report_drops(Sink& sink) {
    if ((sink.written.fetch_add(1, std::memory_order_relaxed) & 1023) != 0)
        return;
    const auto file = sink.outputs->file->new_drops();
    const auto terminal = sink.outputs->terminal->new_drops();
    const auto output = sink.outputs->output->new_drops();
    if (file == 0 && terminal == 0 && output == 0)
        return;
    std::string said = "the log could not keep up: " + std::to_string(file) +
                       " lines dropped from the file, " + std::to_string(terminal) +
                       " from standard error";
    if (output > 0)
        said += ", " + std::to_string(output) + " from standard output";
    const auto text = tagged("weaver::log", said);
    sink.outputs->file->logger->log(spdlog::level::warn, text);
    sink.outputs->terminal->logger->log(spdlog::level::warn, text);
}

} // namespace

WriterGuard::WriterGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
WriterGuard::WriterGuard(WriterGuard&&) noexcept = default;

WriterGuard::~WriterGuard() {
    if (!state_)
        return;
    // Lines from now on go to standard error alone.
    Sink* expected = installed_sink.load();
    if (expected != nullptr && expected->outputs == state_.get())
        installed_sink.compare_exchange_strong(expected, nullptr);
    if (state_->direct == nullptr) {
        state_->file->drain(std::chrono::seconds(1));
        state_->terminal->drain(std::chrono::seconds(1));
        state_->output->drain(std::chrono::seconds(1));
    }
    // The writers stay: a writer stuck on a reader that never reads cannot be joined, and a
    // thread still holding the old sink may log through it.
    std::lock_guard lock(kept().mutex);
    kept().outputs.push_back(std::move(state_));
}

void write(Level level, std::string_view target, std::string message) {
    Sink* sink = installed_sink.load(std::memory_order_acquire);
    if (sink == nullptr)
        sink = fallback_sink();
    if (!sink->filter.admits(level, target))
        return;
    if (sink->outputs == nullptr) {
        write_stderr(
            format_line(std::chrono::system_clock::now(), level, target, message, sink->colour));
        return;
    }
    const auto text = tagged(target, message);
    const auto lvl = to_spdlog(level);
    if (sink->outputs->direct != nullptr) {
        std::lock_guard lock(sink->outputs->direct_mutex);
        sink->outputs->direct->log(lvl, text);
        return;
    }
    sink->outputs->terminal->logger->log(lvl, text);
    sink->outputs->file->logger->log(lvl, text);
    report_drops(*sink);
}

void print_line(std::string_view line) {
    Sink* sink = installed_sink.load(std::memory_order_acquire);
    if (sink != nullptr && sink->outputs != nullptr && sink->outputs->output != nullptr) {
        sink->outputs->output->logger->log(spdlog::level::info,
                                           spdlog::string_view_t(line.data(), line.size()));
        report_drops(*sink);
        return;
    }
    std::lock_guard lock(stdout_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::filesystem::path log_file_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/' && common::is_valid_utf8(state))
        return std::filesystem::path(state) / "weaver.log";
    const char* home = std::getenv("HOME");
    if (home != nullptr && common::is_valid_utf8(home))
        return std::filesystem::path(home) / ".local" / "state" / "weaver.log";
    return "/tmp/weaver.log";
}

std::filesystem::path previous_log_file_path() {
    auto path = log_file_path();
    return path.replace_filename(path.stem().string() + ".1" + path.extension().string());
}

Result<WriterGuard> init_logging(std::uint64_t rotate_at, Writers writers) {
    const auto path = log_file_path();
    const auto folder = path.parent_path();
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    // Opened here first for the system's own reason when it fails.
    int fd = open_append(path);
    if (fd < 0) {
        if (!folder.empty())
            std::filesystem::create_directories(folder, ignored);
        fd = open_append(path);
    }
    if (fd < 0)
        return Error("Cannot set up the log file " + path.string() + ": " +
                     common::system_error_text(errno));
    ::close(fd);

    auto state = std::make_unique<WriterGuard::State>();
    const bool colour = colour_wanted();
    try {
        if (writers == Writers::inline_) {
            state->direct = inline_logger(path, static_cast<std::size_t>(rotate_at), colour);
        } else {
            auto file_mark = std::make_shared<FlushMark>();
            auto file_sink =
                std::make_shared<FileSink>(path, static_cast<std::size_t>(rotate_at), file_mark);
            file_sink->set_formatter(line_formatter(false));
            state->file = std::make_unique<Output>(std::move(file_sink), std::move(file_mark));
            auto terminal_mark = std::make_shared<FlushMark>();
            auto terminal_sink = std::make_shared<TerminalSink>(terminal_mark);
            terminal_sink->set_formatter(line_formatter(colour));
            state->terminal =
                std::make_unique<Output>(std::move(terminal_sink), std::move(terminal_mark));
            auto output_mark = std::make_shared<FlushMark>();
            state->output = std::make_unique<Output>(std::make_shared<OutputSink>(output_mark),
                                                     std::move(output_mark));
        }
    } catch (const std::exception& e) {
        return Error(std::string("Cannot set up the log file or its writer: ") + e.what());
    }
    auto* sink = new Sink{Filter::from_value(std::getenv(filter_variable)), colour, state.get()};
    {
        // An earlier sink stays allocated: another thread may be writing through it.
        std::lock_guard lock(kept().mutex);
        kept().sinks.emplace_back(sink);
    }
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
    // The file first: standard error may be a pipe that nobody reads.
    int fd = open_append(log_file_path());
    if (fd >= 0) {
        write_all(fd, report + "\n");
        ::close(fd);
    }
    write_stderr(report + "\n");
}

void install_failure_report() {
    std::set_terminate(on_terminate);
}

} // namespace weaver::log
