#pragma once

#include "core/model/project.h"
#include "services/host/waveform_service.h"

#include <QCoroTask>

#include <functional>

namespace mirelo {

// How the loader reaches the waveforms and how wide its batches are; tests swap both.
struct WaveformLoaderOptions {
    std::function<QCoro::Task<WaveformMap>(QList<WaveformRequest>)> fetchBatch =
        [](QList<WaveformRequest> requests) {
            return WaveformService::fetchBatch(std::move(requests));
        };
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
// are shared objects, so every copy of the project sees the waveforms.
QCoro::Task<> fetchWaveformsInBackground(Project project, std::function<void()> onUpdate,
                                         WaveformLoaderOptions options = {});

} // namespace mirelo
