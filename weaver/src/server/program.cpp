#include "server/program.hpp"

#include "common/text.hpp"

#include "aaf/parser.hpp"
#include "server/logging.hpp"
#include "server/service_module.hpp"
#include "json/session_json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

namespace weaver {
namespace {

// Start-up stopped before the command line was read.
constexpr int startup_failure_status = 3;

// Writes the whole text to a descriptor.
Result<void> write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Error(common::system_error_text(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Text written to a descriptor through a buffer; the first failure is kept and later text is
// dropped.
class FdWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) { buffer_.reserve(capacity); }

    void operator()(std::string_view text) {
        if (!result_)
            return;
        if (buffer_.size() + text.size() > capacity) {
            flush();
            if (text.size() >= capacity) {
                if (result_)
                    result_ = write_all(fd_, text);
                return;
            }
        }
        buffer_.append(text);
    }

    Result<void> finish() {
        flush();
        return result_;
    }

private:
    static constexpr std::size_t capacity = 64 * 1024;

    void flush() {
        if (result_ && !buffer_.empty())
            result_ = write_all(fd_, buffer_);
        buffer_.clear();
    }

    int fd_;
    std::string buffer_;
    Result<void> result_;
};

using Writer = std::function<void(FdWriter&)>;

// The text goes to a new file beside the target, which takes the target's place only once it
// is complete: a failure on the way leaves the target as it was.
Result<void> write_file(const std::string& path, const Writer& write) {
    const std::filesystem::path target(path);
    const auto folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // Created as a plain create would be, 0666 less the file-creation mask, under a name
    // nobody else uses.
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                          "." + std::to_string(attempt) + ".tmp"))
                   .string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Error(common::system_error_text(errno));
    }
    if (fd < 0)
        return Error(common::system_error_text(EEXIST));
    FdWriter out(fd);
    write(out);
    auto written = out.finish();
    if (::close(fd) != 0 && written)
        written = Error(common::system_error_text(errno));
    if (written && ::rename(temp.c_str(), path.c_str()) != 0)
        written = Error(common::system_error_text(errno));
    if (!written)
        ::unlink(temp.c_str());
    return written;
}

Result<void> write_stdout(const Writer& write) {
    if (std::fflush(stdout) != 0)
        return Error("Failed to write to standard output: " + common::system_error_text(errno));
    FdWriter out(STDOUT_FILENO);
    write(out);
    auto written = out.finish();
    if (!written)
        return Error("Failed to write to standard output: " + written.error().message());
    return {};
}

} // namespace

Result<void> run_parse(const ParseCommand& command) {
    VL_ASSIGN(auto parser, aaf::AafParser::create(command.aaf_path));
    VL_TRY(parser.parse());
    std::fflush(stdout); // the parser's timing line comes first
    // The description goes out as it is made: neither the document nor its text is held whole.
    auto description = [&](FdWriter& out) {
        write_session_json(parser, [&](std::string_view text) { out(text); });
    };
    if (command.json) {
        VL_TRY(write_file(*command.json, description));
        const std::string line = "JSON written to " + *command.json + "\n";
        return write_stdout([&](FdWriter& out) { out(line); });
    }
    return write_stdout([&](FdWriter& out) {
        description(out);
        out("\n");
    });
}

std::string error_report(const Error& error) {
    std::string out = "Error: " + error.message() + "\n";
    const auto& causes = error.causes();
    if (causes.empty())
        return out;
    out += "\nCaused by:\n";
    for (std::size_t i = 0; i < causes.size(); ++i) {
        out += "    ";
        if (causes.size() > 1) {
            char index[32];
            std::snprintf(index, sizeof index, "%5zu: ", i);
            out += index;
        }
        out += causes[i] + "\n";
    }
    return out;
}

int program_main(const std::vector<std::string>& args) {
    Result<void> result;
    {
        // Read first only to choose the writers: a one-shot parse writes its few lines itself
        // rather than start writer threads. A failed log set-up still comes before usage errors.
        auto outcome = read_command_line(args);
        const auto* parsed = std::get_if<Cli>(&outcome);
        const bool one_shot = parsed != nullptr && parsed->command &&
                              std::holds_alternative<ParseCommand>(*parsed->command);
        auto guard = log::init_logging(log::default_rotate_size,
                                       one_shot ? log::Writers::inline_ : log::Writers::background);
        if (!guard) {
            std::fprintf(stderr, "%s\n", guard.error().message().c_str());
            return startup_failure_status;
        }
        log::install_failure_report();

        if (auto* help = std::get_if<HelpText>(&outcome)) {
            std::fwrite(help->text.data(), 1, help->text.size(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (auto* usage = std::get_if<UsageError>(&outcome)) {
            std::fwrite(usage->text.data(), 1, usage->text.size(), stderr);
            return 2;
        }
        const auto& cli = std::get<Cli>(outcome);
        if (cli.command && std::holds_alternative<ParseCommand>(*cli.command))
            result = run_parse(std::get<ParseCommand>(*cli.command));
        else
            result = server::run_service_module(cli.host, cli.port);
        // The guard goes here: queued lines reach the file before the error is printed.
    }
    if (!result) {
        auto report = error_report(result.error());
        std::fwrite(report.data(), 1, report.size(), stderr);
        return 1;
    }
    return 0;
}

} // namespace weaver
