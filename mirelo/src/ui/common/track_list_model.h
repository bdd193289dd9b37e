#pragma once

#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"

#include <QAbstractItemModel>
#include <QHash>

#include <memory>
#include <vector>

namespace mirelo {

class NotifierBridge;

// The shown project's tracks as rows, each with its clips as children, in project order.
//
// Every edit publishes a whole new project, so the model keeps its own copy of the rows and
// brings it in line with each new project by track and clip id: removed rows, inserted
// rows, moved rows (a clip moved to another track included) and changed values each get
// their own signals. Only a different project (none before or after, or no track in
// common) resets the model; after an edit, selections and persistent indexes still point
// at the same tracks and clips.
class TrackListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QString: the track's or the clip's id
        NameRole,                  // QString: the track's name or the clip's name
        CategoryRole,              // Category: the track's, also for its clips
        ColorRole,                 // QColor, as the timeline paints it
        StartRole,                 // qint64 samples on the timeline (clips only)
        LengthRole,                // qint64 samples (clips only)
    };
    Q_ENUM(Role)

    // Both notifiers must outlive the model. The settings give the colours.
    TrackListModel(ProjectNotifier& project, Notifier<ImportSettings>& settings,
                   QObject* parent = nullptr);
    ~TrackListModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct ClipNode;
    struct TrackNode;
    struct Plan;

    // Rebuilds from nothing: a new project, or one the rows cannot be matched with.
    void reset(const Project* project);
    void buildRows(const Project& project);
    // Brings the rows in line with the next project of the same session.
    void applyEdit(const Project& next);
    void refresh();
    void refreshColors();

    void removeTracks(const Plan& plan);
    void placeTracks(const Project& next, Plan& plan);
    void removeClips(Plan& plan);
    void placeClips(TrackNode& track, const Track& next, const ClipMap& clips, Plan& plan);
    bool rowsMatch(const Project& next, const Plan& plan) const;
    // Emits dataChanged for every value that differs from the shown one.
    void updateValues(const Project& next, bool recolor);

    std::unique_ptr<TrackNode> makeTrack(const Track& track, const ClipMap& clips) const;
    std::unique_ptr<ClipNode> makeClip(const PlacedClip& placed, const ClipMap& clips,
                                       TrackNode* track) const;
    void moveTrack(int from, int destination);
    void moveClip(ClipNode& clip, TrackNode& to, int destination);
    void renumberTracks(int from);
    static void renumberClips(TrackNode& track, int from);
    QModelIndex trackIndex(const TrackNode& track) const;

    ProjectNotifier& project_;
    Notifier<ImportSettings>& settings_;
    NotifierBridge* projectBridge_;
    NotifierBridge* settingsBridge_;

    std::vector<std::unique_ptr<TrackNode>> tracks_;
    QHash<QString, TrackNode*> trackById_;
    // The clip map the rows' clips were read from; a new one means clips may be new objects.
    ClipMap shownClips_;
    // Whether the rows show a project (none, or an error text, shows no rows).
    bool showing_ = false;
    // False while the shown project holds repeated ids: the next one rebuilds.
    bool matchable_ = true;
    // The settings changed since the colours were worked out.
    bool recolor_ = false;
    bool updating_ = false;
    bool pending_ = false;
};

} // namespace mirelo
