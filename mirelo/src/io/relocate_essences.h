// Extracted audio moved out of the AAF service's output folder into a folder of one AAF, so
// that the next extraction cannot replace it, with the session description pointing there.
#pragma once

#include "core/support/json_fields.h"
#include "core/support/print.h"

#include <QString>

#include <functional>
#include <optional>

namespace mirelo {

// Where the AAF service writes what it extracts.
inline constexpr auto defaultExtractRoot = "/tmp/aaf_extract";

// The file operations of a relocation, injected so that tests choose what exists and fails.
struct EssenceFileOps {
    std::function<bool(const QString& path)> exists;
    // Moves the file; the error text when it could not.
    std::function<std::optional<QString>(const QString& from, const QString& to)> move;
};

// Renames, or copies and deletes the original when renaming fails.
EssenceFileOps diskEssenceFileOps();

// A copy of the description whose essence paths inside `extractRoot` name files moved into
// `entryFolder`. Every file gets a name of its own there: a second file of the same base name
// is named "<stem>_2.<ext>" (then _3, ...), so it never replaces the first. Paths outside the
// root, of absent files, or whose move failed (printed) are kept.
Json relocateExtractedEssences(
    const Json& description, const QString& entryFolder, const EssenceFileOps& ops,
    const PrintFn& print, const QString& extractRoot = QString::fromLatin1(defaultExtractRoot));

// The same on disk, creating the entry folder first; the description unchanged (and a printed
// line) when the folder cannot be made.
Json relocateExtractedEssencesOnDisk(
    const Json& description, const QString& entryFolder, const PrintFn& print,
    const QString& extractRoot = QString::fromLatin1(defaultExtractRoot));

} // namespace mirelo
