#pragma once

#include "core/support/ordered_map.h"
#include "core/support/print.h"
#include "services/host/channel_registry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace mirelo {

// One waveform wanted: numPoints peaks of the file, over startTime..endTime seconds when
// given.
struct WaveformRequest {
    QString path;
    int numPoints = 0;
    std::optional<double> startTime;
    std::optional<double> endTime;
};

// Waveforms by key, in the order the requests named them.
using WaveformMap = OrderedMap<QString, QList<double>>;

// The text of a double in keys: the shortest decimal that reads back as the same value,
// whole numbers with ".0" (2 gives 2.0), very small and very large ones with an exponent.
QString doubleKeyText(double value);

// Fetches waveforms from the host shell's waveform channel and keeps every answer for the
// rest of the run, so that a clip shown again is drawn at once. Everything here runs on the
// UI thread. One service per application (the application context owns it); a test builds its
// own, so every test starts with an empty cache.
class WaveformService {
public:
    static constexpr const char* channelName = "tarvo.audio/waveform";
    static constexpr qsizetype cacheCapacity = 4000;
    static constexpr int defaultWaveformPoints = 64;

    // `channels` must outlive the service.
    explicit WaveformService(host::ChannelRegistry& channels = host::hostChannels());
    ~WaveformService();
    WaveformService(const WaveformService&) = delete;
    WaveformService& operator=(const WaveformService&) = delete;

    // The waveforms of the requests by key: cached ones from the cache, the rest from one
    // channel call. A request the channel does not answer gets the 64 zeros, cached too. A
    // channel failure is printed and never reaches the caller. The service must outlive the
    // awaited call.
    QCoro::Task<WaveformMap> fetchBatch(QList<WaveformRequest> requests,
                                        PrintFn print = printToStdout);

    // The cache key: the path alone without a range, else "path:start-end" with a missing
    // end written null. The number of points is not part of it.
    static QString batchCacheKey(const QString& path, std::optional<double> startTime,
                                 std::optional<double> endTime);

    // The cached waveform of a key, or null. Reading does not refresh the entry's age.
    const QList<double>* cached(const QString& key) const;
    // Stores a waveform as the newest entry; above the capacity the oldest one goes.
    void cachePut(const QString& key, QList<double> peaks);
    qsizetype cacheSize() const;
    void clearCache();

    // The one zero waveform that stands for every waveform that could not be read.
    static const QList<double>& defaultWaveform();

private:
    class Cache;
    host::ChannelRegistry& channels_;
    std::unique_ptr<Cache> cache_;
};

} // namespace mirelo
