#include "audio/convert.hpp"

#include "audio/ffmpeg.hpp"
#include "common/text.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace weaver::audio {
namespace {

constexpr std::array<std::string_view, 9> supported_extensions = {
    ".wav", ".aiff", ".aif", ".flac", ".mp3", ".mp4", ".m4a", ".ogg", ".raw"};

// The last normal component of a path text, as a path library reads it: trailing separators
// and "." components do not count; none when the path ends in ".." or is a root.
std::optional<std::string_view> last_component(std::string_view path) {
    for (;;) {
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        const auto slash = path.rfind('/');
        const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (name == "." && slash != std::string_view::npos) {
            path = path.substr(0, slash);
            continue;
        }
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
        return name;
    }
}

// The position of the dot that starts the extension; none without one (a leading dot alone
// does not start one).
std::optional<std::size_t> extension_dot(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return dot;
}

std::string md5_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

Error failure(std::string text) {
    return Error(std::move(text), ErrorKind::failure);
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The temporary file ffmpeg writes, beside the cache file so that the rename never crosses a
// file system; removed unless it was renamed.
class PartFile {
public:
    static Result<PartFile> create(const std::string& final_path) {
        // The ".wav" ending tells ffmpeg the output format.
        std::string templ = final_path + ".part-XXXXXX.wav";
        const int fd = ::mkstemps(templ.data(), 4);
        if (fd < 0)
            return failure("Failed to create cache file: " + common::system_error_text(errno));
        ::fchmod(fd, 0644);
        ::close(fd);
        return PartFile(std::move(templ));
    }
    PartFile(PartFile&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    explicit PartFile(std::string p) : path_(std::move(p)) {}
    std::string path_;
};

// A folder fit to hold one user's converted audio: a real folder (not a link), owned by the user
// running the service, that nobody else can write into.
Result<void> check_own_folder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return failure("Failed to create cache dir: " + common::system_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0)
        return failure("Cache folder " + folder + " is not the user's own");
    return {};
}

} // namespace

Result<std::string> default_audio_cache_dir() {
    std::string folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache != nullptr && cache[0] == '/')
        folder = std::string(cache) + "/" + std::string(audio_cache_folder_name);
    else if (home != nullptr && home[0] == '/')
        folder = std::string(home) + "/.cache/" + std::string(audio_cache_folder_name);
    else
        folder = "/tmp/" + std::string(audio_cache_folder_name) + "-" + std::to_string(::geteuid());
    const auto parent = std::filesystem::path(folder).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
        return failure("Failed to create cache dir: " + common::system_error_text(ec.value()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return failure("Failed to create cache dir: " + common::system_error_text(errno));
    VL_TRY(check_own_folder(folder));
    return folder;
}

bool is_supported_audio(std::string_view file_path) {
    const auto name = last_component(file_path);
    if (!name)
        return false;
    const auto dot = extension_dot(*name);
    const std::string ext = dot ? common::ascii_lower(name->substr(*dot)) : std::string();
    for (auto s : supported_extensions)
        if (ext == s)
            return true;
    return false;
}

std::string cache_file_name(std::string_view file_path) {
    std::string stem = "audio";
    if (const auto name = last_component(file_path)) {
        const auto dot = extension_dot(*name);
        stem = std::string(dot ? name->substr(0, *dot) : *name);
    }
    return stem + "_" + md5_hex(file_path).substr(0, 8) + ".wav";
}

std::string cache_file_path(std::string_view cache_dir, std::string_view file_path) {
    std::string out(cache_dir);
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out + cache_file_name(file_path);
}

Result<Conversion> convert_for_playback(const std::string& file_path,
                                        std::optional<std::string> cache_dir,
                                        std::chrono::milliseconds time_limit) {
    // The system would read either path only up to the NUL: another file.
    if (file_path.find('\0') != std::string::npos ||
        (cache_dir && cache_dir->find('\0') != std::string::npos))
        return Error::invalid_path("Invalid path: it contains a NUL character");
    struct stat source {};
    if (::stat(file_path.c_str(), &source) != 0)
        return Error::not_found("File not found: " + file_path);
    // ffmpeg would wait on a FIFO's writer, or read a device without end.
    if (!S_ISREG(source.st_mode))
        return Error::invalid_path("Not a regular file: " + file_path);
    if (is_supported_audio(file_path))
        return Conversion{file_path, true};

    std::string folder;
    if (cache_dir) {
        folder = *cache_dir;
    } else {
        auto own = default_audio_cache_dir();
        if (!own)
            return own.error();
        folder = *own;
    }

    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return failure("Failed to create cache dir: " + common::system_error_text(ec.value()));
    }
    const std::string out = cache_file_path(folder, file_path);
    struct stat cached {};
    if (::stat(out.c_str(), &cached) == 0 && S_ISREG(cached.st_mode) &&
        same_time(cached.st_mtim, source.st_mtim))
        return Conversion{out, false};

    auto part = PartFile::create(out);
    if (!part)
        return part.error();
    const auto tools = find_ffmpeg_tools();
    auto run = run_to_exit(playback_command(tools.ffmpeg, file_path, part->path()), time_limit);
    if (!run)
        return failure("Failed to run ffmpeg: " + run.error().message());
    struct stat written {};
    // The temporary file exists from the start: an empty one means ffmpeg wrote nothing.
    const bool wrote = ::stat(part->path().c_str(), &written) == 0 && written.st_size > 0;
    if (!run->success() || !wrote) {
        ExitStatus status = *run;
        return failure("ffmpeg conversion failed with exit code: " + status.describe());
    }
    // The cache file carries the source's time as it was before the conversion began; a source
    // changed since then no longer matches it.
    const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (::utimensat(AT_FDCWD, part->path().c_str(), times, 0) != 0 ||
        ::rename(part->path().c_str(), out.c_str()) != 0)
        return failure("Failed to store converted file: " + common::system_error_text(errno));
    part->release();
    return Conversion{out, false};
}

} // namespace weaver::audio
