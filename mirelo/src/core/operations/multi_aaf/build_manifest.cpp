/*
 * Assembles one manifest entry per analysed AAF from its original project, its classified project
 * and the merge draft at the same position. For each clip it first works out the source track,
 * undoing moves made by classification, and then translates the clip id to the merged project's.
 * Parsed audio tracks are matched to raw track indices by name. A track without a match is
 * reported and the build goes on.
 */
#include "core/operations/multi_aaf/build_manifest.h"

#include "core/operations/clip_origin_matcher.h"
#include "core/support/print.h"

#include <QRegularExpression>

namespace mirelo {

// Raw "Dialog (Stereo)", "Dialog" and parsed "Dialog", "Dialog.1" give "Dialog" -> 0 and
// "Dialog.1" -> 1: the first raw track is claimed by then, so the second parsed name moves on to
// the next.
QMap<QString, int> mapParsedTracksToRawIndices(const QStringList& rawNames,
                                               const QStringList& parsedNames) {
    static const QRegularExpression uniqueSuffix(QStringLiteral("\\.(\\d+)$"));
    static const QRegularExpression formatTag(QStringLiteral("\\s*\\((?:Stereo|Mono)\\)$"));
    QList<bool> claimed(rawNames.size(), false);
    QMap<QString, int> indices;
    for (const QString& parsed : parsedNames) {
        // remove changes the string in place, so it works on a copy; the full parsed name is still
        // needed as the key.
        const QString plain = QString(parsed).remove(uniqueSuffix);
        for (qsizetype i = 0; i < rawNames.size(); ++i) {
            if (claimed[i])
                continue;
            const QString& raw = rawNames[i];
            const QString untagged = QString(raw).remove(formatTag);
            // The parsed name is tried both with and without its number, so a track really called
            // "Take.1" in the AAF is found as well. The first unclaimed raw track that passes any
            // of the comparisons is taken.
            if (raw == parsed || untagged == parsed || raw == plain || untagged == plain) {
                claimed[i] = true;
                indices.insert(parsed, int(i));
                break;
            }
        }
    }
    return indices;
}

MultiAafManifest buildMultiAafManifest(const QList<ManifestInput>& inputs, MultiAafImportMode mode,
                                       const MergeResult& merge, int targetRate, double targetFps,
                                       const PrintFn& print) {
    MultiAafManifest manifest;
    manifest.sampleRate = targetRate;
    manifest.fps = targetFps;
    manifest.originSample = merge.originSample;
    manifest.importMode = mode;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const ManifestInput& input = inputs[i];
        // An input beyond the last draft gets an empty one: its clips keep their ids and it has no
        // placements.
        const MergeEntryDraft draft = i < merge.drafts.size() ? merge.drafts[i] : MergeEntryDraft{};

        // Keyed by the ids from before the merge. The classified tracks are entered first and the
        // moved clips after them, because the later insert replaces the earlier one; the reverse
        // order would lose the original track names.
        QMap<ClipId, QString> sourceTrackOfClip;
        for (const Track& track : input.classified.tracks())
            for (const PlacedClip& clip : track.clips())
                sourceTrackOfClip.insert(clip.clipId, track.proToolsName());
        // A clip classification moved is imported on the track it lay on in the AAF.
        for (const ClipMatch& match : matchMovedClips(input.original, input.classified))
            sourceTrackOfClip.insert(match.clipId, match.fromTrackName);

        // A clip id missing from the draft's map is carried over unchanged.
        MultiAafManifestEntry entry;
        for (auto it = sourceTrackOfClip.cbegin(); it != sourceTrackOfClip.cend(); ++it)
            entry.trackOfClip.insert(draft.clipIdMap.value(it.key(), it.key()), it.value());

        // Only audio tracks of the original project are matched, so a video track neither claims a
        // raw index nor causes a message.
        QStringList parsedNames;
        for (const Track& track : input.original.tracks())
            if (track.mediaType() == MediaType::audio)
                parsedNames.append(track.proToolsName());
        entry.rawIndexByTrack = mapParsedTracksToRawIndices(input.rawTrackNames, parsedNames);
        for (const QString& parsed : parsedNames) {
            if (entry.rawIndexByTrack.contains(parsed) || !print)
                continue;
            print(QStringLiteral("[multi-aaf] entry ") + quoted(input.name) +
                  QStringLiteral(": parsed track ") + quoted(parsed) +
                  QStringLiteral(" has no raw index match (raw tracks: [") +
                  input.rawTrackNames.join(QStringLiteral(", ")) + QStringLiteral("])"));
        }

        entry.aafPath = input.path;
        entry.name = input.name;
        // The start is counted at the target rate, while sampleRate below is the AAF's own rate;
        // the two must not be combined without conversion.
        entry.startSample = input.startSampleTarget;
        entry.sampleRate = input.classified.sampleRate();
        entry.fps = input.classified.fps();
        entry.timecodeStart = input.original.timecodeStart();
        entry.rawTrackNames = input.rawTrackNames;
        entry.placements = draft.placements;
        manifest.entries.append(std::move(entry));
    }
    return manifest;
}

} // namespace mirelo
