/*
 * Turns the decoded JSON description of an audio session into a Project, or into an error text.
 * The helpers at the top read single fields: a missing value gives none, while a value of the
 * wrong kind or out of range throws ParseFailure, which the public function turns into an Error.
 * Parser reads the session fields first, then collects clips and tracks in its members. Two passes
 * over the finished audio tracks follow, one making names unique and one resolving plain tracks
 * that stand beside an L/R pair, and only then is the Project built.
 */
#include "io/session_description_parser.h"

#include "core/model/categories.h"
#include "core/operations/stereo_side.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <type_traits>

namespace mirelo {
namespace {

// A description that cannot become a project: the parse stops and gives the text.
struct ParseFailure {
    QString message;
};

// Ends the whole parse from any depth of helper calls. Since it never returns, value-returning
// functions may end with it without a return statement.
[[noreturn]] void fail(QString message) {
    throw ParseFailure{std::move(message)};
}

[[noreturn]] void typeError(std::string_view key, const Json& value, const char* wanted);

// The value of a key, or null when the key is absent; absent and null mean the same here.
const Json* field(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> textField(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        typeError(key, *value, "text");
    return fromJsonText(value->get_ref<const std::string&>());
}

// A count of samples or channels: a real number loses its fraction.
std::optional<qint64> integerField(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer() || value->is_number_unsigned()) {
        if (auto number = readInteger(*value))
            return number;
    } else if (value->is_number_float()) {
        // Truncation goes towards zero: 48000.9 gives 48000 and -1.5 gives -1. A NaN fails both
        // comparisons below and so ends in the range error.
        const double number = std::trunc(value->get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)
            return static_cast<qint64>(number);
    } else {
        typeError(key, *value, "number");
    }
    // Reached by numbers only: an integer that readInteger cannot deliver, or a real one outside
    // the 64-bit range.
    fail(QStringLiteral("%1 is out of range: %2")
             .arg(QLatin1String(key), QString::fromStdString(value->dump())));
}

QLatin1String keyText(std::string_view key) {
    // The result is a view of the key's characters, not a copy, so it must not outlive them. The
    // length is passed because a string_view need not end in a zero byte.
    return QLatin1String(key.data(), qsizetype(key.size()));
}

[[noreturn]] void typeError(std::string_view key, const Json& value, const char* wanted) {
    fail(QStringLiteral("Type error: %1 is a %2, not a %3")
             .arg(keyText(key), QLatin1String(value.type_name()), QLatin1String(wanted)));
}

// The typed fields of the description, read as the JSON keys above.
template <class Record, KeyName K>
std::optional<QString> textField(const Record& record, const Field<std::string, K>& field) {
    // Asked before the field itself, because a value of another kind leaves the typed field empty
    // and would otherwise pass for an absent one.
    if (const Json* other = record.keys.otherKind(field))
        typeError(field.key, *other, "text");
    if (!field)
        return std::nullopt;
    return fromJsonText(*field.get());
}

template <class Record, KeyName K>
std::optional<double> realField(const Record& record, const Field<DescribedNumber, K>& field) {
    if (const Json* other = record.keys.otherKind(field))
        typeError(field.key, *other, "number");
    if (!field)
        return std::nullopt;
    return field->real();
}

// A count of samples or channels: a real number loses its fraction.
template <class Record, KeyName K>
std::optional<qint64> integerField(const Record& record, const Field<DescribedNumber, K>& field) {
    if (const Json* other = record.keys.otherKind(field))
        typeError(field.key, *other, "number");
    if (!field)
        return std::nullopt;
    // As in the JSON overload, a number that does not fit stops the parse and does not count as
    // absent.
    if (const auto number = field->truncated())
        return *number;
    fail(QStringLiteral("%1 is out of range: %2")
             .arg(keyText(field.key), QString::fromStdString(field->json().dump())));
}

// Counts kept in an int (channels, the sample rate); larger values cannot be real.
std::optional<int> smallInteger(std::optional<qint64> number, std::string_view key) {
    if (!number)
        return std::nullopt;
    // Without this test the cast would quietly change the value: 4294967297 would become 1 on the
    // usual 32-bit int.
    if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        fail(QStringLiteral("%1 is out of range: %2").arg(keyText(key)).arg(*number));
    return static_cast<int>(*number);
}

template <class Record, KeyName K>
std::optional<int> smallIntegerField(const Record& record, const Field<DescribedNumber, K>& field) {
    return smallInteger(integerField(record, field), field.key);
}

// Whether the key holds a value, of its kind or another.
template <class Record, class T, KeyName K>
bool holds(const Record& record, const Field<T, K>& field) {
    // addTrack() picks between two channel keys with this. A value of the wrong kind still counts
    // as held, so it is reported and not skipped in favour of the other key.
    return field || record.keys.otherKind(field);
}

// Halves away from zero; none when the result does not fit.
std::optional<Samples> roundToSamples(double value) {
    // 2.5 gives 3 and -2.5 gives -3. The test below is written as a negated range so that NaN, for
    // which every comparison is false, also gives none; casting such a value would be undefined.
    const double rounded = std::round(value);
    if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18))
        return std::nullopt;
    return static_cast<Samples>(rounded);
}

// How a value prints in a diagnostic line: texts bare, absent values as null.
QString shown(const Json* value) {
    if (!value)
        return QStringLiteral("null");
    if (value->is_string())
        return fromJsonText(value->get_ref<const std::string&>());
    // The replace handler puts a substitute character where a text is not valid UTF-8; the default
    // handler would throw in the middle of a diagnostic line.
    return QString::fromStdString(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

template <class T, KeyName K> QString shown(const DescribedKeys& keys, const Field<T, K>& field) {
    // A value of an unexpected kind is printed as it is, not refused, so the line can show what
    // the description really held.
    if (const Json* other = keys.otherKind(field))
        return shown(other);
    if (!field)
        return shown(nullptr);
    if constexpr (std::is_same_v<T, std::string>) {
        return fromJsonText(*field.get());
    } else {
        const Json value = field->json();
        return shown(&value);
    }
}

// A key the description does not type, when it holds a value.
const Json* presentKept(const DescribedKeys& keys, std::string_view key) {
    // An explicit null is treated like an absent key, as field() does for plain JSON.
    const Json* value = keys.kept(key);
    return value && !value->is_null() ? value : nullptr;
}

QString keyList(const DescribedKeys& map) {
    QStringList keys;
    for (const std::string& key : map.order())
        keys.append(fromJsonText(key));
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString cleanedTrackName(QString name) {
    // Both patterns match only at the end, and stereo is removed before mono. "Amb (Stereo)" gives
    // "Amb", and "Amb (Mono) (Stereo)" loses both marks, but "Amb (Stereo) (Mono)" keeps
    // "(Stereo)".
    static const QRegularExpression stereo(QStringLiteral("\\s*\\(Stereo\\)$"));
    static const QRegularExpression mono(QStringLiteral("\\s*\\(Mono\\)$"));
    name.remove(stereo);
    name.remove(mono);
    return name;
}

struct ClipPath {
    QString path;
    // True when the path came from one of the two extraction keys. buildClips() then leaves the
    // source in and out points unset.
    bool fromExtraction = false;
};

// The file a clip plays; an empty text is passed over like an absent key, so that an
// empty extraction path does not hide the original media path behind it.
std::optional<ClipPath> clipPath(const DescribedClip& clip) {
    // The order of the calls below is the order of preference, and the first non-empty text wins.
    // A key of the wrong kind stops the parse, but only if the search gets as far as that key.
    const auto nonEmpty = [&](const auto& field) -> std::optional<QString> {
        auto path = textField(clip, field);
        return path && !path->isEmpty() ? path : std::nullopt;
    };
    if (auto path = nonEmpty(clip.extractedEssencePath))
        return ClipPath{*path, true};
    if (auto path = nonEmpty(clip.extractedWavPath))
        return ClipPath{*path, true};
    if (auto path = nonEmpty(clip.filePath))
        return ClipPath{*path, false};
    if (auto path = nonEmpty(clip.essencePath))
        return ClipPath{*path, false};
    if (auto path = nonEmpty(clip.sourcePath))
        return ClipPath{*path, false};
    if (auto path = nonEmpty(clip.audioFilePath))
        return ClipPath{*path, false};
    if (const Json* other = clip.keys.otherKind(clip.originalMediaPaths))
        typeError(clip.originalMediaPaths.key, *other, "list");
    if (clip.originalMediaPaths) {
        const Json& paths = clip.originalMediaPaths->value;
        if (!paths.empty()) {
            // Only the first entry is looked at. With ["", "b.wav"] the search goes on to the
            // import keys and does not try "b.wav".
            const Json& first = paths.front();
            if (!first.is_string())
                typeError("original_media_paths", first, "text");
            QString path = fromJsonText(first.get_ref<const std::string&>());
            if (!path.isEmpty())
                return ClipPath{path, false};
        }
    }
    if (clip.proToolsImport)
        for (const char* key : {"source_file_path", "file_path"})
            if (auto path = textField(clip.proToolsImport->value, key); path && !path->isEmpty())
                return ClipPath{*path, false};
    return std::nullopt;
}

// More lenient than textField(): a value that is not a text gives none and does not stop the
// parse. Surrounding blanks are cut, so " 12A " gives "12A" and a text of blanks alone gives none.
std::optional<QString> metadataText(const Json& metadata, const char* key) {
    const Json* value = field(metadata, key);
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = fromJsonText(value->get_ref<const std::string&>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

Category classificationOf(const DescribedTrack& track) {
    // A missing classification means others, while one that is not a text stops the parse.
    if (auto text = textField(track, track.classification))
        return categoryFromString(*text);
    return Category::others;
}

// Serves a single parse: clips and tracks pile up in the members, and parse() moves the clips out
// at its end, so a fresh object is needed for each description.
class Parser {
public:
    explicit Parser(const PrintFn& print) : print_(print) {}

    Project parse(const SessionDescription& description) {
        const auto& session = description.sessionInfo.get();
        if (!session)
            fail(QStringLiteral("session_info is null in JSON response"));
        // The rate is read before the duration because the duration in seconds is turned into
        // samples with it.
        const auto sampleRate = smallIntegerField(*session, session->sampleRate);
        if (!sampleRate)
            fail(QStringLiteral("sample_rate is null in session_info"));
        // Every position of the project is counted at this rate; without one nothing can
        // be placed or played.
        if (*sampleRate <= 0)
            fail(QStringLiteral("sample_rate is not a positive number in session_info: %1")
                     .arg(*sampleRate));
        const auto durationSeconds = realField(*session, session->durationSeconds);
        if (!durationSeconds)
            fail(QStringLiteral("duration_seconds is null in session_info"));

        ProjectFields fields;
        fields.sampleRate = *sampleRate;
        // 10.5 seconds at 48000 give 504000 samples. NaN, infinity or a product beyond 64 bits
        // gives none and stops the parse.
        const auto duration = roundToSamples(*durationSeconds * *sampleRate);
        if (!duration)
            fail(QStringLiteral("duration_seconds is out of range in session_info"));
        fields.durationSamples = *duration;
        // The default of 25 also serves the markers further down, whose positions are divided by
        // this value.
        fields.fps = realField(*session, session->timelineFps).value_or(25.0);
        fields.timecodeStart =
            textField(*session, session->timecodeStart).value_or(QStringLiteral("00:00:00:00"));
        fields.name =
            textField(*session, session->name).value_or(QStringLiteral("Untitled Project"));

        if (const auto& tracks = description.tracks.get()) {
            for (const DescribedTrack& track : *tracks)
                addTrack(track);
        }
        // Video tracks and markers are read here alone, from the keys kept as they came.
        if (const Json* videoTracks = presentKept(description.keys, "video_tracks")) {
            if (!videoTracks->is_array())
                typeError("video_tracks", *videoTracks, "list");
            for (const Json& track : *videoTracks)
                addVideoTrack(track);
        }
        // Needs the frame rate and sample rate set above, so it cannot move ahead of them.
        fields.markers =
            markers(presentKept(description.keys, "aaf_metadata"), fields.fps, fields.sampleRate);

        // The order of these two passes matters. The first may also change a track's display name,
        // and the second matches tracks to pairs by that name: of two plain tracks "Amb", the
        // second is "Amb.1" by then and is no longer compared with the pair "amb".
        makeProToolsNamesUnique();
        resolveBaseNameTracks();

        fields.clips = std::move(clips_);
        // Video tracks come first in the project, whatever their place in the description; within
        // each group the order of reading stays.
        fields.tracks = videoTracks_ + audioTracks_;
        return Project(std::move(fields));
    }

private:
    // The clips of one `tracks` entry that could be placed.
    QList<PlacedClip> buildClips(const DescribedTrack& track, bool isVideo) {
        QList<PlacedClip> placed;
        const auto& clips = track.clips.get();
        if (!clips)
            return placed;
        // Counts each clip of the track, skipped ones included, so the number in a warning is the
        // clip's zero-based place in the description.
        int index = -1;
        for (const DescribedClip& clip : *clips) {
            ++index;
            const auto path = clipPath(clip);
            const auto name = textField(clip, clip.clipName);
            // An audio clip without a file is left out, but a video clip is kept with an empty
            // path.
            if (!path && !isVideo) {
                print_(QStringLiteral("        WARNING: no path found for clip %1 \"%2\"")
                           .arg(index)
                           .arg(name.value_or(QStringLiteral("unnamed"))));
                print_(QStringLiteral("        Available fields: ") + keyList(clip.keys));
                continue;
            }
            if (!name)
                print_(QStringLiteral("        WARNING: clip_name is null for clip %1").arg(index));
            const auto duration = integerField(clip, clip.duration);
            // A missing duration or start costs only this clip. A value of the wrong kind or out
            // of range has already thrown in integerField() and ends the whole parse.
            if (!duration) {
                print_(QStringLiteral("        WARNING: duration_samples is null for clip %1, "
                                      "skipping")
                           .arg(index));
                continue;
            }
            const auto start = integerField(clip, clip.start);
            if (!start) {
                print_(QStringLiteral("        WARNING: timeline_start_samples is null for clip "
                                      "%1, skipping")
                           .arg(index));
                continue;
            }
            ClipOptions options;
            // In and out points are read only for a path that did not come from an extraction key.
            // A video clip without a path has them unset too.
            if (path && !path->fromExtraction) {
                options.sourceInSamples = integerField(clip, clip.sourceIn);
                options.sourceOutSamples = integerField(clip, clip.sourceOut);
            }
            if (clip.metadata) {
                const Json& metadata = clip.metadata->value;
                options.scene = metadataText(metadata, "SCENE");
                options.take = metadataText(metadata, "TAKE");
                options.originator = metadataText(metadata, "originator");
            }
            options.subcategory = textField(clip, clip.subId);
            auto made = std::make_shared<Clip>(
                path ? path->path : QString(),
                name.value_or(isVideo ? QStringLiteral("Video Clip")
                                      : QStringLiteral("Unnamed Clip")),
                *duration, isVideo ? MediaType::video : MediaType::audio,
                smallIntegerField(clip, clip.channelCount).value_or(1), std::move(options));
            // Recorded here because the clip itself always carries a name, possibly the fallback
            // text. resolveBaseNameTracks() needs to know which names came from the description.
            if (name)
                namedClips_.insert(made->id());
            clips_.insert(made->id(), made);
            // The track holds only the clip's id and its start; the clip itself is found through
            // clips_.
            placed.append(PlacedClip{made->id(), *start});
        }
        return placed;
    }

    void addTrack(const DescribedTrack& track) {
        const auto trackType = textField(track, track.trackType);
        // A track without a type is audio. Any text other than exactly "audio", even "Audio",
        // makes it a video track.
        const bool isVideo = trackType && *trackType != QLatin1String("audio");
        QList<PlacedClip> placed = buildClips(track, isVideo);
        const auto trackName = textField(track, track.trackName);
        // A track is left out only when it has neither a placed clip nor a name. A named track
        // without clips is kept.
        if (placed.isEmpty() && !trackName)
            return;
        const QString rawName = trackName.value_or(isVideo ? QStringLiteral("Video Track")
                                                           : QStringLiteral("Unnamed Track"));
        const QString cleaned = cleanedTrackName(rawName);

        const bool ownChannels = holds(track, track.trackChannels);
        print_(QStringLiteral("[Parser] track=\"%1\" type=%2 channel=%3 channelCount=%4")
                   .arg(cleaned, shown(track.keys, track.trackType),
                        shown(track.keys, track.channel),
                        ownChannels ? shown(track.keys, track.trackChannels)
                                    : shown(track.keys, track.channelCount)));

        const auto channels = ownChannels ? smallIntegerField(track, track.trackChannels)
                                          : smallIntegerField(track, track.channelCount);
        // Tests the raw name, since cleaning has removed the "(Stereo)" mark. The mark counts only
        // when no channel number is given; without either, the track has one channel.
        const int channelCount =
            channels.value_or(rawName.endsWith(QLatin1String("(Stereo)")) ? 2 : 1);
        TrackOptions options;
        // Falls back to the cleaned track name, not to the display name read below, so the two
        // names of a track can differ from the start.
        options.proToolsName = textField(track, track.proToolsName).value_or(cleaned);
        options.channel = textField(track, track.channel);
        options.stereoPairId = textField(track, track.stereoPairId);
        // The stable sort keeps clips that start at the same sample in the order of the
        // description.
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
            return a.timelineStartSamples < b.timelineStartSamples;
        });
        options.clips = std::move(placed);
        const QString name = textField(track, track.displayName).value_or(cleaned);
        if (isVideo) {
            videoTracks_.append(
                Track(name, Category::others, MediaType::video, channelCount, std::move(options)));
        } else {
            // The classification is read for audio tracks only, so on a video track even a value
            // of the wrong kind goes unnoticed.
            const Category category = classificationOf(track);
            audioTracks_.append(
                Track(name, category, MediaType::audio, channelCount, std::move(options)));
        }
    }

    // Handles an entry of the separate `video_tracks` list, which is still plain JSON. An entry,
    // clip list or clip of the wrong kind stops the parse.
    void addVideoTrack(const Json& track) {
        if (!track.is_object())
            typeError("video track", track, "map");
        const QString name = cleanedTrackName(
            textField(track, "track_name").value_or(QStringLiteral("Video Track")));
        QList<PlacedClip> placed;
        if (const Json* clips = field(track, "clips")) {
            if (!clips->is_array())
                typeError("clips", *clips, "list");
            for (const Json& clip : *clips) {
                if (!clip.is_object())
                    typeError("clip", clip, "map");
                // All three values are read before the test below, so a value of the wrong kind
                // stops the parse even in a clip that would be skipped. The skip prints no
                // warning, unlike in buildClips().
                const auto duration = integerField(clip, "duration_samples");
                const auto start = integerField(clip, "timeline_start_samples");
                const auto clipName = textField(clip, "clip_name");
                if (!duration || !start)
                    continue;
                // The path stays empty and the channel count is fixed at one; no file key is
                // looked up for these clips.
                auto made = std::make_shared<Clip>(QString(),
                                                   clipName.value_or(QStringLiteral("Video Clip")),
                                                   *duration, MediaType::video, 1);
                clips_.insert(made->id(), made);
                placed.append(PlacedClip{made->id(), *start});
            }
        }
        print_(QStringLiteral("[Parser] video track=\"%1\" clips=%2")
                   .arg(name, QString::number(placed.size())));
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
            return a.timelineStartSamples < b.timelineStartSamples;
        });
        TrackOptions options;
        options.clips = std::move(placed);
        videoTracks_.append(Track(name, Category::video, MediaType::video, 1, std::move(options)));
    }

    static QList<Marker> markers(const Json* metadata, double fps, int sampleRate) {
        QList<Marker> list;
        // A missing or misshapen level on the way to the list means no markers, not an error.
        // Inside an entry, a comment or type that is not a text does stop the parse.
        const Json* tier2 = metadata ? field(*metadata, "tier_2") : nullptr;
        const Json* entries = tier2 ? field(*tier2, "markers") : nullptr;
        if (!metadata || !metadata->is_object() || !tier2 || !tier2->is_object() || !entries ||
            !entries->is_array())
            return list;
        for (const Json& entry : *entries) {
            if (!entry.is_object())
                continue;
            Marker marker;
            double position = 0;
            if (const Json* value = field(entry, "position"); value && value->is_number())
                position = std::trunc(value->get<double>());
            // A position of 50 at 25 frames per second and 48000 samples per second gives 50 / 25
            // * 48000 = 96000. The fraction of a position is cut before this, a missing or
            // non-numeric one counts as 0, and a result that does not fit becomes 0. The test
            // keeps a zero rate from dividing.
            if (fps > 0)
                marker.positionSamples = roundToSamples(position / fps * sampleRate).value_or(0);
            marker.comment = textField(entry, "comment").value_or(QString());
            marker.type = textField(entry, "type").value_or(QStringLiteral("CommentMarker"));
            list.append(std::move(marker));
        }
        return list;
    }

    // Pro Tools refuses two tracks of one name. A repeated name gets ".1", ".2", ... in
    // track order, skipping any suffix that another track already carries.
    void makeProToolsNamesUnique() {
        QHash<QString, int> counts;
        QSet<QString> taken;
        // All names are collected before any is changed, so a suffix carried by a later track is
        // avoided as well.
        for (const Track& track : audioTracks_) {
            ++counts[track.proToolsName()];
            taken.insert(track.proToolsName());
        }
        QHash<QString, int> seen;
        for (Track& track : audioTracks_) {
            const QString old = track.proToolsName();
            if (counts.value(old) < 2)
                continue;
            // The first track of a name has k = 0 and keeps it. For "Amb", "Amb", "Amb.1", "Amb",
            // the second track finds "Amb.1" taken and becomes "Amb.2"; the fourth starts at 2,
            // finds that taken too and becomes "Amb.3".
            int k = seen[old]++;
            if (k == 0)
                continue;
            QString renamed = old + QLatin1Char('.') + QString::number(k);
            while (taken.contains(renamed))
                renamed = old + QLatin1Char('.') + QString::number(++k);
            taken.insert(renamed);
            TrackChanges changes;
            changes.proToolsName = renamed;
            // The display name follows only when it was the same text; a different one given by
            // the description stays as it is.
            if (track.name() == old)
                changes.name = renamed;
            track = track.copyWith(std::move(changes));
            print_(QStringLiteral("[Parser] Dedup track \"%1\" \u2192 \"%2\"").arg(old, renamed));
        }
    }

    // A plain track beside an L/R pair of its name often repeats the pair's audio: it is
    // dropped when every one of its clips is already on the pair (same start and length,
    // and same name where both clips were named), else kept under a name that tells it
    // apart from the pair.
    void resolveBaseNameTracks() {
        using ClipKey = std::tuple<Samples, Samples>;
        // What the tracks of one pair hold, both sides together. A clip's place enters `keys` in
        // any case, and also one of the other two members, depending on whether the clip was
        // named.
        struct PairClips {
            std::set<ClipKey> keys;
            QHash<QString, QSet<QString>> namesAt; // "start|length" -> names of named clips
            QSet<QString> unnamedAt;               // "start|length" of clips without a name
        };
        QHash<QString, PairClips> pairs;
        auto where = [](Samples start, Samples length) {
            return QString::number(start) + QLatin1Char('|') + QString::number(length);
        };
        for (const Track& track : audioTracks_) {
            const QString lower = track.name().toLower();
            if (!shortSideSuffix(lower))
                continue;
            // The key is the lower-case name without its two-character side suffix, so "Amb.L" and
            // "amb.R" share the entry "amb". One side alone is enough to create it.
            PairClips& pair = pairs[lower.chopped(2)];
            for (const PlacedClip& placed : track.clips()) {
                const auto clip = clips_.value(placed.clipId);
                if (!clip)
                    continue;
                pair.keys.insert({placed.timelineStartSamples, clip->durationSamples()});
                const QString at = where(placed.timelineStartSamples, clip->durationSamples());
                if (namedClips_.count(clip->id()) > 0)
                    pair.namesAt[at].insert(pairClipBaseName(clip->clipName()));
                else
                    pair.unnamedAt.insert(at);
            }
        }
        if (pairs.isEmpty())
            return;

        QList<qsizetype> dropped;
        for (qsizetype i = 0; i < audioTracks_.size(); ++i) {
            const Track& track = audioTracks_[i];
            const QString lower = track.name().toLower();
            // Leaves alone the sides themselves and tracks whose name has no pair. Names compare
            // in lower case, so "AMB" is matched with the pair of "Amb.L".
            if (shortSideSuffix(lower) || !pairs.contains(lower))
                continue;
            const PairClips& pair = pairs[lower];
            // Starts as true, so a plain track without clips beside a pair is dropped as well.
            bool allOnPair = true;
            for (const PlacedClip& placed : track.clips()) {
                const auto clip = clips_.value(placed.clipId);
                if (!clip)
                    continue;
                const QString at = where(placed.timelineStartSamples, clip->durationSamples());
                bool onPair =
                    pair.keys.count({placed.timelineStartSamples, clip->durationSamples()}) > 0;
                // Names decide only if this clip was named and no unnamed clip of the pair sits at
                // the same place; otherwise start and length are enough. A clip "Amb" matches
                // "Amb.L" there, while against "Rain.L" and "Rain.R" alone it counts as unique and
                // keeps the track.
                if (onPair && namedClips_.count(clip->id()) > 0 && !pair.unnamedAt.contains(at))
                    onPair = pair.namesAt.value(at).contains(pairClipBaseName(clip->clipName()));
                if (!onPair) {
                    allOnPair = false;
                    break;
                }
            }
            if (allOnPair) {
                dropped.append(i);
                continue;
            }
            const QString renamed =
                track.name() + (track.channelCount() < 2 ? QStringLiteral(" (Mono)")
                                                         : QStringLiteral(" (Stereo)"));
            print_(QStringLiteral("[Parser] Renamed \"%1\" \u2192 \"%2\" (has unique clips, L/R "
                                  "pair exists)")
                       .arg(track.name(), renamed));
            TrackChanges changes;
            // Only the display name changes; the name made unique in the earlier pass stays.
            changes.name = renamed;
            audioTracks_[i] = track.copyWith(std::move(changes));
        }
        // The indices were collected in rising order. Removing from the back keeps the remaining
        // ones valid, whereas removing index 1 first would shift a later index 3 to 2.
        for (auto it = dropped.crbegin(); it != dropped.crend(); ++it) {
            print_(QStringLiteral("[Parser] Dropping duplicate base-name track \"%1\" (clips "
                                  "already on L/R pair)")
                       .arg(audioTracks_[*it].name()));
            audioTracks_.removeAt(*it);
        }
    }

    // The name a pair clip would carry on the plain track: "Amb.L" and "amb_r" read "amb".
    static QString pairClipBaseName(const QString& name) {
        const QString lower = name.toLower();
        return shortSideSuffix(lower) ? lower.chopped(2) : lower;
    }

    // Called without testing it first, so the caller must pass a callable function, and it must
    // outlive the parser.
    const PrintFn& print_;
    // Owns each clip made so far under its id. Dropping a track does not remove its clips from
    // here.
    ClipMap clips_;
    std::set<ClipId> namedClips_;
    QList<Track> audioTracks_;
    QList<Track> videoTracks_;
};

} // namespace

Result<Project> parseExtractedAAFData(const SessionDescription& description, const PrintFn& print) {
    try {
        // Only ParseFailure becomes an Error; any other exception passes on to the caller.
        return Parser(print).parse(description);
    } catch (const ParseFailure& failure) {
        return Error{failure.message};
    }
}

Result<Project> parseExtractedAAFData(const Json& description, const PrintFn& print) {
    // Decoding failures are returned with their own text before any Parser exists, so nothing has
    // been printed by the parser in that case.
    const auto decoded = decodeSessionDescription(description);
    if (!decoded)
        return Error{decoded.error()};
    return parseExtractedAAFData(*decoded, print);
}

} // namespace mirelo
