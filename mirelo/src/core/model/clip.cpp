/*
 * Builds a clip from its required values and moves the optional ones out of the by-value options.
 */
#include "core/model/clip.h"

namespace mirelo {

// Without a waveform the clip starts with 150 zeros, so the list has its default length until
// setCustomWaveform replaces it.
Clip::Clip(QString path, QString clipName, Samples durationSamples, MediaType mediaType,
           int channelCount, ClipOptions options)
    : id_(ClipId::generate()), path_(std::move(path)), clipName_(std::move(clipName)),
      durationSamples_(durationSamples), mediaType_(mediaType), channelCount_(channelCount),
      sourceInSamples_(options.sourceInSamples), sourceOutSamples_(options.sourceOutSamples),
      customWaveform_(options.customWaveform ? std::move(*options.customWaveform)
                                             : QList<double>(defaultWaveformPoints, 0.0)),
      fields_{std::move(options.scene), std::move(options.take), std::move(options.subcategory)},
      originator_(std::move(options.originator)) {}

} // namespace mirelo
