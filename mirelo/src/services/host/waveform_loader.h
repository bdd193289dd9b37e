#pragma once

#include "core/model/project.h"
#include "services/host/waveform_service.h"

#include <QCoroTask>

#include <functional>

namespace mirelo {

// How wide the loader's batches are, and how it fetches them; tests swap both.
struct WaveformLoaderOptions {
    // Empty: the service's fetchBatch.
    std::function<QCoro::Task<WaveformMap>(QList<WaveformRequest>)> fetchBatch;
    // 0: the machine's processors.
    int processorCount = 0;
};

// Peaks per second of a clip, and the bounds that keep short clips drawable and long ones
// cheap.
inline constexpr int waveformPointsPerSecond = 50;
inline constexpr int minWaveformPoints = 64;
inline constexpr int maxWaveformPoints = 10000;

// The waveform key of a clip: the one WaveformService uses for its cache and its answers.
QString clipWaveformKey(const Clip& clip, int sampleRate);
// The number of peaks asked for a clip of this length.
int waveformPointsFor(Samples durationSamples, int sampleRate);

// Fills the waveform of every audio clip of the project: cached ones first (one update
// then), the rest in batches sent one after the other, with an update after every few
// batches and after the last, so the timeline redraws about twenty times at most. The clips
// are shared objects, so every copy of the project sees the waveforms. The service answers from
// its cache and must outlive the awaited call.
QCoro::Task<> fetchWaveformsInBackground(Project project, std::function<void()> onUpdate,
                                         WaveformService& service,
                                         WaveformLoaderOptions options = {});

} // namespace mirelo
