// The Content-Disposition value of a download. A file name taken from a user's file (an AAF's
// stem, for instance) can hold quotes, control characters or separators that would end the
// quoted value early, split the header or name a folder on the receiving side.
#pragma once

#include <string>
#include <string_view>

namespace weaver::server {

// "attachment; filename=\"NAME\"", NAME with every double quote, backslash, path separator and
// control character replaced by "_". A name with other than ASCII letters also gets the
// filename* parameter: the same name in UTF-8, percent-encoded, the plain one then holding "_"
// for each character beyond ASCII. Bytes that are not UTF-8 count as such characters.
std::string attachment_disposition(std::string_view file_name);

} // namespace weaver::server
