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
#include <array>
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

template <class T> void scale_by_largest(std::vector<T>& items) {
    float m = 0;
    for (const auto& item : items)
        for (float v : item.values())
            if (!std::isnan(v))
                m = std::max(m, std::fabs(v));
    if (m > 0)
        for (auto& item : items)
            item.scale(m);
}

struct Value {
    float v;
    std::array<float, 1> values() const { return {v}; }
    void scale(float m) { v /= m; }
};
struct PeakItem {
    Peak p;
    std::array<float, 2> values() const { return {p.min, p.max}; }
    void scale(float m) {
        p.min /= m;
        p.max /= m;
    }
};

bool has_raw_extension(const std::filesystem::path& path) {
    return common::ascii_lower(path.extension().string()) == ".raw";
}

} // namespace

Result<MonoAudio> read_mono(const std::filesystem::path& path) {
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
    SF_INFO info{};
    Sndfile file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (!file)
        return open_failure(path, sf_strerror(nullptr), ErrorKind::bad_input);
    if (!is_wav(info.format))
        return open_failure(path, "not a WAV file", ErrorKind::bad_input);

    MonoAudio audio;
    audio.sample_rate = static_cast<std::uint32_t>(std::max(info.samplerate, 0));
    const auto channels = static_cast<std::size_t>(std::max(info.channels, 1));
    const bool float_samples = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                               (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
    const float divisor = static_cast<float>(channels);
    // Integer samples arrive left-aligned in 32 bits: dividing by 2^31 is dividing the stored
    // value by 2^(bits - 1).
    constexpr double int_scale = 1.0 / 2147483648.0;
    std::vector<int> ints;
    std::vector<float> floats;
    (float_samples ? floats.resize(block_frames * channels) : ints.resize(block_frames * channels));
    // The frame count comes from the file's own header; the buffer grows with what is read.
    audio.samples.reserve(static_cast<std::size_t>(
        std::clamp<sf_count_t>(info.frames, 0, std::max<sf_count_t>(st.st_size, 0))));
    for (;;) {
        const sf_count_t got = float_samples
                                   ? sf_readf_float(file.get(), floats.data(), block_frames)
                                   : sf_readf_int(file.get(), ints.data(), block_frames);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t i = static_cast<std::size_t>(f) * channels + c;
                sum += float_samples ? floats[i] : static_cast<float>(ints[i] * int_scale);
            }
            audio.samples.push_back(sum / divisor);
        }
    }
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
    const std::size_t w = window.size();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(w, num_points));
    std::vector<Value> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::size_t>(
            static_cast<double>(i) / static_cast<double>(n) * static_cast<double>(w - 1));
        values.push_back({window[index]});
    }
    scale_by_largest(values);
    std::vector<float> out;
    out.reserve(n);
    for (const auto& v : values)
        out.push_back(v.v);
    return out;
}

std::vector<Peak> pick_peaks(std::span<const float> window, std::uint64_t num_points) {
    if (num_points == 0)
        return {};
    const std::size_t w = window.size();
    const auto stretch = static_cast<std::size_t>(std::max<std::uint64_t>(w / num_points, 1));
    std::vector<PeakItem> peaks;
    for (std::size_t z = 0; z * stretch < w && peaks.size() < num_points; ++z) {
        const std::size_t end = std::min((z + 1) * stretch, w);
        Peak p{INFINITY, -INFINITY};
        bool any = false;
        for (std::size_t i = z * stretch; i < end; ++i) {
            const float v = window[i];
            if (std::isnan(v))
                continue;
            p.min = std::min(p.min, v);
            p.max = std::max(p.max, v);
            any = true;
        }
        if (!any)
            p = Peak{NAN, NAN};
        peaks.push_back({p});
    }
    scale_by_largest(peaks);
    std::vector<Peak> out;
    out.reserve(peaks.size());
    for (const auto& p : peaks)
        out.push_back(p.p);
    return out;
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
    auto audio = read_mono(wav);
    if (!audio)
        return audio.error();
    const auto w = window_of(audio->samples.size(), audio->sample_rate, request.start_seconds,
                             request.end_seconds);
    const std::span<const float> window(audio->samples.data() + w.first, w.end - w.first);
    return SamplesWaveform{pick_samples(window, request.num_points), audio->sample_rate};
}

Result<PeaksWaveform> read_wav_window(const WaveformRequest& request) {
    auto audio = read_mono(request.path);
    if (!audio)
        return audio.error();
    const auto w = window_of(audio->samples.size(), audio->sample_rate, request.start_seconds,
                             request.end_seconds);
    const std::span<const float> window(audio->samples.data() + w.first, w.end - w.first);
    return PeaksWaveform{pick_peaks(window, request.num_points), audio->sample_rate};
}

} // namespace weaver::audio
