#include "services/host/waveform_extractor.h"

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QPromise>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace mirelo::host {
namespace {

// Frames read per call: large enough to keep libsndfile's per-call cost small, small enough
// that any number of channels stays a few megabytes.
constexpr sf_count_t chunkSamples = 1 << 18;

// Keeps bucket arithmetic (offset x points) inside 64 bits.
constexpr std::uint64_t maxRangeFrames = std::uint64_t{1} << 42;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

Error failure(const QString& path, const QString& why) {
    return Error{QStringLiteral("%1: %2").arg(path, why)};
}

// The frame a time falls on, kept within the file.
std::optional<sf_count_t> frameAt(std::optional<double> seconds, int rate, sf_count_t fallback,
                                  sf_count_t frames) {
    if (!seconds)
        return fallback;
    if (!std::isfinite(*seconds))
        return std::nullopt;
    const double frame = std::round(*seconds * rate);
    if (frame <= 0)
        return 0;
    if (frame >= static_cast<double>(frames))
        return frames;
    return static_cast<sf_count_t>(frame);
}

// Calls back with the absolute peak over all channels of each frame, for at most `frames`
// frames from the current position; gives the number of frames read. A file shorter than its
// header says ends early, and the rest of the range stays silent.
template <class Fn>
std::uint64_t forEachFramePeak(SNDFILE* file, int channels, std::uint64_t frames, Fn&& fn) {
    const sf_count_t chunkFrames = std::max<sf_count_t>(1, chunkSamples / channels);
    std::vector<float> buffer(static_cast<std::size_t>(chunkFrames * channels));
    std::uint64_t offset = 0;
    while (offset < frames) {
        const auto want =
            static_cast<sf_count_t>(std::min<std::uint64_t>(frames - offset, chunkFrames));
        const sf_count_t got = sf_readf_float(file, buffer.data(), want);
        if (got <= 0)
            break;
        const float* sample = buffer.data();
        for (sf_count_t i = 0; i < got; ++i, ++offset) {
            float framePeak = 0.0f;
            for (int c = 0; c < channels; ++c, ++sample)
                framePeak = std::max(framePeak, std::fabs(*sample));
            fn(offset, framePeak);
        }
        if (got < want)
            break;
    }
    return offset;
}

} // namespace

Result<QList<double>> readPeaks(const PeakRequest& request) {
    if (request.numPoints < 1 || request.numPoints > maxPeakPoints)
        return failure(request.path,
                       QStringLiteral("cannot make %1 points").arg(request.numPoints));
    // A FIFO or a device would block the worker, a folder is no audio.
    std::error_code ec;
    const auto path = std::filesystem::path(QFile::encodeName(request.path).toStdString());
    if (!std::filesystem::is_regular_file(path, ec))
        return failure(request.path, ec ? QString::fromStdString(ec.message())
                                        : QStringLiteral("not an existing regular file"));

    SF_INFO info{};
    SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        return failure(request.path, QString::fromUtf8(sf_strerror(nullptr)));
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
        return failure(request.path, QStringLiteral("no audio in the file"));

    const auto start = frameAt(request.startTime, info.samplerate, 0, info.frames);
    const auto end = frameAt(request.endTime, info.samplerate, info.frames, info.frames);
    if (!start || !end)
        return failure(request.path, QStringLiteral("the range is not a number"));

    const auto points = static_cast<std::uint64_t>(request.numPoints);
    QList<double> peaks(request.numPoints, 0.0);
    if (*end <= *start)
        return peaks;
    const auto length = static_cast<std::uint64_t>(*end - *start);
    if (length > maxRangeFrames)
        return failure(request.path, QStringLiteral("the range is too long"));

    if (*start > 0 && sf_seek(file.get(), *start, SEEK_SET) != *start)
        return failure(request.path, QStringLiteral("cannot seek to the range"));

    // Frame f of the range belongs to bucket floor(f * points / length), so bucket b starts
    // at frame ceil(b * length / points). With fewer frames than points, bucket b shows
    // frame floor(b * length / points) instead, so a short range has no silent gaps.
    const bool wide = length >= points;
    const auto bucketStart = [&](std::uint64_t b) { return (b * length + points - 1) / points; };
    std::vector<float> framePeaks;
    if (!wide)
        framePeaks.reserve(length);
    std::uint64_t bucket = 0;
    std::uint64_t nextBucketStart = bucketStart(1);
    double peak = 0.0;
    const std::uint64_t read = forEachFramePeak(
        file.get(), info.channels, length, [&](std::uint64_t offset, float framePeak) {
            if (!wide) {
                framePeaks.push_back(framePeak);
                return;
            }
            if (offset == nextBucketStart) {
                peaks[static_cast<qsizetype>(bucket)] = std::min(peak, 1.0);
                ++bucket;
                nextBucketStart = bucketStart(bucket + 1);
                peak = 0.0;
            }
            peak = std::max(peak, static_cast<double>(framePeak));
        });
    if (wide && read > 0)
        peaks[static_cast<qsizetype>(bucket)] = std::min(peak, 1.0);
    for (std::uint64_t b = 0; !wide && b < points; ++b) {
        const std::uint64_t frame = b * length / points;
        if (frame < framePeaks.size())
            peaks[static_cast<qsizetype>(b)] =
                std::min(static_cast<double>(framePeaks[frame]), 1.0);
    }
    return peaks;
}

WaveformExtractor::WaveformExtractor(ChannelRegistry& registry, int workers) : registry_(registry) {
    if (workers > 0)
        pool_.setMaxThreadCount(workers);
    registry_.setMethodHandler(QString::fromLatin1(channelName),
                               [this](const channel::MethodCall& call) { return handle(call); });
}

WaveformExtractor::~WaveformExtractor() {
    registry_.setMethodHandler(QString::fromLatin1(channelName), {});
    pool_.waitForDone();
}

QCoro::Task<channel::Reply> WaveformExtractor::handle(const channel::MethodCall& call) {
    if (call.method != "extractBatch")
        co_return channel::NotImplemented{};
    co_return co_await extractBatch(call.arguments);
}

namespace {

std::optional<double> seconds(const channel::Value* value) {
    if (!value || value->isNull())
        return std::nullopt;
    if (value->isDouble())
        return value->asDouble();
    if (value->isInt())
        return static_cast<double>(value->asInt());
    return std::nullopt;
}

channel::Error badArguments(const char* why) {
    return channel::Error{"bad_arguments", std::string(why), {}};
}

} // namespace

QCoro::Task<channel::Reply> WaveformExtractor::extractBatch(channel::Value arguments) {
    const channel::Value* items = arguments.find("items");
    if (!items || !items->isList())
        co_return badArguments("extractBatch expects {\"items\": [...]}");

    struct Job {
        std::int64_t index;
        QFuture<std::optional<QList<double>>> peaks;
    };
    std::vector<Job> jobs;
    jobs.reserve(items->asList().size());
    for (const channel::Value& item : items->asList()) {
        const channel::Value* path = item.find("path");
        const channel::Value* points = item.find("numPoints");
        const channel::Value* index = item.find("index");
        // An item that cannot be read as a request gets no entry, like an unreadable file.
        if (!path || !path->isText() || !points || !points->isInt() || !index || !index->isInt())
            continue;
        const channel::Value* start = item.find("startTime");
        const channel::Value* end = item.find("endTime");
        PeakRequest request{
            QString::fromStdString(path->asText()),
            static_cast<int>(std::clamp<std::int64_t>(points->asInt(), -1, maxPeakPoints + 1)),
            seconds(start), seconds(end)};
        auto promise = std::make_shared<QPromise<std::optional<QList<double>>>>();
        QFuture<std::optional<QList<double>>> future = promise->future();
        promise->start();
        pool_.start([promise, request = std::move(request)] {
            auto peaks = readPeaks(request);
            promise->addResult(peaks ? std::optional<QList<double>>(std::move(*peaks))
                                     : std::nullopt);
            promise->finish();
        });
        jobs.push_back(Job{index->asInt(), std::move(future)});
    }

    // The futures resume this coroutine on the UI thread, so the reply is built there.
    channel::Map reply;
    for (Job& job : jobs) {
        std::optional<QList<double>> peaks = co_await job.peaks;
        if (!peaks)
            continue;
        channel::List values;
        values.reserve(static_cast<std::size_t>(peaks->size()));
        for (double v : *peaks)
            values.emplace_back(v);
        reply.push_back(channel::MapEntry{std::to_string(job.index), std::move(values)});
    }
    co_return channel::Success{std::move(reply)};
}

} // namespace mirelo::host
