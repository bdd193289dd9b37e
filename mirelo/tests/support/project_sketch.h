// A small project drawn track by track for the timeline's row and drag tests.
#pragma once

#include "core/model/project.h"

#include <memory>
#include <utility>
#include <vector>

namespace mirelo::testing_support {

// Tracks at 48 kHz with fixed ids ("t-<name>"), clips named and placed by hand, and placements
// of clips the project lacks.
class ProjectSketch {
public:
    struct TrackShape {
        QString name;
        int channels = 1;
        Category category = Category::speech;
        MediaType mediaType = MediaType::audio;
    };

    TrackId track(TrackShape shape) {
        tracks_.push_back({shape, {}});
        return idOf(shape.name);
    }
    ClipId clip(const TrackId& on, const QString& name, Samples start, Samples duration,
                int channels = 1, ClipOptions options = {}) {
        auto clip =
            std::make_shared<Clip>(QStringLiteral("/audio/") + name + ".wav", name, duration,
                                   MediaType::audio, channels, std::move(options));
        clips_.insert(clip->id(), clip);
        place(on, clip->id(), start);
        return clip->id();
    }
    // A placement of a clip id that the project does not hold.
    ClipId missingClip(const TrackId& on, Samples start) {
        const ClipId id(QStringLiteral("missing-%1").arg(start));
        place(on, id, start);
        return id;
    }
    Project build() const {
        ProjectFields fields;
        fields.name = QStringLiteral("Sketch");
        fields.clips = clips_;
        for (const auto& [shape, placed] : tracks_) {
            TrackOptions options;
            options.id = idOf(shape.name);
            options.clips = placed;
            fields.tracks.append(
                Track(shape.name, shape.category, shape.mediaType, shape.channels, options));
        }
        fields.durationSamples = 10 * 60 * 48000;
        return Project(std::move(fields));
    }

private:
    static TrackId idOf(const QString& name) { return TrackId(QStringLiteral("t-") + name); }
    void place(const TrackId& on, const ClipId& id, Samples start) {
        for (auto& [shape, placed] : tracks_) {
            if (idOf(shape.name) == on)
                placed.append({id, start});
        }
    }

    std::vector<std::pair<TrackShape, QList<PlacedClip>>> tracks_;
    ClipMap clips_;
};

} // namespace mirelo::testing_support
