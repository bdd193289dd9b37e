// The whole way with real material: the real AAF service extracts two fixtures' audio, and the
// player plays the parsed project through the native player's silent output in virtual time,
// the playhead following the frames rendered.
#include "playback_harness.h"
#include "real_weaver.h"

#include "core/support/json_fields.h"
#include "io/session_description_parser.h"

#include <gtest/gtest.h>

namespace mirelo::playback_testing {
namespace {

#if defined(WEAVER_EXE)
class PlaybackOfRealFixtures : public testing_support::RealWeaver {
protected:
    void SetUp() override {
        // The service writes extracted audio under the temporary folder; this run's own.
        setEnv("TMPDIR", scratch.path().toUtf8());
        RealWeaver::SetUp();
    }

    QTemporaryDir scratch;
};

TEST_F(PlaybackOfRealFixtures, ExtractedAudioPlaysWithThePlayheadFollowingTheRenderedFrames) {
    const char* const names[] = {
        "LibAAF/test/aaf/PR_WAV_Internal.aaf",
        "LibAAF/test/aaf/PT_PCM_Internal.aaf",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto text = QCoro::waitFor(service->fetchAafExtract(fixture(name)));
        if (!text) {
            if (lines.join('\n').contains(QStringLiteral(" 404")))
                GTEST_SKIP() << "this weaver has no extraction route yet";
            FAIL() << said();
        }
        const Json description = Json::parse(text->toStdString(), nullptr, false);
        ASSERT_FALSE(description.is_discarded());
        const Result<Project> project = parseExtractedAAFData(description, [](const QString&) {});
        ASSERT_TRUE(project) << project.error().toStdString();

        // From the first audio clip to the end of the project, at most three seconds.
        std::optional<Samples> first;
        for (const Track& track : project->tracks())
            if (track.mediaType() == MediaType::audio && !track.clips().isEmpty())
                first = std::min(first.value_or(track.clips().front().timelineStartSamples),
                                 track.clips().front().timelineStartSamples);
        ASSERT_TRUE(first);
        const int projectRate = project->sampleRate();
        const Samples span =
            std::min<Samples>(project->durationSamples() - *first, 3 * projectRate);
        ASSERT_GT(span, projectRate / 10);

        PlayerHarness h(Backend::native);
        h.player().updateSampleRate(projectRate);
        h.run(h.player().seek(*first));
        h.run(h.player().play(std::nullopt, *project));
        const std::vector<std::string> calls = h.takeCalls();
        EXPECT_TRUE(std::ranges::any_of(calls, [](const std::string& c) {
            return c.starts_with("loadAndPlay ");
        })) << "nothing started on the primary";

        // Position reports come every 30 ms of rendered audio, the software clock every 16 ms;
        // the playhead never runs ahead of the frames and never lags by more than a report.
        const Samples lag = projectRate * 40 / 1000;
        const milliseconds step(100);
        for (milliseconds elapsed = step; elapsed.count() * projectRate / 1000 < span;
             elapsed += step) {
            h.advance(step);
            const Samples rendered = *first + elapsed.count() * projectRate / 1000;
            EXPECT_LE(h.state().playheadSample, rendered) << elapsed.count() << " ms";
            EXPECT_GE(h.state().playheadSample, rendered - lag) << elapsed.count() << " ms";
            EXPECT_TRUE(h.state().isPlaying);
        }
        EXPECT_GT(h.takePeak(), 1e-4f) << "the rendered frames were silent";
        h.run(h.player().stop());
        EXPECT_FALSE(h.state().isPlaying);
    }
}
#endif

} // namespace
} // namespace mirelo::playback_testing
