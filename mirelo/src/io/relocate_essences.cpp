/*
 * Moves extracted audio files into a folder of their own and rewrites the paths in a copy of the
 * session JSON to match. The walk goes from tracks to clips to the path keys of each clip, and
 * hands each text to one Relocation, which decides whether the file is moved. That object
 * remembers finished moves and used names, so it has to be shared by all tracks of one
 * description. Entries of an unexpected JSON kind are passed over, not reported.
 */
#include "io/relocate_essences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <array>

namespace mirelo {

namespace {

constexpr std::array clipPathKeys = {
    "extracted_essence_path", "extracted_wav_path", "file_path",
    "essence_path",           "source_path",        "audio_file_path"};
constexpr std::array importPathKeys = {"source_file_path", "file_path"};

// State of one run over one description. It holds references to the file operations and the print
// function, so both must outlive it.
class Relocation {
public:
    Relocation(QString entryFolder, const EssenceFileOps& ops, const PrintFn& print,
               const QString& extractRoot)
        : folder_(std::move(entryFolder)), ops_(ops), print_(print),
          root_(QDir::cleanPath(extractRoot)) {}

    void relocateText(Json& value) {
        if (!value.is_string())
            return;
        const QString path = QString::fromStdString(value.get<std::string>());
        const QString moved = relocate(path);
        if (moved != path)
            value = moved.toStdString();
    }

    template <class Keys> void relocateKeys(Json& object, const Keys& keys) {
        for (const char* key : keys) {
            const auto it = object.find(key);
            if (it != object.end())
                relocateText(*it);
        }
    }

private:
    bool insideRoot(const QString& path) const {
        // Cleaning first resolves "..", so "/tmp/aaf_extract/../a.wav" counts as outside. The
        // added slash keeps out a sibling such as "/tmp/aaf_extract2/a.wav", and the root itself
        // is refused.
        const QString clean = QDir::cleanPath(path);
        return clean.startsWith(root_ + QLatin1Char('/')) && clean.size() > root_.size() + 1;
    }

    // A name in the entry folder that neither an earlier file of this relocation nor a file
    // already there has.
    QString freshTarget(const QString& path) {
        // Only the last suffix is split off: a second "take.1.wav" becomes "take.1_2.wav".
        const QFileInfo info(path);
        const QString stem = info.completeBaseName();
        const QString suffix =
            info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        QString name = info.fileName();
        for (int n = 2; taken_.contains(name) || ops_.exists(QDir(folder_).filePath(name)); ++n)
            name = stem + QLatin1Char('_') + QString::number(n) + suffix;
        // The name is reserved before the move is tried, so a failed move uses it up and the next
        // file of that name gets a higher number.
        taken_.insert(name);
        return QDir(folder_).filePath(name);
    }

    QString relocate(const QString& path) {
        if (path.isEmpty() || !insideRoot(path))
            return path;
        // This lookup must come before the existence test: once the first clip has moved a file,
        // the old path is gone, and a second clip naming it would otherwise keep a dead path.
        const auto done = moved_.constFind(path);
        if (done != moved_.constEnd())
            return *done;
        if (!ops_.exists(path))
            return path;
        const QString target = freshTarget(path);
        if (const std::optional<QString> error = ops_.move(path, target)) {
            if (print_)
                print_(QStringLiteral("[multi-aaf] relocate failed for ") + path +
                       QStringLiteral(" → ") + target + QStringLiteral(": ") + *error +
                       QStringLiteral(" — keeping original"));
            // The failure is not recorded in moved_, so another key with the same path tries the
            // move again.
            return path;
        }
        moved_.insert(path, target);
        return target;
    }

    QString folder_;
    const EssenceFileOps& ops_;
    const PrintFn& print_;
    QString root_;
    QHash<QString, QString> moved_;
    QSet<QString> taken_;
};

} // namespace

EssenceFileOps diskEssenceFileOps() {
    EssenceFileOps ops;
    ops.exists = [](const QString& path) { return QFileInfo::exists(path); };
    ops.move = [](const QString& from, const QString& to) -> std::optional<QString> {
        // Neither QFile::rename nor the copy below replaces a file already at the target, so a
        // target that is taken ends as an error text.
        if (QFile::rename(from, to))
            return std::nullopt;
        QFile source(from);
        if (!source.copy(to))
            return source.errorString();
        QFile::remove(from); // the copy is what counts; a leftover is harmless
        return std::nullopt;
    };
    return ops;
}

Json relocateExtractedEssences(const Json& description, const QString& entryFolder,
                               const EssenceFileOps& ops, const PrintFn& print,
                               const QString& extractRoot) {
    Json relocated = description;
    const auto tracks = relocated.find("tracks");
    if (tracks == relocated.end() || !tracks->is_array())
        return relocated;
    Relocation relocation(entryFolder, ops, print, extractRoot);
    for (Json& track : *tracks) {
        if (!track.is_object())
            continue;
        const auto clips = track.find("clips");
        if (clips == track.end() || !clips->is_array())
            continue;
        for (Json& clip : *clips) {
            if (!clip.is_object())
                continue;
            relocation.relocateKeys(clip, clipPathKeys);
            const auto media = clip.find("original_media_paths");
            if (media != clip.end() && media->is_array())
                for (Json& path : *media)
                    relocation.relocateText(path);
            const auto import = clip.find("pro_tools_import");
            if (import != clip.end() && import->is_object())
                relocation.relocateKeys(*import, importPathKeys);
        }
    }
    return relocated;
}

Json relocateExtractedEssencesOnDisk(const Json& description, const QString& entryFolder,
                                     const PrintFn& print, const QString& extractRoot) {
    if (!QDir().mkpath(entryFolder)) {
        if (print)
            print(QStringLiteral("[multi-aaf] could not create ") + entryFolder +
                  QStringLiteral(": cannot make the folder — skipping relocation"));
        return description;
    }
    // The temporary file operations live until this call returns, which is as long as the
    // Relocation inside refers to them.
    return relocateExtractedEssences(description, entryFolder, diskEssenceFileOps(), print,
                                     extractRoot);
}

} // namespace mirelo
