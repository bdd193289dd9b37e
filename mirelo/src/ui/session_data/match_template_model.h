// What the match column does, apart from drawing it: the template track list (the cache, else a
// live read of the open session, cached; in organise mode from the settings), the rows and their
// destinations, the selection, and routing rows onto template tracks, which may move a track to
// the category of the chosen template track and sort the project again. It holds no widget, so a
// test drives it with the real notifiers and the Pro Tools stand-in.
#pragma once

#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/support/print.h"
#include "io/settings/session_data_notifier.h"
#include "io/settings/template_tracks_notifier.h"
#include "ui/session_data/match_template_rows.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirelo {

class PstlService;

// The open session's tracks as template tracks; fails when Pro Tools is not ready.
using TemplateTrackReader = std::function<QCoro::Task<std::vector<TemplateTrack>>()>;
// Every track of the session open in `pstl` (not only the audio ones).
TemplateTrackReader liveTemplateTracks(PstlService& pstl);

// What the column works with; each must outlive it.
struct MatchTemplatePartners {
    ProjectNotifier& project;
    SessionDataNotifier& sessionData;
    Notifier<ImportSettings>& importSettings;
    TemplateTracksNotifier& templateTracks;
    Notifier<std::optional<QString>>& templatePath;
    const Notifier<std::optional<MultiAafManifest>>& manifest;
    TemplateTrackReader readLive;
    PrintFn print = printToStdout;
};

class MatchTemplateModel : public std::enable_shared_from_this<MatchTemplateModel> {
public:
    MatchTemplateModel(MatchTemplatePartners partners, MatchMode mode);

    MatchMode mode() const { return mode_; }
    // Redraws; only called while the column is shown.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    void setShown(bool shown) { shown_ = shown; }
    // The column is gone: a read that ends later changes nothing, since the notifiers it would
    // write may be gone too.
    void detach() {
        shown_ = false;
        detached_ = true;
        changed_ = {};
    }

    // The column's first showing: in import mode every route cleared, then the list fetched.
    QCoro::Task<> firstShow();
    // The refresh button: routes cleared and the open session read again.
    QCoro::Task<> refresh();
    // The list is none while loading; the cache is used unless `forceRefresh`.
    QCoro::Task<> fetchTracks(bool clearRoutings, bool forceRefresh);

    // The fetched list of import mode (none while loading).
    const std::optional<std::vector<TemplateTrack>>& fetched() const { return fetched_; }
    // The list the menus offer: import mode the fetched one, organise mode the settings'.
    std::optional<std::vector<TemplateTrack>> templateTracks() const;
    bool loading() const { return mode_ == MatchMode::import && !fetched_; }
    // The template was made from a template file: the list does not come from the open session.
    bool isTemplateFileDerived() const;

    std::vector<EffectiveTrack> rows() const;
    std::optional<QString> destinationOf(const EffectiveTrack& row) const;

    RowSelection& selection() { return selection_; }
    const RowSelection& selection() const { return selection_; }
    void click(const QString& key, RowSelection::Modifiers modifiers);

    // A choice in a row's menu: for every selected row when the row is one of several
    // selected, else for the row alone. None: a new track.
    void chooseOnRow(const QString& key, const std::optional<QString>& choice);
    // A choice in the bulk menu, for every selected row.
    void chooseForSelection(const std::optional<QString>& choice);
    // Stores the route and moves the track to the category the choice implies.
    void assign(const QString& routingKey, const std::optional<QString>& choice);

private:
    void assignToKeys(const QStringList& keys, const std::optional<QString>& choice);
    void changed() const;

    MatchTemplatePartners partners_;
    MatchMode mode_;
    std::optional<std::vector<TemplateTrack>> fetched_;
    RowSelection selection_;
    std::function<void()> changed_;
    bool shown_ = true;
    bool detached_ = false;
};

} // namespace mirelo
