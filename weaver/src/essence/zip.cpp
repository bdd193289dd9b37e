/*
 * Packs a folder tree into a ZIP archive with libzip. zip_directory opens the archive, zip_add_dir
 * walks the tree recursively and registers the entries, and set_entry_facts gives each its time
 * and permissions. File contents are read only when zip_close writes the archive, so the files
 * must stay in place until then. An error on the way discards the archive object and its pending
 * changes.
 */
#include "essence/zip.hpp"

#include "essence/files.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <memory>

namespace weaver::essence {
namespace {

Error zip_failure(zip_t* archive) {
    return Error(zip_error_strerror(zip_get_error(archive)));
}

// What stays the same through the whole recursion. `base` is the folder that entry names are
// relative to, and `started` is one time shared by all entries.
struct Walk {
    zip_t* archive;
    std::filesystem::path base;
    std::filesystem::path archive_path;
    std::time_t started;
};

Result<void> set_entry_facts(const Walk& walk, zip_int64_t index, bool folder) {
    if (zip_file_set_mtime(walk.archive, static_cast<zip_uint64_t>(index), walk.started, 0) != 0)
        return zip_failure(walk.archive);
    // Unix modes belong in the upper 16 bits of the external attributes: a file's 0100644 is
    // 0x81A4 and is stored as 0x81A40000.
    const zip_uint32_t mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    if (zip_file_set_external_attributes(walk.archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, mode << 16) != 0)
        return zip_failure(walk.archive);
    return {};
}

Result<void> zip_add_dir(const Walk& walk, const std::filesystem::path& current) {
    std::error_code ec;
    std::filesystem::directory_iterator it(current, ec);
    if (ec)
        return Error(ec.message());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error(ec.message());
        const auto path = it->path();
        std::error_code same_ec;
        // Compares the files themselves, not the spelling of their paths, so a relative path
        // matches an absolute one. When the comparison fails, the item is treated as not being the
        // archive.
        if (std::filesystem::equivalent(path, walk.archive_path, same_ec))
            continue;
        // With base "/out", the file "/out/a/b.wav" becomes "a/b.wav".
        const std::string name = path_text(path.lexically_relative(walk.base).generic_string());
        const auto status = it->symlink_status(ec);
        if (ec)
            return Error(ec.message());
        if (std::filesystem::is_directory(status)) {
            const zip_int64_t index = zip_dir_add(walk.archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0)
                return zip_failure(walk.archive);
            if (auto facts = set_entry_facts(walk, index, true); !facts)
                return facts;
            if (auto inner = zip_add_dir(walk, path); !inner)
                return inner;
            continue;
        }
        if (!std::filesystem::is_regular_file(status))
            continue; // links, FIFOs and devices are nothing an extraction writes
        zip_source_t* source = zip_source_file(walk.archive, path.c_str(), 0, -1);
        if (source == nullptr)
            return zip_failure(walk.archive);
        const zip_int64_t index =
            zip_file_add(walk.archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // libzip takes over the source only when the add succeeds; after a failure it is still
        // ours to free.
        if (index < 0) {
            zip_source_free(source);
            return zip_failure(walk.archive);
        }
        if (zip_set_file_compression(walk.archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     6) != 0)
            return zip_failure(walk.archive);
        if (auto facts = set_entry_facts(walk, index, false); !facts)
            return facts;
    }
    return {};
}

} // namespace

Result<void> zip_directory(const std::filesystem::path& folder,
                           const std::filesystem::path& archive) {
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // There is no archive object to ask for the error here, so the text is built from the code
    // alone, and taken before zip_error_fini releases it.
    if (za == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error failure(zip_error_strerror(&error));
        zip_error_fini(&error);
        return failure;
    }
    std::error_code ec;
    const auto absolute_archive = std::filesystem::absolute(archive, ec);
    Walk walk{za, folder, ec ? archive : absolute_archive, std::time(nullptr)};
    auto added = zip_add_dir(walk, folder);
    if (!added) {
        zip_discard(za);
        return added;
    }
    // A failed zip_close leaves the archive open. Its error has to be read before zip_discard
    // frees the object.
    if (zip_close(za) != 0) {
        Error failure = zip_failure(za);
        zip_discard(za);
        return failure;
    }
    return {};
}

} // namespace weaver::essence
