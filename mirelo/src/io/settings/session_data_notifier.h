#pragma once

#include "core/model/session_data.h"
#include "core/state/notifier.h"
#include "io/settings/settings_store.h"

#include <optional>

namespace mirelo {

// The session-import options of the whole application, kept in sessionData.json. The routings
// onto template tracks live in memory only and start empty on every run. Every change
// rewrites the file whole, routings included (the content is then the same as before).
class SessionDataNotifier : public Notifier<SessionData> {
public:
    static constexpr auto fileName = "sessionData.json";

    explicit SessionDataNotifier(const QString& supportPath, PrintFn print = printToStdout);

    bool isLoaded() const { return store_.isLoaded(); }
    const QString& path() const { return store_.path(); }

    // One setter per option the session data page edits. Values are taken as they come:
    // range checks are the caller's.
    Result<void> setHandleSize(std::int64_t handleSize);
    Result<void> setMainPlaylistOption(MainPlaylistOption option);
    Result<void> setAdjustSessionStartToMatchSource(bool adjust);
    Result<void> setTimecodeMapTarget(QString timecode);
    Result<void> setTimecodeMapping(TimecodeMappingOption mapping);
    Result<void> setVideoMediaOption(VideoMediaOption option);
    Result<void> setAudioMediaOption(AudioMediaOption option);
    Result<void> setOnlyIncludeClipsOnTimeline(bool only);
    Result<void> setImportVolumeAutomation(bool import);
    Result<void> setImportClipGain(bool import);
    Result<void> setImportRenderedAudioEffects(bool import);

    // Routes a track onto a template track; none keeps it a new track (""). An existing entry
    // is overwritten, none is ever removed.
    Result<void> setTrackRouting(const QString& trackName, std::optional<QString> templateTrack);
    Result<void> clearAllTrackRoutings();

private:
    Result<void> update(const SessionDataChanges& changes);
    void loadFromDisk();
    Result<void> saveToDisk();

    SettingsStore store_;
};

} // namespace mirelo
