// The match column's derivations, kept apart from its widgets: the rows it lists (left and right
// tracks of a stereo category folded into one), the template tracks on offer, where each row is
// routed, the selection of rows, the bulk menu's heading and the category a routing implies.
#pragma once

#include "core/model/categories.h"
#include "core/model/categories_settings.h"
#include "core/model/color.h"
#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/model/session_data.h"
#include "core/model/template_track.h"
#include "core/support/id.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace mirelo {

// One row of the column: a track, or the left and right tracks of a stereo pair.
struct EffectiveTrack {
    QString key;        // the id of the track, of the left one for a pair
    QString name;       // shown in the row's pill, styled; a pair's name without its side
    QString routingKey; // where the row's route is stored: the Pro Tools name, or the pair's name
    Color colour;
    std::optional<QString> templateTrack; // what the category settings give it
    std::optional<QString> group;         // the AAF it came from, in a multi-AAF project

    friend bool operator==(const EffectiveTrack&, const EffectiveTrack&) = default;
};

// The rows in project order, video tracks left out. In a stereo category of the settings a track
// whose name ends in "_L" or ".L" (any case) is folded with the track of the same stem and "_R" or
// ".R" (the same separator), whatever that one's category; the right track then has no row of its
// own. A row shows its name in the settings' naming style, as the timeline does; its routing key
// keeps the track's own name.
std::vector<EffectiveTrack> effectiveTracks(const Project* project, const ImportSettings& settings);

// The template tracks of organise mode: the cached list when it holds any, else one track per
// template track the category settings name, without a colour.
std::vector<TemplateTrack>
templateTracksFromSettings(const std::optional<std::vector<TemplateTrack>>& cached,
                           const CategorySettings& settings);

enum class MatchMode { import, organize };

// Where a row goes: its stored route (the empty text: a new track), else its template track. In
// import mode a loaded list must hold a track of that name; while it loads (none) the candidate
// stands.
std::optional<QString> resolveDestination(const std::optional<QString>& storedRoute,
                                          const std::optional<QString>& templateTrack,
                                          MatchMode mode,
                                          const std::optional<std::vector<TemplateTrack>>& list);
// The same for a row, with its route looked up in the routings.
std::optional<QString> resolveDestination(const EffectiveTrack& row, const TrackRoutings& routings,
                                          MatchMode mode,
                                          const std::optional<std::vector<TemplateTrack>>& list);

// A template track's colour dot: unreadable or missing colour text is grey.
Color templateTrackColour(const QString& colourText);

// "Assign 1 track to:", "Assign 3 tracks to:".
QString bulkAssignHeading(int selectedCount);

// The rows the user picked, in the order they were picked, and the row a Shift-click extends
// from. Keys of rows that have gone stay until clicked away.
class RowSelection {
public:
    struct Modifiers {
        bool shift = false;
        bool command = false;
    };

    // A click on the row `key`, with the rows' keys in display order: Shift adds the range from
    // the anchor (nothing without one, the anchor stays); Command toggles the row; a plain click
    // selects it alone. Both of the last make it the anchor.
    void click(const QString& key, const QStringList& rowKeys, Modifiers modifiers);

    const QStringList& keys() const { return keys_; }
    bool contains(const QString& key) const { return keys_.contains(key); }
    qsizetype size() const { return keys_.size(); }
    const std::optional<QString>& anchor() const { return anchor_; }

private:
    QStringList keys_;
    std::optional<QString> anchor_;
};

// What routing `routingKey` onto the template track `choice` does to the project: the track it
// stands for (by Pro Tools name or name) moves to the first category, in the settings' order of
// chosen template tracks, whose template track is the choice. None when the choice is empty,
// no category chose it, no track matches, the track has that category already, or its own
// category and clips already lead to that template track.
std::optional<std::pair<TrackId, Category>>
categoryChangeForRouting(const Project* project, const CategorySettings& settings,
                         const QString& routingKey, const std::optional<QString>& choice);

} // namespace mirelo
