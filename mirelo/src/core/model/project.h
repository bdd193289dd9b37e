#pragma once

#include "core/model/clip.h"
#include "core/model/marker.h"
#include "core/model/track.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace mirelo {

// Every clip of a session by id. The map is built once per loaded project and shared by
// all its copies; the clips themselves are shared objects (see Clip).
using ClipMap = QMap<ClipId, std::shared_ptr<Clip>>;

struct ProjectFields {
    QString name = QStringLiteral("Untitled Project");
    ClipMap clips = {};
    QList<Track> tracks = {};
    QList<Marker> markers = {};
    Samples durationSamples = 0;
    int sampleRate = 48000;
    double fps = 25.0;
    QString timecodeStart = QStringLiteral("00:00:00:00");
    std::optional<QVariantMap> metadata = std::nullopt;
};

// What a copy of a project may change; everything else is shared with the original.
struct ProjectChanges {
    std::optional<QList<Track>> tracks = std::nullopt;
    std::optional<QVariantMap> metadata = std::nullopt;
};

// One analysed session: an immutable value. Edits build a new project, so an older one
// stays a valid snapshot for undo. Lists are implicitly shared, so copies are cheap.
class Project {
public:
    explicit Project(ProjectFields fields);

    Project copyWith(ProjectChanges changes = {}) const;

    const QString& name() const { return fields_.name; }
    const ClipMap& clips() const { return fields_.clips; }
    // In display order: a parsed project lists its video tracks first.
    const QList<Track>& tracks() const { return fields_.tracks; }
    const QList<Marker>& markers() const { return fields_.markers; }
    Samples durationSamples() const { return fields_.durationSamples; }
    int sampleRate() const { return fields_.sampleRate; }
    double fps() const { return fields_.fps; }
    const QString& timecodeStart() const { return fields_.timecodeStart; }
    const std::optional<QVariantMap>& metadata() const { return fields_.metadata; }

    // The clip of that id, or null.
    std::shared_ptr<Clip> getClip(const ClipId& id) const;
    // The clip's name; "" for an unknown id.
    QString getNameClip(const ClipId& id) const;
    // The clip's length; 0 for an unknown id.
    Samples getDurationSamplesClipById(const ClipId& id) const;
    // Null without tracks; the first track when the id is absent or unknown.
    const Track* getTrackById(const std::optional<TrackId>& id) const;
    // The track at the index, or null outside the list.
    const Track* getTrackByIndex(qsizetype index) const;

private:
    ProjectFields fields_;
};

} // namespace mirelo
