/*
 * Moves clips whose category differs from their track's to tracks of their own category, and names
 * tracks. Strays are first taken off the audio tracks and then handed one by one to a ClipPlacer,
 * as part of a pair, by scene or singly, with createNewTrack supplying new tracks. Left and right
 * halves are found by name first and by stored pair id second. That result identifies tracks by
 * index, so it fits only a list whose order has not changed. Renaming by category is a separate
 * step that pairs the tracks again.
 */
#include "core/classification/timeline_reorganisation.h"

#include "core/classification/clip_placement.h"
#include "core/operations/stereo_side.h"
#include "core/support/regex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>

namespace mirelo {

namespace {

const QString speechName = QStringLiteral("speech");
const QString unknownName = QStringLiteral("unknown");
const QString othersName = QStringLiteral("others");

// Neighbours this close (either way) butt against each other.
constexpr std::uint64_t buttingSamples = 1;

// The length of the side suffix that stereoSideOfName matched: the family is the pair's left
// suffix, and a right suffix differs from it only in its side word.
qsizetype sideSuffixLength(const NameSide& side) {
    // Only the spelled-out word changes the length: left has 4 letters and right has 5, so a
    // family of 5 characters with its separator stands for a right suffix of 6. One-letter sides
    // are equally long.
    if (side.isLeft())
        return side.family.size();
    return side.family.endsWith(QLatin1String("left")) ? side.family.size() + 1
                                                       : side.family.size();
}

// The sides found for one name key, by track index.
struct NamedSides {
    std::optional<std::size_t> l;
    std::optional<std::size_t> r;
};

// Keeps pairs in the order their keys first appear and finds them by hash. The reference from at()
// points into a vector, so it is good only until the next at(), which may add an entry and move
// the others.
class PairTable {
public:
    NamedSides& at(const QString& key) {
        const auto found = index_.constFind(key);
        if (found != index_.constEnd())
            return pairs_[*found].second;
        index_.insert(key, pairs_.size());
        pairs_.emplace_back(key, NamedSides{});
        return pairs_.back().second;
    }
    std::vector<std::pair<QString, NamedSides>>& pairs() { return pairs_; }

private:
    std::vector<std::pair<QString, NamedSides>> pairs_;
    QHash<QString, std::size_t> index_;
};

// A tally that keeps its keys in the order they were first counted.
class OrderedTally {
public:
    void add(const QString& key) {
        const auto found = index_.constFind(key);
        if (found != index_.constEnd()) {
            ++counts_[*found].second;
            return;
        }
        index_.insert(key, counts_.size());
        counts_.emplace_back(key, 1);
    }
    // The key counted most often, the earliest counted on a tie.
    std::optional<QString> mostFrequent() const {
        // Strictly greater, so an earlier key keeps its lead: for a, b, b, a both count 2 and a is
        // returned. With nothing counted the result is empty.
        const std::pair<QString, int>* best = nullptr;
        for (const auto& entry : counts_) {
            if (!best || entry.second > best->second)
                best = &entry;
        }
        return best ? std::optional<QString>(best->first) : std::nullopt;
    }

private:
    std::vector<std::pair<QString, int>> counts_;
    QHash<QString, std::size_t> index_;
};

QString trackCategoryName(const DescribedTrack& track, const QString& name) {
    // Without a category no clip could be told a stray, so its absence ends the run with an error.
    // takeStrays asks before it looks at the clips, so even an audio track without a clip list
    // needs one.
    const auto category = optionalText(track, track.classification);
    if (!category)
        throw ClassificationTypeError(
            QStringLiteral("\"%1\": the track's classification is missing")
                .arg(name)
                .toStdString());
    return *category;
}

// The index is needed after the clip has left its track, to find the stereo side it came from.
struct MovedClip {
    DescribedClip clip;
    std::size_t sourceTrack; // its place in the track list
};

// Positions of clips an editor would not want torn apart: fades with their neighbours, and
// neighbours that butt against each other.
std::vector<char> protectedPositions(const std::vector<DescribedClip>& clips) {
    // Neighbours are neighbours in the list, which is not sorted here, so the clips are expected
    // in ascending start order. Both clips of a butting pair are marked whatever their categories:
    // a clip at 0 with 100 samples and the next at 101 are one sample apart and count as butting,
    // at 102 they do not.
    const std::size_t count = clips.size();
    std::vector<char> isProtected(count, 0);
    std::vector<std::int64_t> starts(count);
    std::vector<std::int64_t> ends(count);
    for (std::size_t i = 0; i < count; ++i) {
        starts[i] = clipStart(clips[i]);
        ends[i] = saturatingAdd(starts[i], clipDuration(clips[i]));
        if (isFadeClipName(clipName(clips[i]).toLower())) {
            isProtected[i] = 1;
            if (i > 0)
                isProtected[i - 1] = 1;
            if (i + 1 < count)
                isProtected[i + 1] = 1;
        }
    }
    // Needs a pass of its own, since the first loop has not yet filled starts[i + 1] when it
    // handles place i.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (sampleDistance(starts[i + 1], ends[i]) <= buttingSamples) {
            isProtected[i] = 1;
            isProtected[i + 1] = 1;
        }
    }
    return isProtected;
}

// Takes the strays of one track off it, in list order, and lets the clips that stay adopt the
// track's category.
void takeStrays(DescribedTrack& track, std::size_t trackIndex, double sampleRate,
                std::vector<MovedClip>& moved, const PrintFn& print) {
    const QString name = trackName(track);
    const QString category = trackCategoryName(track, name);
    std::vector<DescribedClip>* clips = mutableTrackClips(track);
    if (!clips)
        return;

    const std::vector<char> isProtected = protectedPositions(*clips);
    std::vector<char> isStray(clips->size(), 0);
    // Strays by category, in order of first appearance.
    std::vector<std::pair<QString, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < clips->size(); ++i) {
        const DescribedClip& clip = (*clips)[i];
        if (isPinned(clip) || isProtected[i])
            continue;
        const QString clipCategory = clipCategoryName(clip, unknownName);
        // A clip of others or unknown is not a stray on any track. On a track that is itself
        // unknown, a clip of a definite category still is.
        if (clipCategory == othersName || clipCategory == category || clipCategory == unknownName)
            continue;
        isStray[i] = 1;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == clipCategory; });
        if (group == groups.end())
            groups.emplace_back(clipCategory, std::vector<std::size_t>{i});
        else
            group->second.push_back(i);
    }

    // A lone short clip of a foreign category is not worth a track of its own.
    for (const auto& [clipCategory, members] : groups) {
        // Two or more strays of one category move however short they are; a single one moves from
        // the limit upwards.
        if (members.size() != 1)
            continue;
        const DescribedClip& clip = (*clips)[members.front()];
        const double seconds = static_cast<double>(clipDuration(clip)) / sampleRate;
        if (seconds < loneStrayMaxSeconds) {
            isStray[members.front()] = 0;
            print(QStringLiteral("[Classify] sprawl guard: %1 stays on %2 (lone %3 stray, %4s)")
                      .arg(quoted(clipName(clip)), quoted(name), clipCategory,
                           QString::number(seconds, 'f', 1)));
        }
    }

    std::vector<DescribedClip>& list = *clips;
    std::vector<DescribedClip> kept;
    kept.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (isStray[i])
            moved.push_back(MovedClip{std::move(list[i]), trackIndex});
        else
            kept.push_back(std::move(list[i]));
    }
    list = std::move(kept);

    // Handing down unknown or others would wipe out the definite category of clips that stayed
    // because they were protected or alone.
    if (category == unknownName || category == othersName)
        return;
    int adopted = 0;
    for (DescribedClip& clip : list) {
        if (isPinned(clip))
            continue;
        const QString clipCategory = clipCategoryName(clip, unknownName);
        if (clipCategory == category || clipCategory == unknownName || clipCategory == othersName)
            continue;
        // The sub tag was given under the old category, so it goes together with it; left in place
        // it could contradict the new one.
        clip.keys.set(clip.classification, toJsonText(category));
        clip.keys.erase(clip.subId);
        clip.keys.set(clip.decidedBy, "kept:track-context");
        ++adopted;
    }
    if (adopted > 0) {
        print(trackLine("[Classify]", name,
                        QStringLiteral("%1 kept stray(s) adopted the track's %2 classification")
                            .arg(adopted)
                            .arg(category)));
    }
}

// Names speech tracks after the scene most of their clips belong to: Int Kitchen, then Int
// Kitchen 2 for the next track of the same scene.
void nameSpeechTracksByScene(std::vector<DescribedTrack>& tracks) {
    // Counts tracks by lower-case scene, so spellings that differ in case share one count. A new
    // key starts at 0, so the first track gets 1 and no number, and the second gets the ending 2.
    // This runs after the placing, so moved clips and new tracks take part.
    QHash<QString, int> sceneTracks;
    for (DescribedTrack& track : tracks) {
        if (!track.isAudio())
            continue;
        const QString name = trackName(track);
        if (trackCategoryName(track, name) != speechName)
            continue;
        OrderedTally scenes;
        for (const DescribedClip& clip : trackClips(track)) {
            if (const auto scene = extractSceneName(clip))
                scenes.add(scene->toLower());
        }
        const auto scene = scenes.mostFrequent();
        if (!scene)
            continue;
        const int count = ++sceneTracks[*scene];
        QString displayName = titleCase(*scene);
        if (count > 1)
            displayName += QLatin1Char(' ') + QString::number(count);
        track.keys.set(track.displayName, toJsonText(displayName));
    }
}

// With the stereo pairs given, else with those of the tracks as they are before any clip
// moves.
void reorganize(SessionDescription& session, const OrganizerStereoPairs* given,
                const PrintFn& print) {
    std::vector<DescribedTrack>& tracks = sessionTracks(session);
    const double sampleRate = sessionSampleRate(session);
    std::optional<OrganizerStereoPairs> own;
    // emplace() returns a reference to the value inside `own`, which lives to the end of the
    // function, so `stereo` stays valid in both cases.
    const OrganizerStereoPairs& stereo = given ? *given : own.emplace(organizerStereoPairs(tracks));

    std::vector<MovedClip> moved;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].isAudio())
            takeStrays(tracks[t], t, sampleRate, moved, print);
    }

    ClipPlacer placer(tracks, [](const DescribedClip&, const QString& category, std::int64_t number,
                                 std::int64_t ordinal, std::int64_t channels) {
        // Ordinal and channels change places between the placer's call and createNewTrack. Both
        // are 64-bit integers, so a swap would compile and end up in the wrong keys.
        return createNewTrack(category, number, channels, ordinal);
    });
    for (MovedClip& entry : moved) {
        // Destinations are tried in order: a clip from a pair goes to a pair even if it is speech,
        // then speech with a scene goes by scene, and the rest goes by category alone. Category
        // and scene are read into locals because the clip is moved from in the call.
        const QString category = clipCategoryName(entry.clip, unknownName);
        if (const StereoPairSide* side = stereo.sideOf(entry.sourceTrack)) {
            placer.placeOnPair(std::move(entry.clip), category, side->base, side->isLeft);
            continue;
        }
        if (category == speechName) {
            if (const auto scene = extractSceneName(entry.clip)) {
                placer.placeInScene(std::move(entry.clip), category, scene->toLower());
                continue;
            }
        }
        placer.placeSingle(std::move(entry.clip), category);
    }

    nameSpeechTracksByScene(tracks);
}

} // namespace

// The pointer leads into the `sides` hash, so it must not be kept across a change to it. Null
// means that the track has no partner.
const StereoPairSide* OrganizerStereoPairs::sideOf(std::size_t track) const {
    const auto found = sides.constFind(track);
    return found == sides.constEnd() ? nullptr : &*found;
}

OrganizerStereoPairs organizerStereoPairs(const std::vector<DescribedTrack>& tracks) {
    PairTable table;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const DescribedTrack& track = tracks[t];
        if (!track.isAudio())
            continue;
        const QString name = trackName(track);
        const auto side = stereoSideOfName(name);
        if (!side)
            continue;
        // The name is lowered before the suffix is cut off, so Amb L and amb R give the same key.
        // If two tracks claim the same side of a key, the later one takes it.
        const QString lowered = trimmedRight(name.toLower());
        const QString key = QLatin1String("name:") + lowered.chopped(sideSuffixLength(*side));
        NamedSides& pair = table.at(key);
        (side->isLeft() ? pair.l : pair.r) = t;
    }

    OrganizerStereoPairs result;
    // Carries the tracks paired by name into the search by id, so names take precedence and a
    // track ends up in one pair at most.
    std::set<std::size_t> paired;
    for (const auto& [key, sides] : table.pairs()) {
        if (!sides.l || !sides.r)
            continue;
        paired.insert(*sides.l);
        paired.insert(*sides.r);
        result.pairs.emplace_back(key, StereoPairTracks{*sides.l, *sides.r});
    }

    // Tracks the stereo detection paired by their clips, whatever their names.
    std::vector<std::pair<QString, std::vector<std::size_t>>> groups;
    QHash<QString, std::size_t> groupIndex;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const DescribedTrack& track = tracks[t];
        if (!track.isAudio())
            continue;
        const auto id = optionalText(track, track.stereoPairId);
        if (!id)
            continue;
        const auto found = groupIndex.constFind(*id);
        if (found != groupIndex.constEnd()) {
            groups[*found].second.push_back(t);
        } else {
            groupIndex.insert(*id, groups.size());
            groups.emplace_back(*id, std::vector<std::size_t>{t});
        }
    }
    for (const auto& [id, members] : groups) {
        if (members.size() != 2)
            continue;
        const auto isLeftHinted = [&](std::size_t t) { return tracks[t].channel.get() == "left"; };
        // The first member is the left one unless only the second is marked left. With no mark, or
        // with both marked, list order decides.
        const std::size_t left =
            isLeftHinted(members[0]) || !isLeftHinted(members[1]) ? members[0] : members[1];
        const std::size_t right = left == members[0] ? members[1] : members[0];
        if (trackName(tracks[left]).isEmpty() || trackName(tracks[right]).isEmpty() ||
            paired.contains(left) || paired.contains(right))
            continue;
        paired.insert(left);
        paired.insert(right);
        // The prefixes keep a track name from equalling a pair id, since callers use this key
        // alone to look pairs up.
        result.pairs.emplace_back(QLatin1String("id:") + id, StereoPairTracks{left, right});
    }

    for (const auto& [key, pair] : result.pairs) {
        result.sides.insert(pair.l, StereoPairSide{key, true});
        result.sides.insert(pair.r, StereoPairSide{key, false});
    }
    return result;
}

bool checkCollision(const DescribedClip& clip, const std::vector<DescribedClip>& clips) {
    const std::int64_t start = requiredInteger(clip, clip.start);
    const std::int64_t end = saturatingAdd(start, requiredInteger(clip, clip.duration));
    for (const DescribedClip& other : clips) {
        const std::int64_t otherStart = requiredInteger(other, other.start);
        const std::int64_t otherEnd =
            saturatingAdd(otherStart, requiredInteger(other, other.duration));
        // Ends are exclusive: a clip ending at 100 and one starting at 100 do not collide, while
        // 0-100 and 99-150 do. The saturated ends keep a clip near the top of the range from
        // wrapping to a negative end and passing this test.
        if (start < otherEnd && otherStart < end)
            return true;
    }
    return false;
}

DescribedTrack createNewTrack(const QString& category, std::int64_t trackNumber,
                              std::int64_t channelCount, std::int64_t ordinal) {
    // Category speech with ordinal 2 gives SPEECH 2, a form isCategoryTrackName recognises, so the
    // sub-category stage can rename the track after its bucket. `autoCreated` makes
    // renameOriginalTrackWithCategories leave it alone.
    DescribedTrack track;
    track.keys.set(track.trackNumber, trackNumber);
    track.keys.set(track.trackName,
                   toJsonText(category.toUpper() + QLatin1Char(' ') + QString::number(ordinal)));
    track.keys.set(track.trackType, "audio");
    track.keys.set(track.classification, toJsonText(category));
    track.keys.set(track.channelCount, channelCount);
    track.keys.set(track.clips, std::vector<DescribedClip>());
    track.keys.set(track.autoCreated, true);
    return track;
}

std::optional<QString> extractSceneName(const DescribedClip& clip) {
    if (!clip.metadata)
        return std::nullopt;
    const OrderedJson* metadata = &clip.metadata->value;
    const auto scene = metadata->find("SCENE");
    if (scene != metadata->end() && scene->is_string()) {
        const QString text = fromJsonText(scene->get_ref<const std::string&>()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    const auto description = metadata->find("bext_description");
    if (description == metadata->end() || !description->is_string())
        return std::nullopt;
    // Used when SCENE is absent, no text or blank. The lazy group stops at the first CR LF or at
    // the end of the text: zSCENE=12A followed by CR LF and further fields gives 12A.
    static const Regex scenePattern("zSCENE=(.*?)(?:\\r\\n|$)");
    const auto match = scenePattern.find(description->get_ref<const std::string&>());
    if (!match)
        return std::nullopt;
    const QString text = fromJsonText(match->group(1)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString titleCase(const QString& text) {
    // Splits at runs of white space and joins with single blanks. A run at the start or end leaves
    // an empty piece and so one blank there: two blanks, int, three blanks and KITCHEN become one
    // blank, Int, one blank and Kitchen.
    QStringList pieces;
    QString piece;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            pieces.append(piece);
            piece.clear();
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            continue;
        }
        piece.append(text.at(i));
        ++i;
    }
    pieces.append(piece);
    for (QString& p : pieces) {
        if (p.isEmpty())
            continue;
        // A character outside the basic plane takes two code units, and cutting between them would
        // hand toUpper() half a character.
        const qsizetype first = p.at(0).isHighSurrogate() && p.size() > 1 ? 2 : 1;
        p = p.left(first).toUpper() + p.mid(first).toLower();
    }
    return pieces.join(QLatin1Char(' '));
}

bool isCategoryTrackName(const QString& name) {
    // Anchored at both ends: SFX, SFX 2 and SFX 2_L match, SFX2 and SFX 2 L do not.
    static const Regex categoryName("^(SPEECH|MUSIC|SFX|UNKNOWN|OTHERS)( \\d+)?(_[LR])?$");
    return categoryName.search(toJsonText(name));
}

void reorganizeTimeline(SessionDescription& session, const PrintFn& print) {
    reorganize(session, nullptr, print);
}

void reorganizeTimeline(SessionDescription& session, const OrganizerStereoPairs& stereo,
                        const PrintFn& print) {
    // The indexes in `stereo` must belong to the track list as it stands at this call.
    reorganize(session, &stereo, print);
}

void renameOriginalTrackWithCategories(SessionDescription& session, const PrintFn& print) {
    std::vector<DescribedTrack>& tracks = sessionTracks(session);
    TakenTrackNames taken(tracks);
    // Names are only ever added to the taken ones, so the search for a category's next free
    // number can go on from where it last stopped.
    QHash<QString, std::int64_t> firstCandidate;
    const auto nextFreeName = [&](const QString& category) {
        // `n` refers into the hash, so the position survives between calls; a new category starts
        // at 0 and is lifted to 1. It stays on the number returned, not one past it, so the caller
        // has to insert the finished name before the next search.
        std::int64_t& n = firstCandidate[category];
        n = std::max<std::int64_t>(n, 1);
        const QString prefix = category.toUpper() + QLatin1Char(' ');
        while (taken.clashes(prefix + QString::number(n)))
            ++n;
        return prefix + QString::number(n);
    };

    // Paired afresh: the reorganisation that runs before has added category tracks, pairs
    // among them, since the stereo merge paired these tracks.
    const OrganizerStereoPairs stereo = organizerStereoPairs(tracks);
    QHash<QString, QString> pairBaseNames;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        DescribedTrack& track = tracks[t];
        if (!track.isAudio())
            continue;
        if (track.autoCreated.get() == true)
            continue;
        const QString name = trackName(track);
        // A value already there, even of another kind, is kept, so a second run does not replace
        // the recorded name with a category name. This comes before the name check below, so
        // tracks already named by category get it too.
        if (!track.proToolsName && !track.keys.otherKind(track.proToolsName))
            track.keys.set(track.proToolsName, toJsonText(name));
        if (isCategoryTrackName(name))
            continue;

        const QString category = textOr(track, track.classification, unknownName);
        QString newName;
        if (const StereoPairSide* side = stereo.sideOf(t)) {
            // The half met first draws the number, and its category names the pair; the other half
            // reuses both. If SFX 3 is free, the two become SFX 3_L and SFX 3_R.
            auto base = pairBaseNames.find(side->base);
            if (base == pairBaseNames.end())
                base = pairBaseNames.insert(side->base, nextFreeName(category));
            newName = *base + (side->isLeft ? QLatin1String("_L") : QLatin1String("_R"));
        } else {
            newName = nextFreeName(category);
        }
        taken.insert(newName);
        track.keys.set(track.trackName, toJsonText(newName));
        print(QStringLiteral("[RenameAll] %1 → %2").arg(quoted(name), quoted(newName)));
    }
}

} // namespace mirelo
