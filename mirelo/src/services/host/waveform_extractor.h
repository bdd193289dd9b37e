#pragma once

#include "services/host/channel_registry.h"
#include "core/support/result.h"

#include <QList>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace mirelo::host {

// One waveform wanted from an audio file: numPoints absolute peaks (0..1) over the part from
// startTime to endTime seconds (the file's start and end when not given).
struct PeakRequest {
    QString path;
    int numPoints = 0;
    std::optional<double> startTime;
    std::optional<double> endTime;
};

// More values than any view could draw; a larger request is refused, not allocated.
inline constexpr int maxPeakPoints = 1'000'000;

// Reads the peaks of one request with libsndfile, in any format it opens. A range that lies
// outside the file gives silence for the part outside; a file that cannot be read, or a
// request that makes no sense, gives an error. Safe to call from any thread.
Result<QList<double>> readPeaks(const PeakRequest& request);

// The native side of the waveform channel: answers "extractBatch" by reading every item on a
// pool of worker threads and replying on the UI thread with the items it could read. It
// registers itself on construction and removes itself when destroyed.
class WaveformExtractor {
public:
    static constexpr const char* channelName = "tarvo.audio/waveform";

    // workers: threads of the pool; 0 for one per processor.
    explicit WaveformExtractor(ChannelRegistry& registry, int workers = 0);
    ~WaveformExtractor();
    WaveformExtractor(const WaveformExtractor&) = delete;
    WaveformExtractor& operator=(const WaveformExtractor&) = delete;

private:
    QCoro::Task<channel::Reply> handle(const channel::MethodCall& call);
    QCoro::Task<channel::Reply> extractBatch(channel::Value arguments);

    ChannelRegistry& registry_;
    QThreadPool pool_;
};

} // namespace mirelo::host
