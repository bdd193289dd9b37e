// What the session data page's tests share: the notifiers the page and its columns read, over a
// temporary support folder (so sessionData.json and templateTracks.json are the real files), a
// small project described track by track, and a scripted live read of the template tracks.
#pragma once

#include "core/model/project.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "io/settings/session_data_notifier.h"
#include "io/settings/template_tracks_notifier.h"
#include "screenshots.h"
#include "ui/app/theme.h"
#include "ui/session_data/match_template_model.h"

#include <QApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace mirelo::testing_support {

// One track of a test project: fixed id "t-<name>", one clip per tag (none: untagged).
struct TrackSketch {
    QString name;
    Category category = Category::speech;
    std::vector<std::optional<QString>> tags = {};
    std::optional<QString> group = std::nullopt;
    std::optional<QString> proToolsName = std::nullopt;
    MediaType mediaType = MediaType::audio;
};

inline TrackId trackIdOf(const QString& name) {
    return TrackId(QStringLiteral("t-") + name);
}

inline Project projectOf(const std::vector<TrackSketch>& sketches, int sampleRate = 48000) {
    ProjectFields fields;
    fields.name = QStringLiteral("Reel 1");
    fields.sampleRate = sampleRate;
    for (const TrackSketch& sketch : sketches) {
        TrackOptions options;
        options.id = trackIdOf(sketch.name);
        options.proToolsName = sketch.proToolsName;
        options.sourceAafName = sketch.group;
        Samples start = 0;
        for (const auto& tag : sketch.tags) {
            ClipOptions clipOptions;
            clipOptions.subcategory = tag;
            auto clip =
                std::make_shared<Clip>(QStringLiteral("/audio/") + sketch.name + ".wav",
                                       sketch.name, 48000, sketch.mediaType, 1, clipOptions);
            fields.clips.insert(clip->id(), clip);
            options.clips.append({clip->id(), start});
            start += 96000;
        }
        fields.tracks.append(Track(sketch.name, sketch.category, sketch.mediaType, 1, options));
    }
    fields.durationSamples = 10 * 48000;
    return Project(std::move(fields));
}

// Settings where speech, music and effects each choose a template track and effects fold
// their left and right tracks.
inline ImportSettings matchSettings() {
    ImportSettings settings;
    CategorySettings& categories = settings.categorySettings;
    categories.selectedProToolsTracks = {{Category::speech, QStringLiteral("DIA")},
                                         {Category::music, QStringLiteral("MX")},
                                         {Category::sfx, QStringLiteral("FX")}};
    categories.subTrackOverride.set(QStringLiteral("fx-foley"), QStringLiteral("FOLEY"));
    categories.monoToStereo = {{Category::sfx, true}};
    return settings;
}

// The notifiers of the page over a temporary support folder, and a live read of the open
// session's tracks answered by the test.
struct SessionDataWorld {
    QTemporaryDir support;
    QStringList printed;
    PrintFn print = [this](const QString& line) { printed << line; };
    SessionDataNotifier sessionData{support.path(), print};
    TemplateTracksNotifier templateTracks{support.path(), print};
    ValueNotifier<ImportSettings> importSettings{matchSettings()};
    ProjectNotifier project{importSettings, print};
    ValueNotifier<std::optional<QString>> templatePath{std::nullopt};
    ValueNotifier<std::optional<MultiAafManifest>> manifest{std::nullopt};
    std::vector<TemplateTrack> live = {{QStringLiteral("DIA"), QStringLiteral("#3366FF")},
                                       {QStringLiteral("MX"), QStringLiteral("#22AA55")},
                                       {QStringLiteral("FX"), QString()},
                                       {QStringLiteral("FOLEY"), QStringLiteral("#AA8800")}};
    bool liveFails = false;
    int liveReads = 0;

    void load(const std::vector<TrackSketch>& sketches) {
        project.update({projectOf(sketches), std::nullopt}, MovementLog::clear);
    }
    MatchTemplatePartners partners() {
        return {project,
                sessionData,
                importSettings,
                templateTracks,
                templatePath,
                manifest,
                [this]() -> QCoro::Task<std::vector<TemplateTrack>> {
                    ++liveReads;
                    if (liveFails)
                        throw std::runtime_error("Pro Tools is not ready: no session");
                    // A copy: the task would move from a member handed to co_return.
                    co_return std::vector<TemplateTrack>(live);
                },
                print};
    }
    std::shared_ptr<MatchTemplateModel> model(MatchMode mode = MatchMode::import) {
        return std::make_shared<MatchTemplateModel>(partners(), mode);
    }
    QStringList trackNames() const {
        QStringList names;
        for (const Track& track : project.project()->tracks())
            names << track.name();
        return names;
    }
    Category categoryOf(const QString& name) const {
        return project.project()->getTrackById(trackIdOf(name))->category();
    }
    std::optional<QString> routeOf(const QString& key) const {
        const QString* stored = sessionData.value().trackRoutings.find(key);
        return stored ? std::optional(*stored) : std::nullopt;
    }
};

inline void pump() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace mirelo::testing_support
