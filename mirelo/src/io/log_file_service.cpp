/*
 * Keeps a text log in the folder given to init(), with a time stamp before each line. init() has
 * to run before write() has an effect: it sets a large old log aside, opens the file and sends the
 * start line through write() itself. The pointer file_ is the on/off switch: once it is null,
 * write() returns at once, and the file is not opened again until the next init().
 */
#include "io/log_file_service.h"

#include <QFileInfo>

#include <utility>

namespace mirelo {

QString logTimestamp(const std::tm& local, int microseconds) {
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_sec, microseconds / 1000);
    if (microseconds % 1000 != 0)
        text += QString::asprintf("%03d", microseconds % 1000);
    return text;
}

QString logTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
    if (wholeSeconds > sinceEpoch) // before 1970 the cast rounds towards zero
        wholeSeconds -= seconds(1);
    // For a time 0.25 s before 1970 the cast gives 0, the step back makes it -1, and 750000
    // microseconds remain, so the fraction is never negative.
    const int micros = int(duration_cast<microseconds>(sinceEpoch - wholeSeconds).count());
    const std::time_t whole = std::time_t(wholeSeconds.count());
    std::tm local{};
    localtime_r(&whole, &local);
    return logTimestamp(local, micros);
}

LogFileService::LogFileService(Clock now) : now_(std::move(now)) {}

LogFileService::~LogFileService() = default;

void LogFileService::init(const QString& folder) {
    file_.reset();
    path_.reset();
    const QString logPath = folder + u'/' + QLatin1String(fileName);
    const QFileInfo existing(logPath);
    if (existing.exists() && existing.size() > rotateAboveBytes) {
        const QString rotated = folder + u'/' + QLatin1String(rotatedFileName);
        // QFile::rename does not replace an existing file, so the older rotated log has to go
        // first. If either step fails, the log stays disabled.
        if (QFileInfo::exists(rotated) && !QFile::remove(rotated))
            return;
        if (!QFile::rename(logPath, rotated))
            return;
    }
    auto file = std::make_unique<QFile>(logPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    path_ = logPath;
    file_ = std::move(file);
    write(QLatin1String(sessionStartLine));
    if (!file_)
        path_.reset(); // the first write failed: the log never worked
}

void LogFileService::write(const QString& line) {
    if (!file_)
        return;
    const QByteArray bytes = (logTimestamp(now_()) + u' ' + line + u'\n').toUtf8();
    // Written through at once: the last lines before a crash are the ones a report needs.
    if (file_->write(bytes) != bytes.size() || !file_->flush())
        file_.reset();
}

} // namespace mirelo
