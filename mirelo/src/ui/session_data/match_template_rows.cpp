/*
 * Turns the project and the settings into the rows of the match column, and turns clicks and
 * choices back into a selection or a category change. `effectiveTracks` fixes each row's routing
 * key and the template track its category and clips lead to; `resolveDestination` later weighs the
 * stored route under that key against that template track. `categoryChangeForRouting` goes the
 * other way, from a chosen template track to a category. Apart from `RowSelection`, which carries
 * its keys and anchor from click to click, these functions keep no state and leave their arguments
 * unchanged.
 */
#include "ui/session_data/match_template_rows.h"

#include "ui/settings/category_colors.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace mirelo {
namespace {

// Gives one entry per placed clip, in the track's order. A clip the project cannot find counts as
// one without a subcategory, so the result is as long as the track's clip list.
std::vector<std::optional<QString>> clipTags(const Project& project, const Track& track) {
    std::vector<std::optional<QString>> tags;
    tags.reserve(size_t(track.clips().size()));
    for (const PlacedClip& placed : track.clips()) {
        const std::shared_ptr<Clip> clip = project.getClip(placed.clipId);
        tags.push_back(clip ? clip->subcategory() : std::nullopt);
    }
    return tags;
}

// The side suffixes: a name ending in one of `ours` has its partner under the same stem with
// the `theirs` of the same position.
struct Side {
    const char* ours;
    const char* theirs;
};
// The two tables mirror each other: `leftSides` finds the right partner of a left track,
// `rightSides` the left partner of a right one. Each suffix is two characters long, which the
// pair's name below relies on.
constexpr Side leftSides[] = {{"_l", "_r"}, {".l", ".r"}};
constexpr Side rightSides[] = {{"_r", "_l"}, {".r", ".l"}};

// The partner's lower-cased name when `lower` ends in one of the sides, else none.
template <size_t N>
std::optional<QString> partnerName(const QString& lower, const Side (&sides)[N]) {
    for (const Side& side : sides) {
        const QString suffix = QString::fromLatin1(side.ours);
        if (lower.endsWith(suffix))
            return lower.chopped(suffix.size()) + QString::fromLatin1(side.theirs);
    }
    return std::nullopt;
}

} // namespace

std::vector<EffectiveTrack> effectiveTracks(const Project* project,
                                            const ImportSettings& settings) {
    std::vector<EffectiveTrack> rows;
    if (!project)
        return rows;
    const CategorySettings& categories = settings.categorySettings;
    const std::set<Category> stereoCategories = settings.stereoCategories();
    // Names are compared in lower case. When two tracks differ only in case, the later one
    // replaces the earlier in this table. Video tracks are left out, so they cannot become
    // partners.
    QHash<QString, const Track*> byLowerName;
    for (const Track& track : project->tracks())
        if (track.mediaType() != MediaType::video)
            byLowerName.insert(track.name().toLower(), &track);

    for (const Track& track : project->tracks()) {
        if (track.mediaType() == MediaType::video)
            continue;
        const QString lower = track.name().toLower();
        const bool stereo = stereoCategories.contains(track.category());
        if (stereo) {
            // For a track named "Kick_R" this looks up "kick_l". If no such track exists, the
            // right track keeps a row of its own.
            if (const auto left = partnerName(lower, rightSides);
                left && byLowerName.contains(*left))
                continue; // the left track's row stands for both
        }
        std::vector<std::optional<QString>> tags = clipTags(*project, track);
        // The routing key starts as the Pro Tools name, and only a pair replaces it below. Colour
        // and template track are filled in last, once the tags are complete.
        EffectiveTrack row{track.id().text(),    track.name(), track.proToolsName(), {}, {},
                           track.sourceAafName()};
        if (stereo) {
            if (const auto right = partnerName(lower, leftSides)) {
                if (const Track* partner = byLowerName.value(*right)) {
                    // "Kick_L" with a partner "Kick_R" becomes "Kick": two characters are the
                    // separator and the side letter. The routing key is taken here, before the
                    // naming style changes the shown name, so a change of style does not lose a
                    // stored route.
                    row.name = track.name().chopped(2);
                    row.routingKey = row.name;
                    // The partner's tags join the left track's, so the colour and the template
                    // track reflect the clips of both sides.
                    const auto theirs = clipTags(*project, *partner);
                    tags.insert(tags.end(), theirs.begin(), theirs.end());
                }
            }
        }
        row.name = applyNamingStyle(settings.namingStyle, row.name);
        row.colour = categories.colorOfTrackClips(track.category(), tags);
        row.templateTrack = categories.templateTrackOfTrackClips(track.category(), tags);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TemplateTrack>
templateTracksFromSettings(const std::optional<std::vector<TemplateTrack>>& cached,
                           const CategorySettings& settings) {
    if (cached && !cached->empty())
        return *cached;
    std::vector<TemplateTrack> tracks;
    for (const QString& name : settings.allTemplateTrackNames())
        tracks.push_back({name, QString()});
    return tracks;
}

std::optional<QString> resolveDestination(const std::optional<QString>& storedRoute,
                                          const std::optional<QString>& templateTrack,
                                          MatchMode mode,
                                          const std::optional<std::vector<TemplateTrack>>& list) {
    // A stored empty text wins over the template track and then yields none. That is how a row can
    // be kept on a new track although its category names a template track.
    const std::optional<QString> candidate = storedRoute ? storedRoute : templateTrack;
    if (!candidate || candidate->isEmpty())
        return std::nullopt;
    if (mode == MatchMode::organize || !list)
        return candidate;
    // The names must match exactly, case included. With a loaded list of "Kick" and "Snare", a
    // route to "kick" gives none. An empty loaded list turns down every candidate.
    const bool listed = std::any_of(list->begin(), list->end(),
                                    [&](const TemplateTrack& t) { return t.name == *candidate; });
    return listed ? candidate : std::nullopt;
}

std::optional<QString> resolveDestination(const EffectiveTrack& row, const TrackRoutings& routings,
                                          MatchMode mode,
                                          const std::optional<std::vector<TemplateTrack>>& list) {
    const QString* stored = routings.find(row.routingKey);
    return resolveDestination(stored ? std::optional(*stored) : std::nullopt, row.templateTrack,
                              mode, list);
}

Color templateTrackColour(const QString& colourText) {
    return ptColorFromHex(colourText);
}

QString bulkAssignHeading(int selectedCount) {
    return QStringLiteral("Assign %1 track%2 to:")
        .arg(selectedCount)
        .arg(selectedCount >= 2 ? QStringLiteral("s") : QString());
}

void RowSelection::click(const QString& key, const QStringList& rowKeys, Modifiers modifiers) {
    // With rows A, B, C, D and the anchor on B, a Shift-click on D adds B, C and D where they are
    // missing, and a later one on A adds A and drops nothing. If the anchor's row has gone,
    // nothing changes. Before any anchor exists, the click is handled as if Shift were not held.
    if (modifiers.shift && anchor_) {
        const qsizetype from = rowKeys.indexOf(*anchor_);
        const qsizetype to = rowKeys.indexOf(key);
        if (from >= 0 && to >= 0) {
            for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
                if (!keys_.contains(rowKeys[i]))
                    keys_.append(rowKeys[i]);
        }
        return;
    }
    if (modifiers.command) {
        // `removeOne` returns false when the key was not selected, and only then is it added. The
        // row becomes the anchor even when the click removed it.
        if (!keys_.removeOne(key))
            keys_.append(key);
    } else {
        keys_ = QStringList{key};
    }
    anchor_ = key;
}

std::optional<std::pair<TrackId, Category>>
categoryChangeForRouting(const Project* project, const CategorySettings& settings,
                         const QString& routingKey, const std::optional<QString>& choice) {
    if (!choice || choice->isEmpty())
        return std::nullopt;
    std::optional<Category> category;
    for (const auto& [candidate, track] : settings.selectedProToolsTracks)
        if (track == *choice) {
            category = candidate;
            break;
        }
    if (!category || !project)
        return std::nullopt;
    const auto& tracks = project->tracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& track) {
        return track.proToolsName() == routingKey || track.name() == routingKey;
    });
    if (found == tracks.end() || found->category() == *category)
        return std::nullopt;
    // Clip subcategories can lead to the chosen template track without a category change, and
    // moving the track would then alter its category for nothing.
    if (settings.templateTrackOfTrackClips(found->category(), clipTags(*project, *found)) == choice)
        return std::nullopt;
    return std::pair(found->id(), *category);
}

} // namespace mirelo
