/*
 * Holds the file work of an extraction: names, media checks, copies, cuts and sample positions.
 * Names are cleaned character by character and made unique by a registry. Copies are written to a
 * partial file beside the target and renamed at the end, so a half-written file never carries the
 * final name. Cuts are done with libsndfile where the source is integer PCM and handed to ffmpeg
 * otherwise. System call failures are turned into errors from errno, read before a later call can
 * change it.
 */
#include "essence/files.hpp"

#include "audio/ffmpeg.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace weaver::essence {
namespace {

// An open descriptor closed on every path.
class Fd {
public:
    // Takes ownership of the descriptor. A negative one from a failed open is allowed; the caller
    // tests get() and the destructor skips it.
    explicit Fd(int fd) : fd_(fd) {}
    // A copy would close the same number twice, and by then it might belong to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does nothing and the caller can close the descriptor
    // itself and see the result.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

enum class Container { wave, aiff, mxf, mpeg_audio, iso_media, flac, ogg, caf };

// The containers a file of this extension (lower-case, without the dot) may be.
std::optional<Container> container_of_extension(const std::string& ext) {
    static const std::map<std::string, Container, std::less<>> table = {
        {"wav", Container::wave},       {"wave", Container::wave},
        {"bwf", Container::wave},       {"rf64", Container::wave},
        {"aif", Container::aiff},       {"aiff", Container::aiff},
        {"aifc", Container::aiff},      {"mxf", Container::mxf},
        {"mp3", Container::mpeg_audio}, {"aac", Container::mpeg_audio},
        {"m4a", Container::iso_media},  {"mp4", Container::iso_media},
        {"mov", Container::iso_media},  {"flac", Container::flac},
        {"ogg", Container::ogg},        {"oga", Container::ogg},
        {"opus", Container::ogg},       {"caf", Container::caf},
    };
    const auto it = table.find(ext);
    return it == table.end() ? std::nullopt : std::optional(it->second);
}

// The length test comes first, so a short head is a mismatch and never read past its end: looking
// for WAVE at 8 needs 12 bytes.
bool starts(std::span<const std::uint8_t> head, std::size_t at, std::string_view magic) {
    return head.size() >= at + magic.size() &&
           std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

bool content_is(Container kind, std::span<const std::uint8_t> h) {
    switch (kind) {
    case Container::wave:
        // Bytes 4 to 7 hold the chunk size, which differs from file to file and is skipped.
        return (starts(h, 0, "RIFF") || starts(h, 0, "RF64") || starts(h, 0, "BW64")) &&
               starts(h, 8, "WAVE");
    case Container::aiff:
        return starts(h, 0, "FORM") && (starts(h, 8, "AIFF") || starts(h, 8, "AIFC"));
    case Container::mxf: // a partition pack key (SMPTE universal label prefix)
        // The string_view is built from a literal and would stop at a zero byte; this prefix has
        // none, so all eight bytes are compared.
        return starts(h, 0, "\x06\x0e\x2b\x34\x02\x05\x01\x01");
    case Container::mpeg_audio:
        // Without an ID3 tag, the test is for eleven set bits, the frame sync: ff fb passes, as fb
        // & e0 is e0, while ff 1f does not.
        return starts(h, 0, "ID3") || (h.size() >= 2 && h[0] == 0xff && (h[1] & 0xe0) == 0xe0);
    case Container::iso_media:
        // The first four bytes are the size of the first box, so its type is looked for at offset
        // 4.
        return starts(h, 4, "ftyp") || starts(h, 4, "moov") || starts(h, 4, "mdat") ||
               starts(h, 4, "wide") || starts(h, 4, "free");
    case Container::flac:
        return starts(h, 0, "fLaC");
    case Container::ogg:
        return starts(h, 0, "OggS");
    case Container::caf:
        return starts(h, 0, "caff");
    }
    return false;
}

// The kernel copies between the files where it can; plain reads and writes otherwise.
Result<void> copy_contents(int in, int out) {
    for (;;) {
        // With null offsets both descriptors' own positions move along, so if the kernel gives up
        // later, the plain loop below carries on where it stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return {};
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These codes mean that the kernel cannot copy between this pair of files; anything else
        // is a real failure.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            break;
        return Error::from_errno(errno);
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return {};
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno);
        if (auto written = write_all(out, buffer.data(), static_cast<std::size_t>(n)); !written)
            return written;
    }
}

} // namespace

// A write may take fewer bytes than asked, so the rest is offered again until nothing is left.
// After an error, part of the data may already be in the file.
Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Meant for messages and JSON. For a name that is not valid UTF-8 the text may differ from the
// path, so files are opened by the path itself.
std::string path_text(const std::filesystem::path& path) {
    return common::utf8_lossy(path.native());
}

// Works by code point, not by byte: a letter such as é is kept with both its bytes, and any
// refused character becomes a single underscore. Gtr L/R.wav turns into Gtr_L_R.wav. Empty text
// stays empty.
std::string safe_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The ICU macro counts in 32-bit offsets, so longer text is cut at that limit.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for a malformed sequence, which therefore becomes an
        // underscore too.
        if (c >= 0 && (u_isalnum(c) || c == '-' || c == '.' || c == '_'))
            out.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            out += '_';
    }
    return out;
}

std::string NameRegistry::claim(const std::string& name) {
    if (taken_.insert(name).second)
        return name;
    const auto dot = name.rfind('.');
    // Only the last dot splits off an extension, so a.b.wav becomes a.b_2.wav. A leading dot does
    // not count: .wav is all stem and becomes .wav_2.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
    for (unsigned n = 2;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + ext;
        if (taken_.insert(candidate).second)
            return candidate;
    }
}

// The extension picks a container and the first bytes must agree with it, so a text file renamed
// to .wav is refused, and so is a FLAC file under that name.
bool is_media_file(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.empty())
        return false;
    const auto kind = container_of_extension(common::ascii_lower(ext.substr(1)));
    if (!kind)
        return false;
    // Non-blocking, so that a FIFO under a media name can never hold the request.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    // Asks about the open descriptor rather than the path, so the answer is about the very file
    // that is read next.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The furthest signature tested ends at byte 12, so 16 bytes are enough. A shorter file just
    // leaves got smaller, and only that many bytes are compared.
    std::array<std::uint8_t, 16> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return content_is(*kind, std::span(head.data(), got));
}

// out/kick.wav gives out/.kick.partial.wav. Staying in the same folder lets a rename put the file
// in place, and the extension is kept.
std::filesystem::path partial_path_for(const std::filesystem::path& final_path) {
    return final_path.parent_path() /
           ("." + final_path.stem().string() + ".partial" + final_path.extension().string());
}

// The rename replaces an existing target in one step. On failure the partial is removed and the
// target is left as it was.
Result<void> commit_partial(const std::filesystem::path& partial,
                            const std::filesystem::path& final_path) {
    if (::rename(partial.c_str(), final_path.c_str()) != 0) {
        // Saved first, because the unlink may overwrite errno.
        const int code = errno;
        ::unlink(partial.c_str());
        return Error::from_errno(code);
    }
    return {};
}

Result<void> copy_file_whole(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Non-blocking for the same reason as in is_media_file; the regular-file test below then turns
    // a FIFO away.
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0)
        return Error::from_errno(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return Error::from_errno(errno);
    if (!S_ISREG(st.st_mode))
        return Error::bad_input("not a regular file");
    const auto partial = partial_path_for(to);
    Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0)
        return Error::from_errno(errno);
    auto copied = copy_contents(in.get(), out.get());
    // The close always runs, as it stands first. Its error counts only if the copy succeeded, so
    // the earlier cause is the one reported.
    if (::close(out.release()) != 0 && copied)
        copied = Error::from_errno(errno);
    if (!copied) {
        ::unlink(partial.c_str());
        return copied;
    }
    return commit_partial(partial, to);
}

namespace {

// Floating-point and compressed encodings answer false, which sends their cut to ffmpeg.
bool integer_pcm(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return true;
    default:
        return false;
    }
}

// Ignores the result of the close, which is fine for reading; the written file is closed by hand
// so that its result can be checked.
struct SoundFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// The cut of `cut_audio` done here: whole frames read as left-justified integers and written
// as their top 24 bits, which is exact for sources of up to 24 bits and what ffmpeg's
// conversion gives for 32. None when the source is not one this can cut.
std::optional<Result<void>> cut_pcm_here(const std::filesystem::path& in,
                                         const std::filesystem::path& out, std::int64_t start,
                                         std::int64_t end) {
    // From here an empty optional means that ffmpeg should try. Once the output has been opened,
    // an error is final and is returned as such.
    SF_INFO info{};
    SoundFile source(sf_open(in.c_str(), SFM_READ, &info));
    if (!source || !integer_pcm(info.format) || info.channels <= 0 || info.samplerate <= 0 ||
        info.frames < 0)
        return std::nullopt;
    // The start is clamped first because it is the lower bound for the end. With 1000 frames, -5
    // to 2000 becomes 0 to 1000, and 900 to 300 becomes 900 to 900, an empty cut.
    start = std::clamp<std::int64_t>(start, 0, info.frames);
    end = std::clamp<std::int64_t>(end, start, info.frames);
    if (start > 0 && sf_seek(source.get(), start, SEEK_SET) != start)
        return std::nullopt;
    SF_INFO wanted{};
    wanted.samplerate = info.samplerate;
    wanted.channels = info.channels;
    wanted.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    if (!sf_format_check(&wanted))
        return std::nullopt;
    SoundFile sink(sf_open(out.c_str(), SFM_WRITE, &wanted));
    if (!sink)
        return Error("cannot write " + path_text(out) + ": " + sf_strerror(nullptr));
    const auto channels = static_cast<std::size_t>(info.channels);
    // About 65536 samples a block: 32768 frames in stereo. The lower bound of one frame keeps the
    // size above zero for any channel count.
    const sf_count_t block_frames = std::max<sf_count_t>(1, (1 << 16) / info.channels);
    std::vector<int> block(static_cast<std::size_t>(block_frames) * channels);
    for (std::int64_t left = end - start; left > 0;) {
        const sf_count_t got =
            sf_readf_int(source.get(), block.data(), std::min<sf_count_t>(left, block_frames));
        if (got <= 0)
            break;
        if (sf_writef_int(sink.get(), block.data(), got) != got)
            return Error("cannot write " + path_text(out) + ": " + sf_strerror(sink.get()));
        left -= got;
    }
    // Closing writes out what is buffered and completes the header, so it can still fail. The
    // release keeps the deleter from closing the file again.
    if (sf_close(sink.release()) != 0)
        return Error("cannot write " + path_text(out));
    return Result<void>{};
}

} // namespace

Result<void> cut_audio(const std::string& ffmpeg, const std::filesystem::path& in,
                       const std::filesystem::path& out, std::int64_t start, std::int64_t end) {
    // A value here is the outcome, success or error; only a source that cannot be cut here goes on
    // to ffmpeg.
    if (auto here = cut_pcm_here(in, out, start, end))
        return std::move(*here);
    return audio::ffmpeg_trim(ffmpeg, in, out, start, end);
}

std::optional<MediaFormat> media_format(const std::filesystem::path& path) {
    struct stat st {};
    // Tested before sf_open, which could block on a FIFO.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return std::nullopt;
    sf_close(file);
    if (info.samplerate <= 0 || info.frames < 0)
        return std::nullopt;
    return MediaFormat{static_cast<std::uint32_t>(info.samplerate), info.frames};
}

std::optional<std::uint32_t> media_sample_rate(const std::filesystem::path& path) {
    if (const auto format = media_format(path))
        return format->sample_rate;
    return std::nullopt;
}

// Converts a position between sample rates: 96000 at 48000 becomes 88200 at 44100. Halves round
// away from zero, so 1 at 48000 becomes 1 at 24000. A source rate of zero returns the position
// unchanged, which also avoids dividing by it.
std::int64_t rescale_samples(std::int64_t position, std::uint32_t from, std::uint32_t to) {
    if (from == to || from == 0)
        return position;
    // The product is formed in long double, as it could overflow 64-bit integers for a large
    // position.
    return static_cast<std::int64_t>(std::llround(static_cast<long double>(position) * to / from));
}

} // namespace weaver::essence
