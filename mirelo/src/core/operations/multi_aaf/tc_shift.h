#pragma once

#include "core/model/media_type.h"
#include "core/time/sample_conversion_operations.h"

#include <cstdint>

namespace mirelo {

// Label time against real (wall-clock) time for frame rates that run slower than their
// nominal rate (29.97, 59.94, 23.976 ...). Labels count frames at the nominal rate N; real
// time passes at the true rate. With the drop-frame flag at N = 30 or 60, SMPTE drop-frame
// labels skip 2 (at 30) or 4 (at 60) frame numbers at the start of every minute that is
// not a multiple of ten; at any other nominal rate the flag changes nothing.

// Real seconds of a label: its frame count divided by the true rate.
double tcRealSeconds(const Timecode& label, bool dropFrame, double fps);

// A label-time sample position as a real-time position at the same sample rate.
Samples labelToRealSamples(Samples labelSamples, bool dropFrame, int sampleRate, double fps);

// The label shown at a real time. With drop frame the frame index is counted at the true
// rate, so the result is the label whose tcRealSeconds is that time; without it the index
// is counted at the nominal rate (the pull-down compensation of the multi-AAF import).
Timecode labelForRealSeconds(bool dropFrame, double seconds, double fps);

// The SMPTE drop-frame label of a frame index at nominal rate 30 or 60.
Timecode dfLabelFromFrameIndex(std::int64_t frameIndex, std::int64_t nominalRate);

} // namespace mirelo
