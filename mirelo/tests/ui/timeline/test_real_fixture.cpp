// A real AAF analysed the way the single-AAF workflow does it (the real weaver extracts it, the
// application's parser reads the description) opens on the screen with its tracks, fitted.
#include "real_weaver.h"
#include "screenshots.h"
#include "timeline_screen_support.h"

#include "core/time/timeline_geometry.h"
#include "io/session_description_parser.h"

#include <QCoroTask>

namespace mirelo {
namespace {

#if defined(WEAVER_EXE)
class RealFixtureOnTheTimeline : public testing_support::RealWeaver {};

TEST_F(RealFixtureOnTheTimeline, OpensWithItsTracksFittedVertically) {
    const QString aaf =
        fixture("LibAAF/test/aaf/PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel.aaf");
    const auto extracted = QCoro::waitFor(service->fetchAafExtract(aaf));
    ASSERT_TRUE(extracted) << said();
    const auto description = Json::parse(extracted->toStdString(), nullptr, false);
    ASSERT_FALSE(description.is_discarded());
    auto project = parseExtractedAAFData(description, [](const QString&) {});
    ASSERT_TRUE(project) << project.error().toStdString();
    ASSERT_GE(project->tracks().size(), 2);

    testing_support::ManualAnimationDriver driver;
    driver.install();
    QTemporaryDir support;
    AppContext context(support.path(), testing_support::quietPartners(), [](const QString&) {});
    VisualizerOptions options;
    options.animationClock = [&driver] { return driver.now(); };
    Visualizer screen(context, std::move(options));
    screen.resize(1400, 820);
    screen.show();
    context.project().project.update({*project, std::nullopt}, MovementLog::clear);
    testing_support::settle();

    EXPECT_EQ(screen.emptyStateText(), QString());
    const qsizetype rows = screen.displayTracks().size();
    EXPECT_EQ(screen.displayItems().size(), rows); // one AAF: no separators
    QStringList shown;
    for (const Track& track : screen.displayTracks())
        shown.append(track.name());
    QStringList all;
    for (const Track& track : project->tracks())
        all.append(track.name());
    // Without stereo categories every track is a row, video included.
    EXPECT_EQ(shown, all);
    const double expected = std::clamp(
        (screen.rows().height() / double(std::min<qsizetype>(rows < 16 ? 8 : 12, rows)) - 8) / 68,
        0.5, 3.0);
    EXPECT_NEAR(context.visualizer().value().zoomY(), expected, 1e-9);
    EXPECT_DOUBLE_EQ(screen.pixelsPerSample(),
                     timeline::initialPixelsPerSample(1400, screen.totalSamples()));
    testing_support::saveForReview(screen, QStringLiteral("timeline-real-fixture"));
    driver.uninstall();
}
#endif

} // namespace
} // namespace mirelo
