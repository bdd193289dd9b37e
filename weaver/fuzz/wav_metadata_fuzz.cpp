// WAV files from anywhere: the chunk walk that reads scene, take, tape and description, and the
// sample reading and picking of the waveforms.
#include "audio/metadata.hpp"
#include "audio/waveform.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The readers take a path: an anonymous file in memory, named through /proc.
    static const int fd = ::memfd_create("wav", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    (void)weaver::audio::read_audio_metadata(path);
    if (auto mono = weaver::audio::read_mono(path)) {
        const auto w =
            weaver::audio::window_of(mono->samples.size(), mono->sample_rate, 0.001, 1.0);
        const std::span<const float> window(mono->samples.data() + w.first, w.end - w.first);
        (void)weaver::audio::pick_samples(window, 7);
        (void)weaver::audio::pick_peaks(window, 7);
    }
    return 0;
}
