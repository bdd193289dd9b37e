/*
 * Turns a Pro Tools session into two JSON documents, the track description and a short metadata
 * summary. describeProToolsSession first indexes the clip-file list by name, then measures the
 * whole session to find its earliest start, since clip positions are written relative to it. Each
 * track then goes through describeTrack, which sorts its clips, folds the fades in, looks up files
 * and source points, and drops clips without a file. Positions are in samples until they are
 * divided by the sample rate.
 */
#include "ui/home/pro_tools_session_description.h"
#include "core/support/print.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mirelo {
namespace {

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Removes a dash number only: "Boom_01-02" becomes "Boom_01", and "Boom_01" stays as it is.
// withoutNumberSuffix also takes the underscore form, so the two are not interchangeable.
QString withoutDashNumber(const QString& name) {
    static const QRegularExpression dashNumber(QStringLiteral("-\\d+$"));
    QString shorter = name;
    shorter.remove(dashNumber);
    return shorter;
}

// The clip's source points by its name, else by its name without a trailing "-<digits>".
std::optional<ClipSourceOffset> sourceOffsetsOf(const ClipSourceOffsets& offsets,
                                                const QString& name) {
    // The full name goes first, so a clip with its own entry is not given the points of its base
    // name. For a name without a dash number both keys are equal and the second lookup simply
    // misses again.
    for (const QString& key : {name, withoutDashNumber(name)}) {
        if (const auto it = offsets.find(key.toStdString()); it != offsets.end())
            return it->second;
    }
    return std::nullopt;
}

// One clip line of a track while it is being worked on. The start and end are session samples and
// move when a fade is folded in; headExt and tailExt remember by how much, so that the source
// points can be moved by the same amount later.
struct ClipRecord {
    QString name;
    qint64 start = 0;
    qint64 end = 0;
    QString sourceFile;
    qint64 headExt = 0;
    qint64 tailExt = 0;
};

// Fades arrive as ordinary clip lines and are told apart by these names alone, whatever their case
// or surrounding spaces.
bool isFadeName(const QString& name) {
    const QString lower = name.trimmed().toLower();
    return lower == QLatin1String("(fade in)") || lower == QLatin1String("(fade out)") ||
           lower == QLatin1String("(cross fade)");
}

// Folds each fade into the clip it belongs to: a fade-out or cross fade lengthens the clip it
// follows; otherwise a fade-in or cross fade moves the start of the clip after it back, when
// the clip's source has room before its start.
void foldFades(std::vector<ClipRecord>& records, const ClipSourceOffsets& offsets) {
    // In samples: a fade starting at 1002 still joins a clip ending at 1000, one starting at 1003
    // does not.
    constexpr qint64 tolerance = 2;
    for (std::size_t f = 0; f < records.size(); ++f) {
        if (!isFadeName(records[f].name))
            continue;
        const ClipRecord fade = records[f];
        std::optional<std::size_t> before;
        std::optional<std::size_t> after;
        // The whole list is searched again for each fade because earlier fades may have moved clip
        // edges. If several clips touch the fade, the last one in start order is taken.
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i == f || isFadeName(records[i].name))
                continue;
            if (std::llabs(records[i].end - fade.start) <= tolerance)
                before = i;
            if (std::llabs(records[i].start - fade.end) <= tolerance)
                after = i;
        }
        const QString kind = fade.name.trimmed().toLower();
        const bool fadeOut = kind != QLatin1String("(fade in)");
        const bool fadeIn = kind != QLatin1String("(fade out)");
        // A cross fade counts as both kinds, so it goes to the clip before it when there is one
        // and reaches the clip after it only otherwise. The continue keeps it from being folded
        // twice.
        if (fadeOut && before) {
            ClipRecord& clip = records[*before];
            // Measured from the clip's end rather than the fade's start, so a gap within the
            // tolerance is covered too. A clip ending at 1000 with a fade from 1001 to 1200 gets
            // tailExt 200 and ends at 1200. The extension must be taken before the end is
            // overwritten.
            clip.tailExt += fade.end - clip.end;
            clip.end = fade.end;
            continue;
        }
        if (fadeIn && after) {
            ClipRecord& clip = records[*after];
            const qint64 head = clip.start - fade.start;
            const auto source = sourceOffsetsOf(offsets, clip.name);
            // With a clip at 1000, a fade from 800 and a source start of 500, head is 200 and the
            // clip moves to 800. With a source start of 100 it stays at 1000, as the source has no
            // 200 samples before it. Adding headExt counts what earlier fades have already used.
            if (head > 0 && source && source->start >= head + clip.headExt) {
                clip.start = fade.start;
                clip.headExt += head;
            }
        }
    }
    // Fades go out only after the loop, since its indexes refer to the full list. A fade that
    // found no clip to join is dropped here as well.
    std::erase_if(records, [](const ClipRecord& record) { return isFadeName(record.name); });
}

bool endsWithSide(const QString& lower, QChar side) {
    return lower.endsWith(QStringLiteral("_") + side) || lower.endsWith(QStringLiteral(".") + side);
}

// "left" or "right" from the track's name, else from its kept clips' names; none when it
// cannot be decided.
std::optional<QString> channelOf(const QString& trackName, const QStringList& clipNames) {
    // The track name decides on its own when it carries a side. Otherwise every clip name votes,
    // with its dash number removed first: "Amb.L-03" becomes "amb.l" and counts as left. Votes for
    // both sides, or none, leave the channel undecided.
    const QString track = trackName.toLower();
    if (endsWithSide(track, u'l'))
        return QStringLiteral("left");
    if (endsWithSide(track, u'r'))
        return QStringLiteral("right");
    bool left = false;
    bool right = false;
    for (const QString& name : clipNames) {
        const QString lower = withoutDashNumber(name.toLower());
        left = left || endsWithSide(lower, u'l');
        right = right || endsWithSide(lower, u'r');
    }
    if (left && !right)
        return QStringLiteral("left");
    if (right && !left)
        return QStringLiteral("right");
    return std::nullopt;
}

// The defaults stand for values that the session's text does not give in a readable form; the bit
// depth has no default and is then left out of the metadata.
struct SessionValues {
    int sampleRate = 48000;
    std::optional<int> bitDepth;
    double fps = 25.0;
};

SessionValues sessionValues(const SessionInfo& session) {
    SessionValues values;
    bool ok = false;
    const double rate = fromStd(session.sample_rate).trimmed().toDouble(&ok);
    // The range test comes before the rounding so that the result fits an int; text such as "inf"
    // or "0" leaves the default in place.
    if (ok && std::isfinite(rate) && rate >= 1 && rate <= std::numeric_limits<int>::max())
        values.sampleRate = int(std::lround(rate));
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    // Takes the first run of digits, so "24-bit" gives 24. A number too large for an int fails the
    // conversion and leaves the depth unset.
    if (const auto match = digits.match(fromStd(session.bit_depth)); match.hasMatch()) {
        const int depth = match.captured().toInt(&ok);
        if (ok)
            values.bitDepth = depth;
    }
    // Takes the first number with its decimals, so "29.97 fps" gives 29.97. Zero is refused and
    // the default rate stays.
    static const QRegularExpression number(QStringLiteral("(\\d+(?:\\.\\d+)?)"));
    if (const auto match = number.match(fromStd(session.timecode_format)); match.hasMatch()) {
        const double fps = match.captured(1).toDouble(&ok);
        if (ok && fps > 0)
            values.fps = fps;
    }
    return values;
}

// Splits the offset into hours, minutes, seconds and frames, rounding each part down. At 48000 Hz,
// 172848000 samples are 3601 seconds and give "01:00:01:00"; at 25 fps, 24000 samples are half a
// second, 12.5 frames, and give "00:00:00:12".
QString startTimecode(qint64 offset, int sampleRate, double fps) {
    const double s = double(offset) / sampleRate;
    const auto two = [](double value) {
        return QStringLiteral("%1").arg(qint64(std::floor(value)), 2, 10, QLatin1Char('0'));
    };
    return two(s / 3600) + u':' + two(std::fmod(s, 3600) / 60) + u':' + two(std::fmod(s, 60)) +
           u':' + two(std::fmod(s, 1) * fps);
}

// Describes one track, including one whose clips are all dropped, which then has an empty clip
// list. The offset must be the earliest start over all tracks, so that clips of different tracks
// stay aligned.
Json describeTrack(const SessionTrack& sessionTrack, const ClipNameToFile& clipNameToFile,
                   const ClipSourceOffsets& offsets, qint64 contentOffset,
                   const std::function<bool(const QString&)>& exists, const PrintFn& print) {
    const QString trackName = fromStd(sessionTrack.track_name);
    std::vector<ClipRecord> records;
    records.reserve(sessionTrack.clips.size());
    for (const SessionClip& clip : sessionTrack.clips)
        records.push_back({fromStd(clip.clip_name), clip.start_time, clip.end_time,
                           fromStd(clip.source_file.value_or(std::string())), 0, 0});
    // Clips with the same start keep the session's order.
    std::stable_sort(records.begin(), records.end(),
                     [](const ClipRecord& a, const ClipRecord& b) { return a.start < b.start; });
    foldFades(records, offsets);

    Json clips = Json::array();
    QStringList keptNames;
    int resolved = 0;
    int withoutSource = 0;
    int onDisk = 0;
    std::optional<QString> firstMissing;
    for (const ClipRecord& record : records) {
        QString file = record.sourceFile;
        QString tried = QStringLiteral("parser");
        // A file named by the clip itself wins over any lookup. The second lookup is needed for
        // numbered clips missing from the list: "Boom_03" finds nothing, but its base "Boom" may
        // be known through "Boom_01".
        if (file.isEmpty()) {
            tried = QStringLiteral("exact-name");
            std::optional<QString> found = clipNameToFile.find(record.name);
            if (!found) {
                const QString shorter = withoutNumberSuffix(record.name);
                tried = QStringLiteral("base-name(") + shorter + u')';
                found = clipNameToFile.find(shorter);
            }
            file = found.value_or(QString());
        }
        if (file.isEmpty()) {
            ++withoutSource;
            print(QStringLiteral("[PTX]   ✗ no source for ") + quoted(record.name) +
                  QStringLiteral(" on ") + quoted(trackName) + QStringLiteral(" (tried: ") + tried +
                  u')');
            continue;
        }
        ++resolved;

        // Taken after folding, so the length includes the fades that joined the clip.
        const qint64 length = record.end - record.start;
        Json clip = Json::object();
        clip["clip_name"] = record.name.toStdString();
        // A fade's own start was counted when the offset was found, so a start moved back by a
        // fade does not fall below zero here.
        clip["timeline_start_samples"] = record.start - contentOffset;
        clip["start_sample"] = 0;
        clip["end_sample"] = length;
        clip["duration_samples"] = length;
        clip["file_path"] = file.toStdString();
        clip["source_file"] = file.toStdString();
        if (const auto source = sourceOffsetsOf(offsets, record.name)) {
            // Moves the in point back by what the fades added: a source start of 500 with headExt
            // 200 gives 300. The upper bound is held at zero or more because std::clamp needs it
            // not to be below the lower one.
            const qint64 in = std::clamp<qint64>(source->start - record.headExt, 0,
                                                 std::max<qint64>(source->start, 0));
            const qint64 out = source->end + record.tailExt;
            clip["source_in_point"] = in;
            clip["source_out_point"] = out;
            QString line = QStringLiteral("[PTX]   clip ") + quoted(record.name) +
                           QStringLiteral(" srcIn=%1 srcOut=%2").arg(in).arg(out);
            if (record.headExt > 0 || record.tailExt > 0)
                line += QStringLiteral(" (fade-extended +%1/+%2)")
                            .arg(record.headExt)
                            .arg(record.tailExt);
            print(line);
        }
        // A missing file is only counted and reported; the clip stays in the description. The
        // first missing path stands for the rest in the log.
        if (exists(file))
            ++onDisk;
        else if (!firstMissing)
            firstMissing = file;
        // Only clips that found a file have a say in the track's channel.
        keptNames.append(record.name);
        clips.push_back(std::move(clip));
    }
    // The first count includes fade lines, so it can be larger than resolved and unresolved
    // together. The strings go into one arg call, so a "%1" inside a track name is not taken for a
    // placeholder.
    print(QStringLiteral("[PTX] Track %1: %2 clips (%3 resolved, %4 no source, %5 on disk)")
              .arg(quoted(trackName), QString::number(sessionTrack.clips.size()),
                   QString::number(resolved), QString::number(withoutSource),
                   QString::number(onDisk)));
    if (firstMissing)
        print(QStringLiteral("[PTX]   ⚠ resolved but MISSING on disk: ") + quoted(*firstMissing));

    Json track = Json::object();
    track["track_name"] = sessionTrack.track_name;
    track["track_type"] = "audio";
    track["classification"] = "others";
    track["clips"] = std::move(clips);
    if (const auto channel = channelOf(trackName, keptNames))
        track["channel"] = channel->toStdString();
    return track;
}

} // namespace

// Removes one suffix only: "Take-2_03" becomes "Take-2".
QString withoutNumberSuffix(const QString& name) {
    static const QRegularExpression numberSuffix(QStringLiteral("[_-]\\d+$"));
    QString shorter = name;
    shorter.remove(numberSuffix);
    return shorter;
}

void ClipNameToFile::add(const QString& clipName, const QString& file, const PrintFn& print) {
    // A repeated clip name takes the file added last. This happens before the base name is looked
    // at, so even a clip with a contested base can be found by its full name.
    exact_.insert(clipName, file);
    const QString shorter = withoutNumberSuffix(clipName);
    // A name without a number has no base to register, and a base once contested stays closed to
    // later clips.
    if (shorter == clipName || ambiguous_.contains(shorter))
        return;
    const auto exactOld = exact_.constFind(shorter);
    const auto baseOld = base_.constFind(shorter);
    // The base name may be held by another numbered clip or be the exact name of a clip. With
    // "Boom" on a.wav, adding "Boom_01" on b.wav is a collision; on a.wav it is not.
    const std::optional<QString> old = baseOld != base_.cend()     ? std::optional(*baseOld)
                                       : exactOld != exact_.cend() ? std::optional(*exactOld)
                                                                   : std::nullopt;
    if (old && *old != file) {
        print(QStringLiteral("[PTX] ⚠ clipNameToFile collision: ") + quoted(shorter) +
              QStringLiteral(" old=") + quoted(*old) + QStringLiteral(" new=") + quoted(file));
        // Neither file can be told to be the right one for the base name.
        ambiguous_.insert(shorter);
        base_.remove(shorter);
        return;
    }
    base_.insert(shorter, file);
}

std::optional<QString> ClipNameToFile::find(const QString& name) const {
    // Exact names go first, so a base entry cannot hide a clip that really has that name.
    if (const auto it = exact_.constFind(name); it != exact_.cend())
        return *it;
    if (const auto it = base_.constFind(name); it != base_.cend())
        return *it;
    return std::nullopt;
}

qsizetype ClipNameToFile::size() const {
    qsizetype count = exact_.size();
    // Base names that are also exact names are counted once: "Boom" and "Boom_01" on one file give
    // 2, not 3.
    for (auto it = base_.cbegin(); it != base_.cend(); ++it)
        count += exact_.contains(it.key()) ? 0 : 1;
    return count;
}

ProToolsSessionDescription describeProToolsSession(const ProToolsSessionInput& input,
                                                   const PrintFn& print) {
    const SessionInfo& session = input.session;
    ClipNameToFile clipNameToFile;
    for (const ClipFile& entry : session.clip_files)
        clipNameToFile.add(fromStd(entry.clip_name), fromStd(entry.source_file), print);
    print(QStringLiteral("[PTX] clipNameToFile: %1 entries").arg(clipNameToFile.size()));

    const SessionValues values = sessionValues(session);
    std::optional<qint64> first;
    std::optional<qint64> last;
    qsizetype clipLines = 0;
    for (const SessionTrack& track : session.tracks) {
        clipLines += qsizetype(track.clips.size());
        for (const SessionClip& clip : track.clips) {
            // The first clip is compared with itself, which seeds both limits without a special
            // start value.
            first = std::min<qint64>(first.value_or(clip.start_time), clip.start_time);
            last = std::max<qint64>(last.value_or(clip.end_time), clip.end_time);
        }
    }
    // Without any clips both limits are zero, which gives a duration of 0 and a start of
    // "00:00:00:00".
    const qint64 contentOffset = first.value_or(0);
    const qint64 contentEnd = last.value_or(0);
    const double duration = double(contentEnd - contentOffset) / values.sampleRate;
    const QString timecode = startTimecode(contentOffset, values.sampleRate, values.fps);
    print(QStringLiteral("[PTX] contentOffset=%1 samples → startTimecode=%2 duration=%3s")
              .arg(contentOffset)
              .arg(timecode)
              .arg(duration, 0, 'f', 1));

    const std::function<bool(const QString&)> exists =
        input.fileExists ? input.fileExists
                         : [](const QString& path) { return QFileInfo(path).isFile(); };
    Json tracks = Json::array();
    for (const SessionTrack& track : session.tracks)
        tracks.push_back(
            describeTrack(track, clipNameToFile, input.offsets, contentOffset, exists, print));

    ProToolsSessionDescription result;
    Json info = Json::object();
    info["sample_rate"] = values.sampleRate;
    info["duration_seconds"] = duration;
    info["name"] = session.session_name;
    info["timecode_start"] = timecode.toStdString();
    info["timeline_fps"] = values.fps;
    result.description = Json::object();
    result.description["session_info"] = std::move(info);
    result.description["tracks"] = std::move(tracks);

    Json metadataInfo = Json::object();
    metadataInfo["name"] = session.session_name;
    metadataInfo["sample_rate"] = values.sampleRate;
    if (values.bitDepth)
        metadataInfo["bit_depth"] = *values.bitDepth;
    result.metadata = Json::object();
    result.metadata["session_info"] = std::move(metadataInfo);
    // These totals are raw session counts: fades and clips without a source are included, unlike
    // in the description's clip lists.
    result.metadata["summary"] = {{"total_audio_tracks", session.tracks.size()},
                                  {"total_clips", clipLines}};
    return result;
}

} // namespace mirelo
