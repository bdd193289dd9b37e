#pragma once

#include "core/model/template_track.h"
#include "core/state/notifier.h"
#include "io/settings/settings_store.h"

#include <optional>
#include <vector>

namespace mirelo {

// The tracks of the session template as last read from Pro Tools, cached in
// templateTracks.json; none when nothing is cached. The file is read at creation, so a
// picker opened at once sees the cached list.
class TemplateTracksNotifier : public Notifier<std::optional<std::vector<TemplateTrack>>> {
public:
    static constexpr auto fileName = "templateTracks.json";

    explicit TemplateTracksNotifier(const QString& supportPath, PrintFn print = printToStdout);

    const QString& path() const { return store_.path(); }

    // Caches the tracks (a track without a colour keeps the empty text) and writes the file.
    Result<void> setTracks(std::vector<TemplateTrack> tracks);
    // Forgets the cached tracks and removes the file.
    Result<void> clearTracks();

private:
    void loadFromDisk();

    SettingsStore store_;
};

} // namespace mirelo
