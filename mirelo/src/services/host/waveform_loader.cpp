/*
 * Puts peaks on a project's audio clips: clips with cached peaks are filled first, the others in
 * batches, one batch awaited before the next is sent. Clips and answers meet by text key alone.
 * clipWaveformKey builds it from the same path and seconds that requestFor sends, so the two must
 * change together. Null clips and clips of other media types are passed over.
 */
#include "services/host/waveform_loader.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace mirelo {
namespace {

// No sample position stays no time, which leaves that end open in both the request and the key.
std::optional<double> seconds(std::optional<Samples> samples, int sampleRate) {
    if (!samples)
        return std::nullopt;
    return static_cast<double>(*samples) / sampleRate;
}

WaveformRequest requestFor(const Clip& clip, int sampleRate) {
    return WaveformRequest{clip.path(), waveformPointsFor(clip.durationSamples(), sampleRate),
                           seconds(clip.sourceInSamples(), sampleRate),
                           seconds(clip.sourceOutSamples(), sampleRate)};
}

} // namespace

QString clipWaveformKey(const Clip& clip, int sampleRate) {
    return WaveformService::batchCacheKey(clip.path(), seconds(clip.sourceInSamples(), sampleRate),
                                          seconds(clip.sourceOutSamples(), sampleRate));
}

int waveformPointsFor(Samples durationSamples, int sampleRate) {
    // 480000 samples at 48000 Hz are 10 s, so 500 points; 1 s gives 50, raised to 64; above 200 s
    // the result stays at 10000. NaN fails the first test and gets the minimum.
    const double wanted =
        std::trunc(static_cast<double>(durationSamples) / sampleRate * waveformPointsPerSecond);
    // Compared as doubles: a huge or broken length must not overflow on the way to int.
    if (!(wanted >= minWaveformPoints))
        return minWaveformPoints;
    if (wanted >= maxWaveformPoints)
        return maxWaveformPoints;
    return static_cast<int>(wanted);
}

QCoro::Task<> fetchWaveformsInBackground(Project project, std::function<void()> onUpdate,
                                         WaveformService& service, WaveformLoaderOptions options) {
    const int sampleRate = project.sampleRate();
    // Without a rate no clip has a length in seconds; the clips keep their placeholders.
    if (sampleRate <= 0)
        co_return;
    const auto update = [&] {
        if (onUpdate)
            onUpdate();
    };

    std::vector<std::shared_ptr<Clip>> toFetch;
    bool anyCached = false;
    for (const std::shared_ptr<Clip>& clip : project.clips()) {
        if (!clip || clip->mediaType() != MediaType::audio)
            continue;
        // The pointer leads into the cache, so it is used at once, before an await could let the
        // entry go.
        if (const QList<double>* peaks =
                service.cached(clipWaveformKey(*clip, sampleRate))) {
            clip->setCustomWaveform(*peaks);
            anyCached = true;
        } else {
            toFetch.push_back(clip);
        }
    }
    if (anyCached)
        update();
    if (toFetch.empty())
        co_return;

    const int processors =
        options.processorCount > 0 ? options.processorCount : QThread::idealThreadCount();
    const std::size_t batchSize = static_cast<std::size_t>(std::clamp(processors, 4, 16));
    const std::size_t batches = (toFetch.size() + batchSize - 1) / batchSize;
    // Rounded up: 45 batches give 64 / 20 = 3, an update after every third. toFetch is not empty
    // here, so batches is at least 1 and the clamp bounds are in order.
    const std::size_t refreshEvery = std::clamp<std::size_t>((batches + 19) / 20, 1, batches);

    for (std::size_t batch = 0; batch < batches; ++batch) {
        const std::size_t first = batch * batchSize;
        const std::size_t last = std::min(first + batchSize, toFetch.size());
        QList<WaveformRequest> requests;
        for (std::size_t i = first; i < last; ++i)
            requests.append(requestFor(*toFetch[i], sampleRate));
        // Not one conditional expression with two awaits: GCC 12 miscompiles that.
        WaveformMap answer;
        if (options.fetchBatch)
            answer = co_await options.fetchBatch(std::move(requests));
        else
            answer = co_await service.fetchBatch(std::move(requests));
        // Clips that share a key are both filled from one answer; a clip whose key is absent keeps
        // what it had.
        for (std::size_t i = first; i < last; ++i) {
            if (const QList<double>* peaks = answer.find(clipWaveformKey(*toFetch[i], sampleRate)))
                toFetch[i]->setCustomWaveform(*peaks);
        }
        const std::size_t number = batch + 1;
        if (number == batches || number % refreshEvery == 0)
            update();
    }
}

} // namespace mirelo
