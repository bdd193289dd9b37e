/*
 * Answers the two extraction requests. Both handlers read the same record, check the AAF path and
 * call run_extraction; they differ in where the files go. The first prepares a lasting folder,
 * holding a lock on its name when the request chose it, and answers the session as JSON. The
 * second works in a scratch folder, writes the session beside the audio, zips both and answers the
 * open archive. A marker file in a folder tells later requests that its contents may be cleared.
 */
#include "essence/extract_routes.hpp"

#include "audio/scratch_folder.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "essence/extract.hpp"
#include "essence/files.hpp"
#include "essence/zip.hpp"
#include "log.hpp"
#include "server/disposition.hpp"
#include "server/record_body.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace weaver::essence {
namespace {

using nlohmann::json;
using server::Response;

constexpr std::string_view extract_routes_log_target = "weaver::server";

// The handlers read these by position: 0 is the path, 1 the output folder, 2 the trim flag.
// Reordering the rows means changing the indexes in both handlers. The path is marked as required,
// and they dereference it without a test.
constexpr std::array<server::RecordField, 4> extract_fields = {{
    {"aaf_path", server::FieldType::string, true},
    {"output_dir", server::FieldType::string},
    {"trim", server::FieldType::boolean},
    {"return_files", server::FieldType::boolean},
}};

// Requests that name the same folder run one after another: two runs in one folder would
// overwrite each other's files.
class FolderLocks {
public:
    // The map holds weak pointers, so a mutex lives just as long as some request keeps the shared
    // pointer. If one request is running in /out, a second gets the same mutex and waits; once
    // both are done the entry has expired and the next call erases it.
    std::shared_ptr<std::mutex> of(const std::string& key) {
        std::lock_guard guard(mutex_);
        // Dropping expired entries on each call keeps the map from growing with every folder name
        // ever asked for.
        for (auto it = locks_.begin(); it != locks_.end();)
            it = it->second.expired() ? locks_.erase(it) : std::next(it);
        // A new key yields an empty weak pointer, whose lock() is null just like that of an
        // expired one, so both cases lead to a fresh mutex.
        auto& slot = locks_[key];
        auto lock = slot.lock();
        if (!lock) {
            lock = std::make_shared<std::mutex>();
            slot = lock;
        }
        return lock;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

// One instance for the whole process, as locks kept per request would exclude nobody. The language
// makes the first call's construction thread-safe.
FolderLocks& folder_locks() {
    static FolderLocks locks;
    return locks;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A JSON string can carry a NUL, but c_str() ends there for the system calls: a path of /a.aaf,
// NUL, x would be opened as /a.aaf.
bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

Error system_error(int code) {
    return Error(common::system_error_text(code), kind_of_errno(code));
}

// The marker stays empty; its presence alone carries the meaning.
Result<void> write_marker(const std::filesystem::path& folder) {
    const auto marker = folder / owner_marker;
    const int fd =
        ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return system_error(errno);
    ::close(fd);
    return {};
}

// Uses lstat and wants a regular file, so a link or a directory under the marker's name does not
// allow the folder to be emptied.
bool carries_marker(const std::filesystem::path& folder) {
    struct stat st {};
    return ::lstat((folder / owner_marker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder below the root that only this request uses. The root is made private to the
// service's user; a root that is a link or another user's is not used.
Result<std::filesystem::path> fresh_folder(const std::filesystem::path& root) {
    ::mkdir(root.c_str(), 0700);
    // The result of mkdir is not needed, since the root usually exists already; this look at what
    // is there decides. When the root cannot be used, the folder is made directly in the system's
    // temporary directory.
    struct stat st {};
    std::string base;
    if (::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        base = (root / "run_").string();
    else
        base = (std::filesystem::temp_directory_path() / "aaf_extract_").string();
    std::string templ = base + "XXXXXX";
    // mkdtemp replaces the six X in place, so templ holds the real name afterwards. It creates the
    // folder itself, readable by its owner only, and never returns one that existed.
    if (::mkdtemp(templ.data()) == nullptr)
        return system_error(errno);
    std::filesystem::path folder = templ;
    if (auto marked = write_marker(folder); !marked)
        return marked.error();
    return folder;
}

// Decides in this order: missing, link, not a directory, marked, empty, and otherwise refused. The
// marker test precedes the emptiness test because a marked folder holds at least its marker.
Result<std::filesystem::path> named_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(folder, ec);
    // A missing folder can arrive here as an error code too; it is the ordinary case handled next,
    // not a failure.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return Error(common::system_error_text(ec.value()), kind_of_errno(ec.value()));
    if (!std::filesystem::exists(status)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return Error(common::system_error_text(ec.value()), kind_of_errno(ec.value()));
        if (auto marked = write_marker(folder); !marked)
            return marked.error();
        return folder;
    }
    // The status was taken without following links, so a link to a directory would fail the
    // directory test as well; this test gives it a message of its own.
    if (std::filesystem::is_symlink(status))
        return Error::bad_input("Output directory is a symbolic link: " + path_text(folder));
    if (!std::filesystem::is_directory(status))
        return Error::bad_input("Output path is not a directory: " + path_text(folder));
    if (carries_marker(folder)) {
        // Made by an earlier extraction: its files give way to this run's. Links inside are
        // removed, never followed.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            // The marker stays, so the folder is still recognised as an extraction's if this run
            // fails halfway.
            if (it->path().filename() == owner_marker)
                continue;
            // Kept apart from ec, which ends the loop: an entry that cannot be removed does not
            // stop the others from going.
            std::error_code rm;
            std::filesystem::remove_all(it->path(), rm);
        }
        if (ec)
            return Error(common::system_error_text(ec.value()), kind_of_errno(ec.value()));
        return folder;
    }
    if (std::filesystem::is_empty(folder, ec) && !ec) {
        if (auto marked = write_marker(folder); !marked)
            return marked.error();
        return folder;
    }
    return Error::bad_input("Output directory is not empty and was not created by an "
                            "extraction; choose an empty or new folder: " +
                            path_text(folder));
}

Response body_fault(const std::string& fault) {
    return Response::text(400, "Json deserialize error: " + fault);
}

// The archive's name: the AAF's stem, "_extracted.zip".
std::string download_name(const std::string& aaf_path) {
    // /x/Reel 1.aaf gives Reel 1_extracted.zip. A path ending in a slash has no file name and
    // takes the fallback below, as does a stem that is not valid UTF-8.
    const std::filesystem::path p(aaf_path);
    std::string stem = p.has_filename() ? p.stem().string() : std::string();
    if (stem.empty() || !common::is_valid_utf8(stem))
        stem = "aaf_extract";
    return stem + "_extracted.zip";
}

} // namespace

Result<std::filesystem::path> prepare_output_folder(const std::optional<std::string>& named,
                                                    const std::filesystem::path& default_root) {
    auto folder = named ? named_folder(*named) : fresh_folder(default_root);
    // A bad_input error passes through unwrapped, because aaf_extract sends its message as the 400
    // answer. Other errors gain the context and end up in a 500.
    if (!folder && folder.error().kind() != ErrorKind::bad_input)
        return folder.error().context("Failed to create output directory");
    return folder;
}

Response aaf_extract(const server::Request& request) {
    auto body = server::read_record(request.body, "struct ExtractRequest", extract_fields);
    if (auto* fault = std::get_if<std::string>(&body))
        return body_fault(*fault);
    const auto& record = std::get<server::Record>(body);
    const std::string aaf_path = *record.text(0);
    std::optional<std::string> output_dir;
    if (const std::string* dir = record.text(1))
        output_dir = *dir;
    // Trimming is on unless the request turns it off; the download route has the opposite default.
    const bool trim = record.boolean(2).value_or(true);
    log::info(extract_routes_log_target, "extract requested: " + log::capped(aaf_path));
    if (has_nul(aaf_path) || (output_dir && has_nul(*output_dir)))
        return Response::error(400, "Invalid path: it contains a NUL character");
    if (output_dir && output_dir->empty())
        return Response::error(400, "output_dir must not be empty");
    if (!exists(aaf_path))
        return Response::error(404, "AAF file not found: " + aaf_path);

    // The order of these two matters. Locals are destroyed in reverse, so held unlocks before lock
    // lets go of the mutex; the other way round, a mutex could be unlocked after its destruction.
    std::shared_ptr<std::mutex> lock;
    std::unique_lock<std::mutex> held;
    // A request without a folder gets a new one of its own and has nobody to wait for.
    if (output_dir) {
        std::error_code ec;
        // Different spellings of one folder must give one key: /tmp/x/../out/ becomes /tmp/out/
        // and, without its last slash, /tmp/out. This works on the text alone, as the folder may
        // not exist yet.
        auto key = std::filesystem::absolute(*output_dir, ec).lexically_normal().string();
        if (!key.empty() && key.back() == '/' && key.size() > 1)
            key.pop_back();
        lock = folder_locks().of(key);
        held = std::unique_lock(*lock);
    }
    // Called with the lock held, because it may empty the folder while an earlier request is still
    // filling it. The lock then lasts until the answer is built.
    auto folder = prepare_output_folder(output_dir, std::string(default_extract_root));
    if (!folder) {
        if (folder.error().kind() == ErrorKind::bad_input)
            return Response::error(400, folder.error().message());
        return Response::error(500, folder.error().chain());
    }
    auto session = run_extraction(aaf_path, *folder, trim);
    if (!session) {
        log::error(extract_routes_log_target,
                   "extract failed for " + log::capped(aaf_path) + ": " + session.error().chain());
        return Response::error(500, session.error().message());
    }
    return Response::json(200, *session);
}

Response aaf_extract_and_download(const server::Request& request) {
    auto body = server::read_record(request.body, "struct ExtractRequest", extract_fields);
    if (auto* fault = std::get_if<std::string>(&body))
        return body_fault(*fault);
    const auto& record = std::get<server::Record>(body);
    const std::string aaf_path = *record.text(0);
    const bool trim = record.boolean(2).value_or(false);
    if (has_nul(aaf_path))
        return Response::error(400, "Invalid path: it contains a NUL character");
    if (!exists(aaf_path))
        return Response::error(404, "AAF file not found: " + aaf_path);

    // A scratch folder per request makes the folder lock needless here, and an output_dir in the
    // request is not read.
    auto temp = audio::ScratchFolder::create("aaf_extract_");
    if (!temp)
        return Response::error(500, "Failed to create temp directory: " + temp.error().message());
    // The audio gets a folder of its own, so no extracted file can collide with session.json or
    // the archive.
    const auto essence_dir = temp->path() / "essence";
    if (::mkdir(essence_dir.c_str(), 0777) != 0)
        return Response::error(500, "Failed to create essence directory: " +
                                        common::system_error_text(errno));
    auto session = run_extraction(aaf_path, essence_dir, trim);
    if (!session)
        return Response::error(500, session.error().message());

    const auto session_path = temp->path() / "session.json";
    {
        const std::string text = session->dump(2, ' ', false, json::error_handler_t::replace);
        const int fd = ::open(session_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return Response::error(500, "Failed to write session JSON: " +
                                            common::system_error_text(errno));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of zero bytes sets no errno, so it is reported as a full disk. The code
                // is saved before the close, which may change errno.
                const int code = n < 0 ? errno : ENOSPC;
                ::close(fd);
                return Response::error(500, "Failed to write session JSON: " +
                                                common::system_error_text(code));
            }
            done += static_cast<std::size_t>(n);
        }
        // Closed before zipping, and checked, as a delayed write error may show up only here.
        if (::close(fd) != 0)
            return Response::error(500, "Failed to write session JSON: " +
                                            common::system_error_text(errno));
    }
    const auto archive = temp->path() / "aaf_extract.zip";
    if (auto zipped = zip_directory(temp->path(), archive); !zipped)
        return Response::error(500, "Failed to create ZIP: " + zipped.error().message());
    // The open file outlives the folder's removal, so nothing stays on disk once it is sent.
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Response::error(500, "Failed to read ZIP: " + common::system_error_text(errno));
    Response answer(
        200, {{"Content-Type", "application/zip"},
              {"Content-Disposition", server::attachment_disposition(download_name(aaf_path))}});
    answer.file = std::make_shared<server::FileBody>(fd);
    return answer;
}

} // namespace weaver::essence
