#pragma once

#include "core/support/json_fields.h"
#include "core/support/print.h"
#include "core/support/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelo {

// How a settings file was found when it was read.
enum class LoadOutcome {
    missing,  // no file, or one holding only white space
    clean,    // every value read as the file holds it
    repaired, // read, but some values took their fallbacks
    unusable, // unreadable, not JSON, or not the expected shape
};

template <class T> struct Loaded {
    LoadOutcome outcome = LoadOutcome::missing;
    std::optional<T> value; // present when clean or repaired
};

// One settings file of the support folder and the rules every settings notifier keeps:
// - the file is read once, on a later turn of the event loop so start-up never waits for
//   the disk, or at once when a change comes first, so the change applies to what the file
//   held instead of silently replacing it;
// - a file that did not load cleanly is kept as "<name>.bak" before anything is written over
//   it or removes it;
// - writes replace the file whole through a temporary. They run one at a time on the UI
//   thread, each taking the state of its moment, so the last state is what stays on disk;
// - keys of a map file that this version does not write (a newer version's) are written back
//   as they were read.
class SettingsStore {
public:
    SettingsStore(QString path, PrintFn print);

    const QString& path() const { return path_; }
    const PrintFn& print() const { return print_; }
    bool isLoaded() const { return loaded_; }

    // Sets the step that reads the file and queues it for a later turn.
    void loadLater(std::function<void()> load);
    // Sets the step that reads the file and runs it now.
    void loadNow(std::function<void()> load);
    // Runs the read now unless it already ran.
    void ensureLoaded();

    // Reads and decodes the file. `decode` gives none when the JSON is unusable as a whole
    // and notes what it had to give up.
    template <class T>
    Loaded<T> read(const std::function<std::optional<T>(const Json&, JsonNotes&)>& decode) {
        auto content = readBytes();
        if (!content)
            return {};
        if (content->outcome != LoadOutcome::clean)
            return {content->outcome, std::nullopt};
        const auto json = parseJson(content->bytes);
        if (!json) {
            setAside(content->bytes, QStringLiteral("not JSON"));
            return {LoadOutcome::unusable, std::nullopt};
        }
        JsonNotes notes;
        std::optional<T> value = decode(*json, notes);
        if (!value) {
            setAside(content->bytes,
                     notes.clean() ? QStringLiteral("unexpected content") : notes.summary());
            return {LoadOutcome::unusable, std::nullopt};
        }
        read_ = json->is_object() ? std::move(*json) : Json();
        if (!notes.clean()) {
            setAside(content->bytes, notes.summary());
            return {LoadOutcome::repaired, std::move(value)};
        }
        return {LoadOutcome::clean, std::move(value)};
    }

    // Names the keys of a map file that this version writes only at times (a name that is
    // cleared by leaving it out): such a key missing from a write stays out. Every other key
    // of the file that a write lacks is unknown to this version and is written back unchanged.
    void setOccasionalKeys(std::vector<std::string> keys) { occasionalKeys_ = std::move(keys); }

    // Writes the file whole; failures are printed and returned. Nothing is written when the
    // copy of a file that did not load cleanly cannot be made.
    Result<void> write(const QByteArray& content);
    // Writes a map file compactly, with the keys it lacks that the file held and this version
    // does not know.
    Result<void> writeJson(Json json);
    // Removes the file, keeping it aside first when it did not load cleanly.
    Result<void> remove();

private:
    struct Bytes {
        LoadOutcome outcome = LoadOutcome::clean;
        QByteArray bytes;
    };
    // None when the file is missing; an unusable outcome when it cannot be read.
    std::optional<Bytes> readBytes();
    // Marks the file to be kept as "<name>.bak" before it is next replaced.
    void setAside(const std::optional<QByteArray>& bytes, const QString& reason);
    Result<void> keepPendingBackup();

    QString path_;
    PrintFn print_;
    std::function<void()> load_;
    bool loaded_ = false;
    // The content to keep aside (none: move the unreadable file itself).
    std::optional<std::optional<QByteArray>> pendingBackup_;
    // The map the file held when it was read, for the keys this version does not write.
    Json read_;
    std::vector<std::string> occasionalKeys_;
    std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
};

} // namespace mirelo
