#include "audio/waveform.hpp"

#include "audio/ffmpeg.hpp"
#include "audio/process.hpp"
#include "audio/scratch_folder.hpp"
#include "common/text.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace weaver::audio {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

// Frames read per step: the file is mixed down as it is read, never held interleaved.
constexpr sf_count_t block_frames = 16384;

Error open_failure(const std::filesystem::path& path, std::string cause, ErrorKind kind) {
    Error e(std::move(cause), kind);
    return e.context("Failed to open audio file: " + path_arg(path));
}

bool is_wav(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// An open WAV file and what its header says.
struct WavFile {
    Sndfile file;
    SF_INFO info{};
    std::uint64_t file_size = 0;

    std::uint32_t sample_rate() const {
        return static_cast<std::uint32_t>(std::max(info.samplerate, 0));
    }
    // Whole frames in the data chunk, as far as the file holds them.
    std::size_t frames() const {
        return static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0));
    }
};

Result<WavFile> open_wav(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO under the name cannot hold the worker; refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        return open_failure(path, common::system_error_text(code), kind_of_errno(code));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return open_failure(path, "not a regular file", ErrorKind::invalid_path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    WavFile wav;
    wav.file_size = static_cast<std::uint64_t>(st.st_size);
    wav.file.reset(sf_open_fd(fd, SFM_READ, &wav.info, SF_TRUE));
    if (!wav.file)
        return open_failure(path, sf_strerror(nullptr), ErrorKind::bad_input);
    if (!is_wav(wav.info.format))
        return open_failure(path, "not a WAV file", ErrorKind::bad_input);
    return wav;
}

// Reads up to `count` frames from the current position and hands each frame's mono mix (its
// channels added and divided by their number) to `take`; returns how many it handed over.
// Integer samples arrive left-aligned in 32 bits: dividing by 2^31 is dividing the stored value
// by 2^(bits - 1).
template <class Take> std::size_t read_frames(WavFile& wav, std::size_t count, Take&& take) {
    const auto channels = static_cast<std::size_t>(std::max(wav.info.channels, 1));
    const int subtype = wav.info.format & SF_FORMAT_SUBMASK;
    const bool float_samples = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    const float divisor = static_cast<float>(channels);
    constexpr double int_scale = 1.0 / 2147483648.0;
    std::vector<int> ints(float_samples ? 0 : block_frames * channels);
    std::vector<float> floats(float_samples ? block_frames * channels : 0);
    std::size_t done = 0;
    while (done < count) {
        const auto want = static_cast<sf_count_t>(
            std::min<std::size_t>(count - done, static_cast<std::size_t>(block_frames)));
        const sf_count_t got = float_samples ? sf_readf_float(wav.file.get(), floats.data(), want)
                                             : sf_readf_int(wav.file.get(), ints.data(), want);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t i = static_cast<std::size_t>(f) * channels + c;
                sum += float_samples ? floats[i] : static_cast<float>(ints[i] * int_scale);
            }
            take(sum / divisor);
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Everything divided by the largest magnitude, not-a-number values passed over; nothing
// changes when that is 0.
float largest_magnitude(std::span<const float> values) {
    float m = 0;
    for (float v : values)
        if (!std::isnan(v))
            m = std::max(m, std::fabs(v));
    return m;
}
void scale(std::vector<float>& values) {
    if (const float m = largest_magnitude(values); m > 0)
        for (float& v : values)
            v /= m;
}
void scale(std::vector<Peak>& peaks) {
    float m = 0;
    for (const Peak& p : peaks)
        m = std::max(
            {m, largest_magnitude(std::span(&p.min, 1)), largest_magnitude(std::span(&p.max, 1))});
    if (m > 0)
        for (Peak& p : peaks) {
            p.min /= m;
            p.max /= m;
        }
}

// The window position of the i-th of n values picked from w samples.
std::size_t pick_index(std::size_t i, std::size_t n, std::size_t w) {
    return static_cast<std::size_t>(static_cast<double>(i) / static_cast<double>(n) *
                                    static_cast<double>(w - 1));
}

// Builds the peak pairs from samples given in window order.
class PeakBuilder {
public:
    PeakBuilder(std::size_t window, std::uint64_t num_points)
        : stretch_(static_cast<std::size_t>(
              std::max<std::uint64_t>(num_points ? window / num_points : 0, 1))),
          limit_(num_points) {}
    void take(float v) {
        const std::size_t z = at_++ / stretch_;
        if (z >= limit_)
            return; // the samples after the last whole stretch are left out
        if (z == peaks_.size()) {
            peaks_.push_back({NAN, NAN});
            any_.push_back(false);
        }
        if (std::isnan(v))
            return;
        Peak& p = peaks_.back();
        p.min = any_.back() ? std::min(p.min, v) : v;
        p.max = any_.back() ? std::max(p.max, v) : v;
        any_.back() = true;
    }
    std::vector<Peak> finish() && {
        scale(peaks_);
        return std::move(peaks_);
    }

private:
    std::size_t stretch_;
    std::uint64_t limit_;
    std::size_t at_ = 0;
    std::vector<Peak> peaks_;
    std::vector<bool> any_;
};

// Picks the sample values from samples given in window order.
class SampleBuilder {
public:
    SampleBuilder(std::size_t window, std::uint64_t num_points)
        : window_(window),
          n_(static_cast<std::size_t>(std::min<std::uint64_t>(window, num_points))) {
        values_.reserve(n_);
    }
    void take(float v) {
        // Several values can fall on one sample when the window is barely longer than n.
        while (values_.size() < n_ && pick_index(values_.size(), n_, window_) == at_)
            values_.push_back(v);
        ++at_;
    }
    std::vector<float> finish() && {
        scale(values_);
        return std::move(values_);
    }

private:
    std::size_t window_;
    std::size_t n_;
    std::size_t at_ = 0;
    std::vector<float> values_;
};

// Streams the window of the file through a builder, so that only the points are held, never
// the file. Falls back to reading the whole file into memory when the file delivers fewer
// frames than its header promised (a damaged file), so that exactly its readable samples count.
template <class Builder>
Result<std::pair<decltype(std::declval<Builder>().finish()), std::uint32_t>>
windowed(const WaveformRequest& request, const std::filesystem::path& path) {
    auto wav = open_wav(path);
    if (!wav)
        return wav.error();
    const auto w =
        window_of(wav->frames(), wav->sample_rate(), request.start_seconds, request.end_seconds);
    const std::size_t length = w.end - w.first;
    if (length == 0 || sf_seek(wav->file.get(), static_cast<sf_count_t>(w.first), SEEK_SET) ==
                           static_cast<sf_count_t>(w.first)) {
        Builder builder(length, request.num_points);
        if (read_frames(*wav, length, [&](float v) { builder.take(v); }) == length)
            return std::pair{std::move(builder).finish(), wav->sample_rate()};
    }
    auto audio = read_mono(path);
    if (!audio)
        return audio.error();
    const auto all = window_of(audio->samples.size(), audio->sample_rate, request.start_seconds,
                               request.end_seconds);
    Builder builder(all.end - all.first, request.num_points);
    for (std::size_t i = all.first; i < all.end; ++i)
        builder.take(audio->samples[i]);
    return std::pair{std::move(builder).finish(), audio->sample_rate};
}

bool has_raw_extension(const std::filesystem::path& path) {
    return common::ascii_lower(path.extension().string()) == ".raw";
}

} // namespace

Result<MonoAudio> read_mono(const std::filesystem::path& path) {
    auto wav = open_wav(path);
    if (!wav)
        return wav.error();
    MonoAudio audio;
    audio.sample_rate = wav->sample_rate();
    // The frame count comes from the file's own header; the buffer grows with what is read.
    audio.samples.reserve(std::min<std::size_t>(wav->frames(), wav->file_size));
    read_frames(*wav, std::numeric_limits<std::size_t>::max(),
                [&](float v) { audio.samples.push_back(v); });
    return audio;
}

Window window_of(std::size_t length, std::uint32_t sample_rate, std::optional<double> start_seconds,
                 std::optional<double> end_seconds) {
    auto sample_at = [&](double seconds) -> std::size_t {
        const double s = seconds * sample_rate;
        if (!(s > 0)) // negative, or not a number
            return 0;
        if (s >= static_cast<double>(length))
            return length;
        return static_cast<std::size_t>(s);
    };
    Window w;
    w.first = start_seconds ? sample_at(*start_seconds) : 0;
    w.end = end_seconds ? sample_at(*end_seconds) : length;
    if (w.end < w.first)
        w.end = w.first;
    return w;
}

std::vector<float> pick_samples(std::span<const float> window, std::uint64_t num_points) {
    SampleBuilder builder(window.size(), num_points);
    for (float v : window)
        builder.take(v);
    return std::move(builder).finish();
}

std::vector<Peak> pick_peaks(std::span<const float> window, std::uint64_t num_points) {
    if (num_points == 0)
        return {};
    PeakBuilder builder(window.size(), num_points);
    for (float v : window)
        builder.take(v);
    return std::move(builder).finish();
}

Result<SamplesWaveform> compute_waveform(const WaveformRequest& request) {
    std::optional<ScratchFolder> scratch;
    std::filesystem::path wav = request.path;
    if (has_raw_extension(request.path)) {
        auto folder = ScratchFolder::create(".tmp");
        if (!folder)
            return folder.error().context("Failed to create temp file for raw PCM conversion");
        scratch.emplace(std::move(*folder));
        wav = scratch->path() / "converted.wav";
        const auto tools = find_ffmpeg_tools();
        auto run = run_to_exit(raw_pcm_command(tools.ffmpeg, request.path, wav));
        if (!run)
            return run.error().context("Failed to run ffmpeg for raw PCM conversion");
        // A failed conversion leaves no output, which the reading below reports.
    }
    auto picked = windowed<SampleBuilder>(request, wav);
    if (!picked)
        return picked.error();
    return SamplesWaveform{std::move(picked->first), picked->second};
}

Result<PeaksWaveform> read_wav_window(const WaveformRequest& request) {
    if (request.num_points == 0) {
        // No stretches to make; the file is still checked, as for any request.
        auto wav = open_wav(request.path);
        if (!wav)
            return wav.error();
        return PeaksWaveform{{}, wav->sample_rate()};
    }
    auto picked = windowed<PeakBuilder>(request, request.path);
    if (!picked)
        return picked.error();
    return PeaksWaveform{std::move(picked->first), picked->second};
}

} // namespace weaver::audio
