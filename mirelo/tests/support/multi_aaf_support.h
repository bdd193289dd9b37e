#pragma once

#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/model/project.h"
#include "test_support.h"
#include "core/time/sample_conversion_operations.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <algorithm>
#include <limits>

namespace mirelo::testing_support {

// A merged project and its manifest, made from the info replies of the AAF service the
// simplest way a merge can go: each AAF starts at its own start timecode, its audio tracks
// in reply order are its raw tracks, each parsed under its own name and placed on the
// merged track of that name, so that AAFs with equal track names share merged tracks.
struct MergedFixture {
    MultiAafManifest manifest;
    Project project{ProjectFields{}};
};

inline QString jsonText(const nlohmann::json& value, const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : QString();
}

// `arrangedStarts`, when given, places each AAF there (absolute samples at its rate) instead of
// at its own start timecode.
inline MergedFixture mergeInfoReplies(const QList<std::pair<nlohmann::json, QString>>& replies,
                                      const QList<Samples>& arrangedStarts = {}) {
    MergedFixture merged;
    merged.manifest.originSample = std::numeric_limits<Samples>::max();
    for (const auto& [reply, path] : replies) {
        const auto& session = reply.at("session_info");
        MultiAafManifestEntry entry;
        entry.aafPath = path;
        entry.name = path.mid(path.lastIndexOf(u'/') + 1);
        entry.sampleRate = session.at("sample_rate").get<int>();
        entry.fps = session.at("timeline_fps").get<double>();
        entry.timecodeStart = jsonText(session, "timecode_start");
        entry.startSample = arrangedStarts.size() > merged.manifest.entries.size()
                                ? arrangedStarts[merged.manifest.entries.size()]
                                : timecodeToSamples(*Timecode::tryParse(entry.timecodeStart),
                                                    entry.sampleRate, entry.fps);
        merged.manifest.originSample = std::min(merged.manifest.originSample, entry.startSample);
        merged.manifest.entries.append(entry);
    }

    ProjectBuilder builder;
    QStringList trackOrder;
    QHash<QString, TrackOptions> tracks;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        MultiAafManifestEntry& entry = merged.manifest.entries[i];
        const Samples offset = entry.startSample - merged.manifest.originSample;
        for (const auto& track : replies[i].first.at("tracks")) {
            if (jsonText(track, "track_type") != QLatin1String("audio"))
                continue;
            const QString name = jsonText(track, "track_name");
            entry.rawIndexByTrack.insert(name, static_cast<int>(entry.rawTrackNames.size()));
            entry.rawTrackNames.append(name);
            entry.placements.append({name, name});
            // A track without clips is still one merged track, once.
            if (!trackOrder.contains(name))
                trackOrder.append(name);
            for (const auto& clip : track.at("clips")) {
                const auto made = builder.clip(jsonText(clip, "clip_name"));
                entry.trackOfClip.insert(made->id(), name);
                tracks[name].clips.append(
                    {made->id(), offset + clip.at("timeline_start_samples").get<Samples>()});
            }
        }
    }
    for (const QString& name : trackOrder) {
        TrackOptions options = tracks.value(name);
        std::sort(options.clips.begin(), options.clips.end(),
                  [](const PlacedClip& a, const PlacedClip& b) {
                      return a.timelineStartSamples < b.timelineStartSamples;
                  });
        builder.track(name, Category::unknown, {}, 1, std::move(options));
    }
    merged.project = builder.build();
    return merged;
}

} // namespace mirelo::testing_support
