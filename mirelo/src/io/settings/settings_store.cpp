/*
 * Runs a notifier's load step at most once and guards the file it came from. Reading may leave a
 * pending backup, which write and remove must settle before they touch the file. writeJson adds
 * keys remembered from the read before handing over to write.
 */
#include "io/settings/settings_store.h"

#include "io/settings/settings_file.h"

#include <QMetaObject>

#include <algorithm>

namespace mirelo {

SettingsStore::SettingsStore(QString path, PrintFn print)
    : path_(std::move(path)), print_(std::move(print)) {}

void SettingsStore::loadLater(std::function<void()> load) {
    load_ = std::move(load);
    // The guard object drops the queued read if the store is gone before it runs.
    QMetaObject::invokeMethod(
        guard_.get(), [this] { ensureLoaded(); }, Qt::QueuedConnection);
}

void SettingsStore::loadNow(std::function<void()> load) {
    load_ = std::move(load);
    ensureLoaded();
}

void SettingsStore::ensureLoaded() {
    if (loaded_)
        return;
    // Set before load_ runs, because that step may save or lead to another change, whose
    // ensureLoaded must return instead of starting a second read.
    loaded_ = true;
    if (load_)
        load_();
}

std::optional<SettingsStore::Bytes> SettingsStore::readBytes() {
    auto content = readSettingsFile(path_);
    if (!content) {
        setAside(std::nullopt, content.error());
        return Bytes{LoadOutcome::unusable, {}};
    }
    // A blank file holds nothing to keep: it reads as no file.
    if (!content.value() || content.value()->trimmed().isEmpty())
        return std::nullopt;
    return Bytes{LoadOutcome::clean, *content.value()};
}

void SettingsStore::setAside(const std::optional<QByteArray>& bytes, const QString& reason) {
    // Even an empty argument fills the outer optional, so "move the file itself" stays distinct
    // from "nothing pending".
    pendingBackup_ = bytes;
    print_(QStringLiteral("[Settings] %1 did not load cleanly: %2").arg(path_, reason));
}

Result<void> SettingsStore::keepPendingBackup() {
    if (!pendingBackup_)
        return {};
    auto kept = keepSettingsBackup(path_, *pendingBackup_);
    if (!kept) {
        print_(QStringLiteral("[Settings] not replacing %1: %2").arg(path_, kept.error()));
        // The backup stays pending, so the next write or removal tries it again.
        return kept;
    }
    // Cleared once kept, so later writes do not make the backup again.
    pendingBackup_.reset();
    print_(QStringLiteral("[Settings] kept %1 as %2").arg(path_, settingsBackupPath(path_)));
    return {};
}

Result<void> SettingsStore::write(const QByteArray& content) {
    if (auto kept = keepPendingBackup(); !kept)
        return kept;
    auto written = writeSettingsFile(path_, content);
    if (!written)
        print_(QStringLiteral("[Settings] %1").arg(written.error()));
    return written;
}

Result<void> SettingsStore::writeJson(Json json) {
    if (json.is_object() && read_.is_object()) {
        for (const auto& [key, value] : read_.items()) {
            // If the file held {"a":1,"x":2}, writing {"a":5} gives {"a":5,"x":2}; were "x"
            // occasional, it would stay out. A key present in the new map keeps its new value.
            if (!json.contains(key) && std::find(occasionalKeys_.begin(), occasionalKeys_.end(),
                                                 key) == occasionalKeys_.end())
                json[key] = value;
        }
    }
    return write(compactJson(json));
}

Result<void> SettingsStore::remove() {
    if (auto kept = keepPendingBackup(); !kept)
        return kept;
    // Forgets the old map so that a later writeJson does not bring back keys from the removed
    // file.
    read_ = Json();
    auto removed = removeSettingsFile(path_);
    if (!removed)
        print_(QStringLiteral("[Settings] %1").arg(removed.error()));
    return removed;
}

} // namespace mirelo
