// Pro Tools session folders on disk: the folder that holds a session's ".ptx", with its media in
// the sub-folder "Audio Files". Paths are plain POSIX texts joined with "/".
#pragma once

#include "core/support/print.h"
#include "core/support/result.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace mirelo {

inline constexpr auto audioFilesFolderName = "Audio Files";

// "<session folder>/Audio Files".
QString audioFilesFolder(const QString& sessionFolder);

// The name itself when no folder of that name is in the parent folder, else the first free
// "name (n)" for n from 2 to 999. Only folders take a name; a file of that name does not. A
// file-system error while testing, and all 998 taken, fail.
Result<QString> freeSessionName(const QString& parentFolder, const QString& name);

// "<folder>/<name>.zip", else the first "<folder>/<name> (n).zip" from n = 2 for which `exists`
// does not hold. One trailing "/" of the folder is dropped.
QString uniqueZipPath(const QString& folder, const QString& name,
                      const std::function<bool(const QString&)>& exists);

// Whether `path` is `folder` or lies below it. Both are compared as the file system resolves
// them: ".." taken back and links followed as far as they exist, so neither a ".." nor a link
// into the folder passes for a place outside it. Segments compare case-sensitively.
bool pathIsWithin(const QString& path, const QString& folder);

// The number of files and their total bytes below a folder, sub-folders included. A file whose
// length cannot be read counts with 0 bytes; a missing or unreadable folder gives (0, 0).
struct MediaSample {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const MediaSample&, const MediaSample&) = default;
};
MediaSample sampleMediaFolder(const QString& folder);

// Pro Tools' media copies can leave integer WAV files tagged as IEEE float (format tag 3) at bit
// depths no float file has. Every ".wav" below "<session folder>/Audio Files" (any letter case,
// sub-folders included) whose tag says float while its bits per sample are neither 32 nor 64
// gets the integer tag: the format tag itself, or the first two bytes of an extensible file's
// sub-format. Only those two bytes are written, in place. A file that cannot be read or written
// is logged and passed over. Gives the number of files repaired (0 without the folder); fails
// only when the folder cannot be listed.
Result<int> repairFloatTaggedWavs(const QString& sessionFolder, const PrintFn& log);

} // namespace mirelo
