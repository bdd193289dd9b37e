// The application's log file, "mirel.log" in the support folder: every printed line is appended
// with its local time, so that a user's report can come with what happened. One per process,
// owned by main; the print hook writes to it before the console.
#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class LogFileService {
public:
    static constexpr auto fileName = "mirel.log";
    static constexpr auto rotatedFileName = "mirel.log.1";
    // A log larger than this is set aside at start; one of exactly this size is appended to.
    static constexpr qint64 rotateAboveBytes = 5 * 1024 * 1024;
    static constexpr auto sessionStartLine = "==== Mirel session start ====";

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `now` gives the time of each line; the system clock unless a test fixes it.
    explicit LogFileService(Clock now = std::chrono::system_clock::now);
    ~LogFileService();
    LogFileService(const LogFileService&) = delete;
    LogFileService& operator=(const LogFileService&) = delete;

    // Opens "<folder>/mirel.log" for appending, first setting aside a log above the limit as
    // "mirel.log.1" (replacing an older one), and writes the session-start line. Any failure
    // leaves the log disabled for the run. Never throws.
    void init(const QString& folder);

    // Appends "<local time> <line>". Does nothing while the log is disabled; a failed write
    // disables it for the rest of the run. Never throws.
    void write(const QString& line);

    // The log's path; none when init failed.
    const std::optional<QString>& path() const { return path_; }
    bool isOpen() const { return file_ != nullptr; }

private:
    Clock now_;
    std::unique_ptr<QFile> file_;
    std::optional<QString> path_;
};

// Local ISO-8601 time without a zone: "2024-03-05T14:07:09.042", with the microseconds
// appended ("...09.042517") only when they are not zero.
QString logTimestamp(const std::tm& local, int microseconds);
QString logTimestamp(std::chrono::system_clock::time_point time);

} // namespace mirelo
