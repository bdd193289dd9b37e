/*
 * Holds the template track list as the notifier's state and mirrors it to a JSON file through the
 * store. Changes set the state first and touch the file second, so a failed write or removal is
 * returned while the state keeps the change.
 */
#include "io/settings/template_tracks_notifier.h"

#include "io/app_support_path.h"

namespace mirelo {

TemplateTracksNotifier::TemplateTracksNotifier(const QString& supportPath, PrintFn print)
    : Notifier<std::optional<std::vector<TemplateTrack>>>(std::nullopt),
      store_(supportFilePath(supportPath, QLatin1String(fileName)), std::move(print)) {
    store_.loadNow([this] { loadFromDisk(); });
}

void TemplateTracksNotifier::loadFromDisk() {
    auto loaded = store_.read<std::vector<TemplateTrack>>(templateTracksFromJson);
    // Without a loaded value the state stays at the none given in the constructor.
    if (loaded.value)
        setState(std::move(loaded.value));
}

Result<void> TemplateTracksNotifier::setTracks(std::vector<TemplateTrack> tracks) {
    QStringList names;
    for (const auto& track : tracks)
        names.append(track.name);
    store_.print()(QStringLiteral("[TemplateTracks] CACHING %1 track(s): %2 → %3")
                       .arg(tracks.size())
                       .arg(names.join(QStringLiteral(", ")), store_.path()));
    // Serialised before the move below, which leaves the vector without dependable content.
    const QByteArray content = compactJson(templateTracksJson(tracks));
    setState(std::move(tracks));
    return store_.write(content);
}

Result<void> TemplateTracksNotifier::clearTracks() {
    setState(std::nullopt);
    return store_.remove();
}

} // namespace mirelo
