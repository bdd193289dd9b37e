/*
 * Brings the sub-category tags of audio clips into line and moves clips of a foreign bucket to
 * tracks of that bucket. One Normaliser works on the session in place, and its steps build on one
 * another: tags are settled across stereo pairs and gap-less runs, a keeper bucket is chosen for a
 * track or pair that mixes several, strays are collected from the whole list, and only then are
 * they placed. Buckets compete by rank, their place in the user's order for the track's category.
 * Pairs and keepers refer to tracks by index, so existing tracks must keep their places
 * throughout.
 */
#include "core/classification/subcategory_normalisation.h"

#include "core/classification/clip_placement.h"
#include "core/classification/timeline_reorganisation.h"
#include "core/model/subcategory_catalog.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <ranges>

namespace mirelo {

namespace {

// Ranks of buckets: lower has priority. A bucket outside the category's order comes after
// every ordered one, and no bucket at all comes last.
constexpr int noBucketRank = 1 << 30;
// Both ranks lie far above the places in a category's order, so one comparison settles all three
// cases: place 3 beats an unordered bucket at 536870912, which beats a clip without a bucket at
// 1073741824.
constexpr int unorderedBucketRank = 1 << 29;
// Clips of the two halves of a pair this close are twins.
constexpr std::uint64_t twinToleranceSamples = 4;

// Buckets in order of first appearance, without repeats.
class BucketList {
public:
    void add(const QString& bucket) {
        if (!bucket.isEmpty() && !seen_.contains(bucket)) {
            seen_.insert(bucket);
            list_.push_back(bucket);
        }
    }
    const std::vector<QString>& list() const { return list_; }

private:
    std::vector<QString> list_;
    QSet<QString> seen_;
};

// A clip on its way between tracks. Its source index later tells whether it came from a left half,
// a right half or a single track.
struct StrayRecord {
    QString bucket;
    DescribedClip clip;
    std::size_t sourceTrack; // its place in the track list
};

class Normaliser {
public:
    // Keeps references to the tracks, the settings and the print function, so all three must
    // outlive the object.
    Normaliser(SessionDescription& session, const CategorySettings& settings, const PrintFn& print)
        : tracks_(sessionTracks(session)), sampleRate_(sessionSampleRate(session)),
          settings_(settings), print_(print) {
        for (const Category category : allCategories) {
            const QStringList ids = settings_.orderedBucketIds(category);
            auto& ranks = ranks_[categoryIndex(category)];
            for (qsizetype i = 0; i < ids.size(); ++i)
                ranks.insert(ids[i], static_cast<int>(i));
        }
    }

    // The order matters. Contradicting tags go first, or one could win against an untagged clip
    // and spread through a pair or a run. Pairs are synced again after the runs, because unifying
    // a run on one half can undo its match with the other. Keepers are chosen before any clip
    // leaves, so both halves are judged on their full content.
    void run() {
        dropContradictingTags();
        // Paired afresh: the reorganisation before has added tracks, and the renaming may
        // have renamed every one, since the stereo merge paired them.
        stereo_ = organizerStereoPairs(tracks_);
        for (const auto& [key, pair] : stereo_.pairs)
            pairTracks_.insert(key, pair);
        syncPairs();
        unifyGaplessRuns();
        syncPairs();
        chooseKeepers();
        if (keepers_.isEmpty()) {
            harmonizeAndRename();
            return;
        }
        // Strays are gathered from all tracks before the first is placed. Placing them at once
        // could put clips on tracks this loop has yet to visit, where they would take part in the
        // next decision.
        std::vector<StrayRecord> moved;
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
            if (tracks_[t].isAudio())
                takeStrays(t, moved);
        }
        placeStrays(moved);
        harmonizeAndRename();
    }

private:
    // The bucket is looked up from the tag and not stored on the clip, so writing a tag is how the
    // other methods change a clip's bucket. Empty stands for no bucket.
    QString bucketOf(const DescribedClip& clip) const {
        const auto tag = clipSubId(clip);
        if (!tag || tag->isEmpty())
            return QString();
        return settings_.tagHomeOf(*tag);
    }

    // Lower wins. One bucket can rank differently on two tracks, because its place is looked up in
    // the order of the category passed in.
    int bucketRank(const QString& bucket, Category macro) const {
        if (bucket.isEmpty())
            return noBucketRank;
        return ranks_[categoryIndex(macro)].value(bucket, unorderedBucketRank);
    }

    static Category macroOfTrack(const DescribedTrack& track) {
        return categoryFromString(textOr(track, track.classification, QStringLiteral("unknown")));
    }

    // The lowest-ranked of the buckets, the first on a tie.
    QString bestBucket(const std::vector<QString>& buckets, Category macro) const {
        QString best;
        int bestRank = 0;
        for (const QString& bucket : buckets) {
            const int rank = bucketRank(bucket, macro);
            if (best.isNull() || rank < bestRank) {
                best = bucket;
                bestRank = rank;
            }
        }
        return best;
    }

    BucketList bucketsOfTrack(const DescribedTrack& track) const {
        BucketList buckets;
        for (const DescribedClip& clip : trackClips(track))
            buckets.add(bucketOf(clip));
        return buckets;
    }

    // The other track of the pair the track belongs to.
    std::optional<std::size_t> twinOf(std::size_t track) const {
        const StereoPairSide* side = stereo_.sideOf(track);
        if (!side)
            return std::nullopt;
        // The key is found, because pairTracks_ is filled from the same pairs that gave the side
        // its base.
        const StereoPairTracks pair = pairTracks_.value(side->base);
        return side->isLeft ? pair.r : pair.l;
    }

    // Calls `visit(index, track, clips)` for every audio track with a clip list, in order.
    template <class Visit> void forEachAudioTrackClips(Visit&& visit) {
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
            DescribedTrack& track = tracks_[t];
            if (!track.isAudio())
                continue;
            if (std::vector<DescribedClip>* clips = mutableTrackClips(track))
                visit(t, track, *clips);
        }
    }

    // Gives the tag to the clips at the positions that are not pinned and that `wanted` picks
    // by position; returns how many took it.
    template <class Positions, class Wanted>
    static int tagClips(std::vector<DescribedClip>& clips, const Positions& positions,
                        const std::optional<QString>& tag, Wanted&& wanted) {
        // Pinned clips are passed over here, so callers need not test for them. `wanted` is asked
        // right before a clip is changed and may therefore look at its current tag.
        int tagged = 0;
        for (const std::size_t i : positions) {
            if (isPinned(clips[i]) || !wanted(i))
                continue;
            setClipSubId(clips[i], tag);
            ++tagged;
        }
        return tagged;
    }

    // Logs the message about the track when the count is above 0, the count for %1 and the
    // detail for %2.
    void logCount(const DescribedTrack& track, int count, const QString& message,
                  const QString& detail) const {
        if (count > 0)
            print_(trackLine("[SubNorm]", trackName(track), message.arg(count).arg(detail)));
    }

    // Only tags with a catalogue entry can contradict; a tag without one gives no category to
    // compare and stays. The key itself is erased, so the clip can later take a tag from its twin,
    // its run or its track.
    void dropContradictingTags() {
        forEachAudioTrackClips(
            [&](std::size_t, DescribedTrack& track, std::vector<DescribedClip>& clips) {
                const Category macro = macroOfTrack(track);
                int dropped = 0;
                for (DescribedClip& clip : clips) {
                    const auto tag = clipSubId(clip);
                    if (!tag)
                        continue;
                    const SubCategory* entry = subcategoryById(*tag);
                    if (entry && entry->macro != macro) {
                        clip.keys.erase(clip.subId);
                        ++dropped;
                    }
                }
                logCount(track, dropped,
                         QStringLiteral("dropped %1 sub tag(s) contradicting the track's %2 "
                                        "classification"),
                         categoryName(macro));
            });
    }

    // The two halves of a stereo pair take one tag where their clips line up: the tag of the
    // clip whose bucket ranks first.
    void syncPairs() {
        for (const auto& [key, pair] : stereo_.pairs) {
            DescribedTrack* left = &tracks_[pair.l];
            DescribedTrack* right = &tracks_[pair.r];
            // The left track's category ranks both halves, so a pair is judged by one order even
            // if its tracks are classified differently.
            const Category macro = macroOfTrack(*left);
            std::vector<DescribedClip>* rightClips = mutableTrackClips(*right);
            std::vector<DescribedClip>* leftClips = mutableTrackClips(*left);
            if (!rightClips || !leftClips)
                continue;
            // Where two right clips start on the same sample, the later in the list takes the
            // entry, and only that one can be found as a twin.
            std::map<std::int64_t, std::size_t> rightByStart;
            for (std::size_t i = 0; i < rightClips->size(); ++i)
                rightByStart[clipStart((*rightClips)[i])] = i;
            for (DescribedClip& leftClip : *leftClips) {
                const auto twin = twinFor(clipStart(leftClip), rightByStart);
                if (!twin)
                    continue;
                DescribedClip& rightClip = (*rightClips)[*twin];
                const QString leftBucket = bucketOf(leftClip);
                const QString rightBucket = bucketOf(rightClip);
                if (leftBucket == rightBucket)
                    continue;
                // Strictly lower, so the left clip wins a tie, such as two buckets outside the
                // order. With the left at place 3 and the right at 1, the right tag goes to both;
                // a side without a bucket loses to a side with one.
                const bool rightWins =
                    bucketRank(rightBucket, macro) < bucketRank(leftBucket, macro);
                const auto tag = clipSubId(rightWins ? rightClip : leftClip);
                setClipSubId(leftClip, tag);
                setClipSubId(rightClip, tag);
            }
        }
    }

    // The right clip at the same start, else the first within the tolerance either way.
    static std::optional<std::size_t>
    twinFor(std::int64_t start, const std::map<std::int64_t, std::size_t>& rightByStart) {
        const auto exact = rightByStart.find(start);
        if (exact != rightByStart.end())
            return exact->second;
        // The map is sorted, so the first start at or above start - 4 is the earliest candidate,
        // and if it lies beyond start + 4 no other can fit. For 1000 with right clips at 997 and
        // 1002 the search begins at 996 and finds 997.
        const auto near = rightByStart.lower_bound(
            saturatingAdd(start, -static_cast<std::int64_t>(twinToleranceSamples)));
        if (near != rightByStart.end() &&
            sampleDistance(near->first, start) <= twinToleranceSamples)
            return near->second;
        return std::nullopt;
    }

    void unifyGaplessRuns() {
        forEachAudioTrackClips(
            [&](std::size_t, DescribedTrack& track, std::vector<DescribedClip>& clips) {
                if (clips.size() < 2)
                    return;
                // The runs are positions in this list, so sorting has to come first and nothing
                // may reorder the clips until the tags are written. The track keeps the sorted
                // order afterwards.
                sortClipsByStart(clips);
                const Category macro = macroOfTrack(track);
                for (const auto& run : gaplessRuns(clips, runGapSamples)) {
                    if (run.size() < 2)
                        continue;
                    std::optional<QString> chosen;
                    int chosenRank = 0;
                    bool first = true;
                    // Pinned clips take part in the choice although they are not changed, so a
                    // pinned tag can spread through its run. For ranks 5, 2, 2 the second clip's
                    // tag wins. If no clip has a bucket, the first clip's tag, perhaps none, is
                    // chosen.
                    for (const std::size_t i : run) {
                        const int rank = bucketRank(bucketOf(clips[i]), macro);
                        if (first || rank < chosenRank) {
                            chosen = clipSubId(clips[i]);
                            chosenRank = rank;
                            first = false;
                        }
                    }
                    // Compares tags and not buckets, so clips of one bucket with different tags
                    // are unified as well.
                    const int changed = tagClips(clips, run, chosen, [&](std::size_t i) {
                        return clipSubId(clips[i]) != chosen;
                    });
                    logCount(track, changed,
                             QStringLiteral("unified %1 clip(s) in a gap-less run to the "
                                            "highest-priority sub (%2)"),
                             chosen.value_or(QStringLiteral("none")));
                }
            });
    }

    // The bucket each track keeps, by its place in the list: names are labels that tracks
    // of different categories may share.
    void chooseKeepers() {
        // A pair gets one keeper from the union of its buckets, so both halves keep the same
        // bucket. If the left holds only the bucket at place 2 and the right only the one at place
        // 0, each looks uniform alone, yet together they are two and the bucket at 0 becomes the
        // keeper of both.
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
            const DescribedTrack& track = tracks_[t];
            if (!track.isAudio())
                continue;
            if (keepers_.contains(t))
                continue;
            BucketList buckets = bucketsOfTrack(track);
            const auto twin = twinOf(t);
            if (twin) {
                const BucketList twinBuckets = bucketsOfTrack(tracks_[*twin]);
                for (const QString& bucket : twinBuckets.list())
                    buckets.add(bucket);
            }
            if (buckets.list().size() < 2)
                continue;
            const QString keeper = bestBucket(buckets.list(), macroOfTrack(track));
            keepers_.insert(t, keeper);
            if (twin)
                keepers_.insert(*twin, keeper);
        }
    }

    // Takes the clips of other buckets than the track's keeper off it, except those an editor
    // would not want torn apart: fades with their neighbours, clips butting against one that
    // stays, and a lone short clip of its bucket. Those adopt the keeper's tag.
    void takeStrays(std::size_t trackIndex, std::vector<StrayRecord>& moved) {
        // Works with marks and moves clips last: strays are marked by bucket, marks are lifted
        // from clips that must stay, and only then is the list split. `buckets`, `isStray`,
        // `starts` and `ends` are indexed by place in the list, but `isProtected` by position in
        // `order`; mixing the two would protect the wrong clip.
        DescribedTrack& track = tracks_[trackIndex];
        const auto keeperIt = keepers_.constFind(trackIndex);
        if (keeperIt == keepers_.constEnd())
            return;
        const QString& keeper = *keeperIt;
        std::vector<DescribedClip>* clips = mutableTrackClips(track);
        if (!clips)
            return;
        const std::size_t count = clips->size();

        std::vector<QString> buckets(count);
        std::vector<char> isStray(count, 0);
        bool anyStray = false;
        for (std::size_t i = 0; i < count; ++i) {
            buckets[i] = bucketOf((*clips)[i]);
            // Pinned clips and clips without a bucket are no strays, so they can hold a neighbour
            // in place.
            if (!isPinned((*clips)[i]) && !buckets[i].isEmpty() && buckets[i] != keeper) {
                isStray[i] = 1;
                anyStray = true;
            }
        }
        if (!anyStray)
            return;

        std::vector<std::int64_t> starts(count);
        std::vector<std::int64_t> ends(count);
        for (std::size_t i = 0; i < count; ++i) {
            starts[i] = clipStart((*clips)[i]);
            ends[i] = saturatingAdd(starts[i], clipDuration((*clips)[i]));
        }
        // The list itself stays unsorted; `order` gives its places by ascending start, equal
        // starts in list order, so that p - 1 and p + 1 are neighbours in time.
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });

        std::vector<char> isProtected(count, 0);
        for (std::size_t p = 0; p < count; ++p) {
            if (!isFadeClipName(clipName((*clips)[order[p]]).toLower()))
                continue;
            isProtected[p] = 1;
            if (p > 0)
                isProtected[p - 1] = 1;
            if (p + 1 < count)
                isProtected[p + 1] = 1;
        }
        // A neighbour that stays and starts right at the stray's end, or ends right at its
        // start, holds the stray in place.
        const auto touches = [&](std::size_t neighbour, std::size_t stray) {
            // Both tests allow one sample either way: a clip ending at 100 touches a stray that
            // starts at 99, 100 or 101.
            return sampleDistance(starts[neighbour], ends[stray]) <= 1 ||
                   sampleDistance(ends[neighbour], starts[stray]) < 2;
        };
        // Marks are lifted while walking in start order, so a stray that stays can hold the next
        // one. With a kept clip at 0-100 and strays at 100-200 and 200-300, the kept clip holds
        // the first, and the first then holds the second.
        for (std::size_t p = 0; p < count; ++p) {
            const std::size_t i = order[p];
            if (!isStray[i])
                continue;
            if (isProtected[p]) {
                isStray[i] = 0;
                continue;
            }
            const bool heldBefore = p > 0 && !isStray[order[p - 1]] && touches(order[p - 1], i);
            const bool heldAfter =
                p + 1 < count && !isStray[order[p + 1]] && touches(order[p + 1], i);
            if (heldBefore || heldAfter)
                isStray[i] = 0;
        }

        // A bucket with a single short stray is not worth a track of its own.
        std::vector<std::pair<QString, std::vector<std::size_t>>> groups;
        for (std::size_t i = 0; i < count; ++i) {
            if (!isStray[i])
                continue;
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const auto& g) { return g.first == buckets[i]; });
            if (group == groups.end())
                groups.emplace_back(buckets[i], std::vector<std::size_t>{i});
            else
                group->second.push_back(i);
        }
        for (const auto& [bucket, members] : groups) {
            const std::size_t i = members.front();
            // The count covers only strays still marked, so a bucket whose other clips were held
            // back can be down to one here. Two or more move however short they are.
            if (members.size() == 1 &&
                static_cast<double>(clipDuration((*clips)[i])) / sampleRate_ < loneStrayMaxSeconds)
                isStray[i] = 0;
        }

        std::vector<DescribedClip>& list = *clips;
        std::vector<DescribedClip> kept;
        std::vector<QString> keptBuckets;
        int movedCount = 0;
        // Splits the list with both parts in their old order. `keptBuckets` grows along with
        // `kept`, because the indexes of `buckets` no longer fit once clips are gone.
        for (std::size_t i = 0; i < count; ++i) {
            if (isStray[i]) {
                moved.push_back(StrayRecord{buckets[i], std::move(list[i]), trackIndex});
                ++movedCount;
            } else {
                kept.push_back(std::move(list[i]));
                keptBuckets.push_back(buckets[i]);
            }
        }
        list = std::move(kept);
        logCount(track, movedCount,
                 QStringLiteral("moving %1 clip(s) of other sub(s) to per-subcategory track(s) "
                                "(keeper: %2)"),
                 keeper);

        std::optional<QString> keeperTag;
        // Clips carry tags, not bucket ids, so the tag to hand out is borrowed from the first kept
        // clip of the keeper bucket.
        for (std::size_t i = 0; i < list.size() && !keeperTag; ++i) {
            if (keptBuckets[i] == keeper)
                keeperTag = clipSubId(list[i]);
        }
        const int adopted = tagClips(
            *clips, std::views::iota(std::size_t{0}, list.size()), keeperTag,
            [&](std::size_t i) { return !keptBuckets[i].isEmpty() && keptBuckets[i] != keeper; });
        logCount(track, adopted,
                 QStringLiteral("%1 kept stray clip(s) adopted the keeper sub (%2)"), keeper);
    }

    void placeStrays(std::vector<StrayRecord>& moved) {
        ClipPlacer placer(tracks_,
                          [this](const DescribedClip& clip, const QString& bucket,
                                 std::int64_t number, std::int64_t ordinal, std::int64_t channels) {
                              // The placer hands over number, ordinal and channels, while
                              // newSubTrack takes number, channels and ordinal. All three share
                              // one type, so the compiler would not notice a swap.
                              return newSubTrack(clipCategoryName(clip, QStringLiteral("others")),
                                                 bucket, number, channels, ordinal);
                          });
        for (StrayRecord& record : moved) {
            if (const StereoPairSide* side = stereo_.sideOf(record.sourceTrack))
                placer.placeOnPair(std::move(record.clip), record.bucket, side->base, side->isLeft);
            else
                placer.placeSingle(std::move(record.clip), record.bucket);
        }
    }

    DescribedTrack newSubTrack(const QString& category, const QString& bucket, std::int64_t number,
                               std::int64_t channels, std::int64_t ordinal) const {
        // For a bucket displayed as Doors, ordinal 1 gives Doors and ordinal 2 gives Doors 2.
        QString name = settings_.bucketDisplayName(bucket);
        if (ordinal != 1)
            name += QLatin1Char(' ') + QString::number(ordinal);
        DescribedTrack track;
        track.keys.set(track.trackNumber, number);
        track.keys.set(track.trackName, toJsonText(name));
        track.keys.set(track.trackType, "audio");
        track.keys.set(track.classification, toJsonText(category));
        track.keys.set(track.channelCount, channels);
        track.keys.set(track.clips, std::vector<DescribedClip>());
        return track;
    }

    // Tracks of a single bucket tag their untagged clips with it, and tracks still named after
    // their category take the bucket's name.
    void harmonizeAndRename() {
        struct RenameGroup {
            QString key;
            QString bucket;
            std::vector<std::size_t> tracks;
        };
        // Groups are collected over the whole list before any renaming, so both halves of a pair
        // are known when their common name is chosen.
        std::vector<RenameGroup> groups;
        QHash<QString, std::size_t> groupIndex;

        forEachAudioTrackClips([&](std::size_t t, DescribedTrack& track,
                                   std::vector<DescribedClip>& clips) {
            BucketList buckets;
            std::optional<QString> firstTag;
            // Pinned clips neither count here nor receive the tag, so a pinned clip of another
            // bucket does not stop a track from being uniform. `firstTag` has to be read before
            // the bucket is added, since the empty list is the sign of the first one.
            for (const DescribedClip& clip : clips) {
                if (isPinned(clip))
                    continue;
                const QString bucket = bucketOf(clip);
                if (!bucket.isEmpty() && buckets.list().empty())
                    firstTag = clipSubId(clip);
                buckets.add(bucket);
            }
            if (buckets.list().size() != 1)
                return;
            const QString& bucket = buckets.list().front();
            const QString name = trackName(track);

            const int adopted =
                tagClips(clips, std::views::iota(std::size_t{0}, clips.size()), firstTag,
                         [&](std::size_t i) { return bucketOf(clips[i]).isEmpty(); });
            logCount(track, adopted,
                     QStringLiteral("%1 untagged clip(s) adopted the track's bucket (%2)"), bucket);

            if (!isCategoryTrackName(name))
                return;
            // Pair halves differ only in the ending, so SFX 3_L and SFX 3_R with one bucket share
            // a key. If their buckets differ, so do the keys, and the two are named separately.
            const QString key = withoutSideEnding(name) + QLatin1String("::") + bucket;
            const auto found = groupIndex.constFind(key);
            if (found != groupIndex.constEnd()) {
                groups[*found].tracks.push_back(t);
            } else {
                groupIndex.insert(key, groups.size());
                groups.push_back(RenameGroup{key, bucket, {t}});
            }
        });
        if (groups.empty())
            return;

        TakenTrackNames taken(tracks_);
        for (const RenameGroup& group : groups) {
            const QString base = settings_.bucketDisplayName(group.bucket);
            QString groupName = base;
            // The number is found once for the group and the side endings are added later, so two
            // halves become Doors 2_L and Doors 2_R when plain Doors clashes.
            for (std::int64_t n = 2; taken.clashes(groupName); ++n)
                groupName = base + QLatin1Char(' ') + QString::number(n);
            for (const std::size_t t : group.tracks) {
                DescribedTrack& track = tracks_[t];
                const QString oldName = trackName(track);
                const QString newName = groupName + sideEnding(oldName);
                // Registers the name for the groups still to come, which may start from the same
                // display name.
                taken.insert(newName);
                track.keys.set(track.trackName, toJsonText(newName));
                // All three values go into one arg() call, so a percent marker inside a track name
                // is not filled by mistake.
                print_(QStringLiteral("[SubNorm] renamed %1 → %2 (uniform %3)")
                           .arg(quoted(oldName), quoted(newName), group.bucket));
            }
        }
    }

    static QString sideEnding(const QString& name) {
        if (name.endsWith(QLatin1String("_L")) || name.endsWith(QLatin1String("_R")))
            return name.right(2);
        return QString();
    }

    static QString withoutSideEnding(const QString& name) {
        return name.chopped(sideEnding(name).size());
    }

    std::vector<DescribedTrack>& tracks_;
    double sampleRate_;
    const CategorySettings& settings_;
    const PrintFn& print_;
    // Per category index: bucket id → its place in the category's order.
    std::array<QHash<QString, int>, allCategories.size()> ranks_;
    // Filled once in run() and not refreshed when strays are placed, so tracks added by the
    // placing have no side here.
    OrganizerStereoPairs stereo_;
    QHash<QString, StereoPairTracks> pairTracks_;
    QHash<std::size_t, QString> keepers_; // by track index
};

} // namespace

void normalizeSubcategories(SessionDescription& session, const CategorySettings& settings,
                            const PrintFn& print) {
    Normaliser(session, settings, print).run();
}

} // namespace mirelo
