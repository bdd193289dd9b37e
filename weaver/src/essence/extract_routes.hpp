// The extraction routes: POST /api/aaf/extract writes a session's audio into a folder on this
// machine and answers its description; POST /api/aaf/extract-and-download answers the files
// and the description as one ZIP archive and keeps nothing on disk.
#pragma once

#include "server/http.hpp"

#include <filesystem>
#include <string>

namespace weaver::essence {

// The file that marks a folder as made by an extraction: only such a folder is ever emptied.
inline constexpr std::string_view owner_marker = ".weaver_extract_output";

// Where extractions that name no folder get a folder of their own.
inline constexpr std::string_view default_extract_root = "/tmp/aaf_extract";

server::Response aaf_extract(const server::Request& request);
server::Response aaf_extract_and_download(const server::Request& request);

// The folder an extract request writes into, made ready: a missing folder is created, an
// empty one or one this service made is (re)used, anything else is refused. Without a named
// folder a new one is made below `default_root`. Errors are the answers' texts; bad_input for
// a folder that may not be used.
Result<std::filesystem::path> prepare_output_folder(const std::optional<std::string>& named,
                                                    const std::filesystem::path& default_root);

} // namespace weaver::essence
