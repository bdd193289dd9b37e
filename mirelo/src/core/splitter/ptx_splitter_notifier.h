#pragma once

#include "core/splitter/ptx_splitter_state.h"
#include "core/state/notifier.h"

#include <QString>

#include <optional>

namespace mirelo {

// Holds the splitter model for the whole run of the application; the splitter screen edits it
// and the split run reads its outputs. Every operation replaces the state whole and none fails:
// an id that names no output changes nothing. Edits that change which outputs exist or what they
// receive switch the mode to custom, so that a later mode tab regenerates them deliberately.
class PtxSplitterNotifier : public Notifier<PtxSplitterState> {
public:
    PtxSplitterNotifier() : Notifier(PtxSplitterState{}) {}

    // A new model for one opening of the screen: one-session mode and its single output.
    void init(CategoryCounts clipCounts, bool openSessionAvailable, QString projectName,
              CategoryCounts trackCounts);
    void clear();
    // Regenerates the outputs of the mode, dropping every edit; the current mode changes nothing.
    void setMode(SplitMode mode);
    void addCustomSession();
    void deleteSession(const QString& id);
    void toggleExpand(const QString& id);
    // fromTemplate also turns the template-track import off; nothing else changes.
    void setTarget(const QString& id, SessionTarget target);
    // Targets the session file and takes its name, without ".ptx", as the filename.
    void setExistingSession(const QString& id, const QString& path);
    void toggleCategory(const QString& id, Category category);
    void setImportTemplateTracks(const QString& id, bool on);
    // Also gives the folder to every other new-session output that has none.
    void setSessionLocation(const QString& id, const QString& parentDir,
                            const std::optional<QString>& filename);
    // The caller trims the name and never passes an empty one.
    void setFilename(const QString& id, const QString& filename);

private:
    // The output of that id replaced by `change` of it; the others unchanged.
    template <class Change> void updateSession(const QString& id, Change change);
};

} // namespace mirelo
