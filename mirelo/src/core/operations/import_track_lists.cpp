/*
 * Builds the name lists and lookups that tie AAF tracks, project tracks and session tracks
 * together. The functions keep no state between calls apart from compiled patterns: each works on
 * the lists it is given. A project track is compared under two names, its own and its Pro Tools
 * name, and which of them counts differs from function to function. Left and right pairs are
 * recognised by a two-character suffix, and the name without it links the prepare plan, the
 * leftover check and the routing rules.
 */
#include "core/operations/import_track_lists.h"

#include "core/operations/stereo_side.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace mirelo {

namespace {

bool isVideo(const Track& track) {
    return track.mediaType() == MediaType::video;
}

// The caller must have checked that the name ends in a two-character side suffix; the last two
// characters are cut unseen. "Amb_L" gives "Amb", with its case kept.
QString baseOfSideName(const QString& name) {
    return name.left(name.size() - 2);
}

} // namespace

QStringList incomingTrackNames(const QStringList& originalTrackNames, const QList<Track>& tracks) {
    QStringList incoming;
    for (const QString& name : originalTrackNames) {
        // The search runs backwards, so of several project tracks with the same name the last one
        // supplies the Pro Tools name.
        const auto last = std::find_if(tracks.rbegin(), tracks.rend(),
                                       [&](const Track& t) { return t.name() == name; });
        incoming << (last != tracks.rend() ? last->proToolsName() : name);
    }
    return incoming;
}

PreparePlan preparePlan(const QList<Track>& tracks, bool anyMonoToStereo,
                        const std::set<Category>& stereoCategories) {
    PreparePlan plan;
    // Without stereo combining, skip and keep stay empty and each track that is not video is
    // wanted.
    if (anyMonoToStereo) {
        // Pairs are matched without regard to case, so "Amb_L" finds "amb_r". The skip and keep
        // sets hold names in their original case and are compared exactly.
        QSet<QString> lowerNames;
        for (const Track& t : tracks)
            if (!isVideo(t))
                lowerNames.insert(t.proToolsName().toLower());
        for (const Track& t : tracks) {
            if (isVideo(t))
                continue;
            const QString& name = t.proToolsName();
            const QString lower = name.toLower();
            QString right;
            // Both sides must use the same separator: "Amb_L" does not pair with "Amb.R".
            if (lower.endsWith(QLatin1String("_l")))
                right = QStringLiteral("_r");
            else if (lower.endsWith(QLatin1String(".l")))
                right = QStringLiteral(".r");
            else
                continue;
            const QString base = baseOfSideName(name);
            if (!lowerNames.contains(base.toLower() + right))
                continue;
            // The category of the first track under the left name decides.
            const auto left = std::ranges::find_if(tracks, [&](const Track& other) {
                return !isVideo(other) && other.proToolsName() == name;
            });
            // The search above cannot come back empty, because the current track itself meets its
            // condition. Only the base goes into skip: for "Amb_L" and "Amb_R" that is "Amb", and
            // both side tracks stay wanted.
            if (stereoCategories.contains(left->category()))
                plan.skip.insert(base);
        }
        // This needs a pass of its own after all bases are known, since a track named "Amb" may
        // stand before or after its pair. A base that itself ends in a side suffix stays skipped.
        for (const Track& t : tracks)
            if (!isVideo(t) && plan.skip.contains(t.proToolsName()) &&
                !shortSideSuffix(QStringView(t.proToolsName()))) {
                plan.skip.erase(t.proToolsName());
                plan.keep.insert(t.proToolsName());
            }
    }
    // Tracks that share a Pro Tools name are each listed; duplicates are not folded.
    for (const Track& t : tracks)
        if (!isVideo(t) && !plan.skip.contains(t.proToolsName()))
            plan.wanted << PreparePlan::Wanted{t.proToolsName(), t.channelCount()};
    return plan;
}

// With the collision rename 0 -> "Music_2" and the names "Music", "Dialog.1", the result is "0" ->
// "Music_2" and "1" -> "Dialog.1", with one collision and one dedup.
CopyRenames importCopyRenames(const QMap<int, QString>& collisionRenames,
                              const QStringList& originalTrackNames) {
    static const QRegularExpression dedupSuffix(QStringLiteral("\\.\\d+$"));
    CopyRenames copy;
    for (auto it = collisionRenames.cbegin(); it != collisionRenames.cend(); ++it)
        copy.renames.insert(QString::number(it.key()), it.value());
    // Counted before the loop below adds the de-duplicated names to the same map.
    copy.collisions = static_cast<int>(copy.renames.size());
    for (qsizetype index = 0; index < originalTrackNames.size(); ++index) {
        const QString key = QString::number(index);
        // A collision rename takes precedence, so an index that already has one is not overwritten
        // or counted twice.
        if (copy.renames.contains(key) || !dedupSuffix.match(originalTrackNames[index]).hasMatch())
            continue;
        copy.renames.insert(key, originalTrackNames[index]);
        ++copy.dedup;
    }
    return copy;
}

bool isProjectTrackName(const QString& name, const QList<Track>& tracks) {
    return std::ranges::any_of(
        tracks, [&](const Track& t) { return t.name() == name || t.proToolsName() == name; });
}

// The result can be shorter than the track's clip list, so its positions must not be used as clip
// positions.
std::vector<std::optional<QString>> clipSubcategories(const Project& project, const Track& track) {
    std::vector<std::optional<QString>> tags;
    for (const PlacedClip& placed : track.clips())
        if (const auto clip = project.getClip(placed.clipId))
            tags.push_back(clip->subcategory());
    return tags;
}

bool isRoutingExempt(const QString& live, const QStringList& templateTrackNames,
                     const QSet<QString>& preRunNames) {
    // "Folder" counts only at the end of the name but in either case, while ".dup" below counts
    // anywhere and only in lower case.
    static const QRegularExpression folder(QStringLiteral("Folder$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return templateTrackNames.contains(live) || folder.match(live).hasMatch() ||
           live.contains(QLatin1String(".dup")) || preRunNames.contains(live);
}

bool isMergedLeftover(const QString& live, const QMap<QString, QString>& mergedPairs) {
    return shortSideSuffix(QStringView(live)) && mergedPairs.contains(baseOfSideName(live));
}

std::optional<qsizetype> routedTrackIndex(const QString& live, const QList<Track>& tracks,
                                          const QSet<QString>& liveNames,
                                          const QMap<QString, QString>& mergedPairs,
                                          NamingStyle style) {
    // With "Amb" -> "Amb (Stereo)" in mergedPairs, the side track "Amb_L" matches the live name
    // "Amb (Stereo)". A base without an entry stands for itself, so "Amb_L" then matches "Amb".
    const auto matchesMergedBase = [&](const QString& name) {
        if (!shortSideSuffix(QStringView(name)))
            return false;
        const QString base = baseOfSideName(name);
        return mergedPairs.value(base, base) == live;
    };
    // A marked twin switches off the second rule only; the other three still apply.
    const bool markedTwin = liveNames.contains(live + QStringLiteral(" (Mono)")) ||
                            liveNames.contains(live + QStringLiteral(" (Stereo)"));
    // The order is the precedence: a rule is tried on all tracks before the next one starts, so an
    // exact name late in the list beats a styled name early in it.
    const std::function<bool(const Track&)> rules[] = {
        [&](const Track& t) { return t.name() == live; },
        [&](const Track& t) {
            if (markedTwin || t.proToolsName() != live)
                return false;
            // A track renamed in the application to the name of another session track stands
            // for that one, not for this.
            return t.name() == t.proToolsName() || !liveNames.contains(t.name());
        },
        [&](const Track& t) {
            return matchesMergedBase(t.name()) || matchesMergedBase(t.proToolsName());
        },
        [&](const Track& t) {
            return applyNamingStyle(style, t.proToolsName()) == live ||
                   applyNamingStyle(style, t.name()) == live;
        },
    };
    for (const auto& rule : rules) {
        const auto found = std::ranges::find_if(tracks, rule);
        if (found != tracks.end())
            return found - tracks.begin();
    }
    return std::nullopt;
}

} // namespace mirelo
