// What the timeline's tests and its benchmark share: an application context whose player runs on
// the silent output and a virtual clock with nothing else started, and generated projects.
#pragma once

#include "core/model/project.h"
#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"
#include "services/playback/playback_clock.h"
#include "services/protools/pt_session_watch_notifier.h"
#include "ui/app/app_context.h"

#include <functional>
#include <memory>

namespace mirelo::testing_support {

// A poll clock that never ticks: the Pro Tools watch stays quiet.
class QuietPollClock final : public PollClock {
public:
    void start(Tick) override {}
};

inline AppPartners quietPartners() {
    AppPartners partners;
    partners.sessionWatch = [](PstlService& service) {
        PtSessionWatchNotifier::Options options;
        options.clock = std::make_unique<QuietPollClock>();
        options.log = [](std::string_view) {};
        return std::make_unique<PtSessionWatchNotifier>(service, std::move(options));
    };
    partners.playbackClock = std::make_unique<VirtualClock>();
    partners.audioOutput = [](audiohost::NativeAudioPlayer& player) {
        player.setOutput(std::make_unique<audiohost::SilentOutput>(player.mixer()));
    };
    return partners;
}

// A project of `tracks` audio tracks at 48 kHz, each with a five-second clip every ten seconds
// for `minutes`; `adjust` may change each track's options before it is made.
inline Project generatedProject(int tracks, int minutes, const QString& name = "Generated",
                                std::function<void(int, TrackOptions&)> adjust = {}) {
    ProjectFields fields;
    fields.name = name;
    const Samples rate = 48000;
    static constexpr Category categories[] = {Category::speech, Category::sfx, Category::music,
                                              Category::others};
    for (int t = 0; t < tracks; ++t) {
        TrackOptions options;
        for (int c = 0; c < minutes * 6; ++c) {
            auto clip = std::make_shared<Clip>(QStringLiteral("/audio/%1-%2.wav").arg(t).arg(c),
                                               QStringLiteral("Clip %1-%2").arg(t).arg(c), 5 * rate,
                                               MediaType::audio, 1);
            options.clips.append(PlacedClip{clip->id(), Samples(c) * 10 * rate});
            fields.clips.insert(clip->id(), clip);
        }
        if (adjust)
            adjust(t, options);
        fields.tracks.append(Track(QStringLiteral("Track %1").arg(t + 1),
                                   categories[t % std::size(categories)], MediaType::audio, 1,
                                   std::move(options)));
    }
    fields.durationSamples = Samples(minutes) * 60 * rate;
    return Project(std::move(fields));
}

// The fields of a generated project, for a test to add markers, a start timecode or metadata.
inline ProjectFields generatedFields(int tracks, int minutes, const QString& name = "Generated") {
    const Project generated = generatedProject(tracks, minutes, name);
    ProjectFields fields;
    fields.name = generated.name();
    fields.clips = generated.clips();
    fields.tracks = generated.tracks();
    fields.durationSamples = generated.durationSamples();
    return fields;
}

} // namespace mirelo::testing_support
