/*
 * Picks free names for session folders and zips, tests whether one path lies in another, and
 * totals the media below a folder. The functions keep no state between calls and share the small
 * path helpers at the top. File-system calls report through error codes, and each function settles
 * what one means: freeSessionName fails, pathIsWithin falls back to the path's text,
 * sampleMediaFolder gives zeros.
 */
#include "io/session_folders/session_folders.h"

#include <QStringList>

#include <filesystem>
#include <system_error>

namespace mirelo {
namespace fs = std::filesystem;

namespace {

constexpr int firstNumberedName = 2;
constexpr int lastNumberedName = 999;

fs::path toPath(const QString& text) {
    return fs::path(text.toStdString());
}

// The path as the file system resolves it: absolute, "." and ".." taken back, links followed for
// the part that exists, the rest normalised by its text.
fs::path resolved(const QString& text) {
    std::error_code ec;
    fs::path absolute = fs::absolute(toPath(text), ec);
    if (ec)
        absolute = toPath(text);
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

// Empty parts are dropped, so the leading root slash and a trailing one leave no segment: "/a/b/"
// gives "a", "b".
QStringList segments(const fs::path& path) {
    return QString::fromStdString(path.generic_string()).split(u'/', Qt::SkipEmptyParts);
}

} // namespace

QString audioFilesFolder(const QString& sessionFolder) {
    return sessionFolder + u'/' + QLatin1String(audioFilesFolderName);
}

Result<QString> freeSessionName(const QString& parentFolder, const QString& name) {
    // A folder of the name takes it, a link to a folder too; a plain file does not.
    const auto taken = [&](const QString& candidate) -> Result<bool> {
        std::error_code ec;
        const fs::file_status status = fs::status(toPath(parentFolder + u'/' + candidate), ec);
        // Tested before the error code, because a missing path can set that code too and must
        // count as free, not as a failure.
        if (status.type() == fs::file_type::not_found)
            return false;
        if (ec)
            return Error{QStringLiteral("cannot test %1/%2: %3")
                             .arg(parentFolder, candidate, QString::fromStdString(ec.message()))};
        return status.type() == fs::file_type::directory;
    };
    auto bare = taken(name);
    if (!bare)
        return Error{bare.error()};
    if (!bare.value())
        return name;
    for (int n = firstNumberedName; n <= lastNumberedName; ++n) {
        // Both values go in with one arg call, so a "%2" inside the name itself is not replaced.
        const QString candidate = QStringLiteral("%1 (%2)").arg(name, QString::number(n));
        auto numbered = taken(candidate);
        if (!numbered)
            return Error{numbered.error()};
        if (!numbered.value())
            return candidate;
    }
    return Error{QStringLiteral("no free session name for \"%1\" in %2").arg(name, parentFolder)};
}

QString uniqueZipPath(const QString& folder, const QString& name,
                      const std::function<bool(const QString&)>& exists) {
    // For the folder "/" the base becomes empty and the candidate is still "/name.zip".
    QString base = folder;
    if (base.endsWith(u'/'))
        base.chop(1);
    QString candidate = base + u'/' + name + QStringLiteral(".zip");
    // There is no upper limit here; the loop ends only once `exists` returns false.
    for (int n = 2; exists(candidate); ++n)
        candidate = QStringLiteral("%1/%2 (%3).zip").arg(base, name, QString::number(n));
    return candidate;
}

bool pathIsWithin(const QString& path, const QString& folder) {
    const QStringList inner = segments(resolved(path));
    const QStringList outer = segments(resolved(folder));
    // Besides settling the answer early, this keeps inner[i] in range below.
    if (inner.size() < outer.size())
        return false;
    // Whole segments are compared, not text prefixes: "/a/bc" is not within "/a/b".
    for (qsizetype i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i])
            return false;
    }
    return true;
}

MediaSample sampleMediaFolder(const QString& folder) {
    MediaSample sample;
    std::error_code ec;
    // A sub-folder that cannot be read adds nothing; any other failure voids the sample.
    fs::recursive_directory_iterator it(toPath(folder),
                                        fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        // Kept apart from `ec`, so that one unreadable file does not end the walk.
        std::error_code fileEc;
        if (it->is_regular_file(fileEc)) {
            ++sample.files;
            const std::uintmax_t size = it->file_size(fileEc);
            if (!fileEc)
                sample.bytes += static_cast<std::int64_t>(size);
        }
        it.increment(ec);
    }
    // An error part-way discards the counts gathered so far.
    return ec ? MediaSample{} : sample;
}

} // namespace mirelo
