// A folder packed into a ZIP archive: one entry per folder and file below it, depth first.
#pragma once

#include "error.hpp"

#include <filesystem>

namespace weaver::essence {

// Creates or truncates `archive` and writes every item under `folder` into it: folders as
// "name/" entries, files Deflate-compressed at level 6, all stamped with the time the archive
// was started, permissions 0755 for folders and 0644 for files. The archive itself is skipped
// when it lies inside the folder; symbolic links are not followed.
Result<void> zip_directory(const std::filesystem::path& folder,
                           const std::filesystem::path& archive);

} // namespace weaver::essence
