/*
 * Publishes the session options as one state value and sends each change through update, which
 * loads the file if needed, replaces the state and writes it whole. Setters build a change set
 * naming a single field. Loading goes the other way, from the store's decoded value to the state,
 * and writes back unless the file was clean.
 */
#include "io/settings/session_data_notifier.h"

#include "io/app_support_path.h"

namespace mirelo {

SessionDataNotifier::SessionDataNotifier(const QString& supportPath, PrintFn print)
    : Notifier<SessionData>(SessionData{}),
      store_(supportFilePath(supportPath, QLatin1String(fileName)), std::move(print)) {
    store_.loadLater([this] { loadFromDisk(); });
}

void SessionDataNotifier::loadFromDisk() {
    auto loaded = store_.read<SessionData>([](const Json& json, JsonNotes& notes) {
        // JSON that is not a map, such as [], gives none: the store reports it as unusable, the
        // state keeps its defaults, and the save below writes those.
        return json.is_object() ? std::optional(sessionDataFromFileJson(json, notes))
                                : std::nullopt;
    });
    if (loaded.value)
        setState(std::move(*loaded.value));
    // A missing file gets the options in force; one that did not read cleanly is kept aside
    // by the store and replaced by what is in force now.
    if (loaded.outcome != LoadOutcome::clean)
        (void)saveToDisk();
}

// Serialises value(), so the new state must be set before this is called.
Result<void> SessionDataNotifier::saveToDisk() {
    return store_.writeJson(sessionDataFileJson(value()));
}

Result<void> SessionDataNotifier::update(const SessionDataChanges& changes) {
    // A change made before the file was read applies to what the file holds, so the read
    // never undoes it.
    store_.ensureLoaded();
    // This must follow ensureLoaded, because copyWith starts from the current value. On a missing
    // file an early change therefore writes twice: first the defaults from loadFromDisk, then the
    // changed options.
    setState(value().copyWith(changes));
    return saveToDisk();
}

Result<void> SessionDataNotifier::setHandleSize(std::int64_t handleSize) {
    // Only the named field is given; the others stay at their initial values in the change set.
    // The setters below work the same way.
    return update({.handleSize = handleSize});
}

Result<void> SessionDataNotifier::setMainPlaylistOption(MainPlaylistOption option) {
    return update({.mainPlaylistOption = option});
}

Result<void> SessionDataNotifier::setAdjustSessionStartToMatchSource(bool adjust) {
    return update({.adjustSessionStartToMatchSource = adjust});
}

Result<void> SessionDataNotifier::setTimecodeMapTarget(QString timecode) {
    return update({.timecodeMapTarget = std::move(timecode)});
}

Result<void> SessionDataNotifier::setTimecodeMapping(TimecodeMappingOption mapping) {
    return update({.timecodeMapping = mapping});
}

Result<void> SessionDataNotifier::setVideoMediaOption(VideoMediaOption option) {
    return update({.videoMediaOption = option});
}

Result<void> SessionDataNotifier::setAudioMediaOption(AudioMediaOption option) {
    return update({.audioMediaOption = option});
}

Result<void> SessionDataNotifier::setOnlyIncludeClipsOnTimeline(bool only) {
    return update({.onlyIncludeClipsOnTimeline = only});
}

Result<void> SessionDataNotifier::setImportVolumeAutomation(bool import) {
    return update({.importVolumeAutomation = import});
}

Result<void> SessionDataNotifier::setImportClipGain(bool import) {
    return update({.importClipGain = import});
}

Result<void> SessionDataNotifier::setImportRenderedAudioEffects(bool import) {
    return update({.importRenderedAudioEffects = import});
}

Result<void> SessionDataNotifier::setTrackRouting(const QString& trackName,
                                                  std::optional<QString> templateTrack) {
    // The change set carries the whole routing table, so one entry is changed in a copy and the
    // copy replaces the table.
    TrackRoutings routings = value().trackRoutings;
    // No template track is stored as an entry with an empty string, which keeps the track listed.
    routings.set(trackName, templateTrack.value_or(QString()));
    return update({.trackRoutings = std::move(routings)});
}

Result<void> SessionDataNotifier::clearAllTrackRoutings() {
    // An empty table is passed explicitly, since leaving the field out would not express a change.
    return update({.trackRoutings = TrackRoutings()});
}

} // namespace mirelo
