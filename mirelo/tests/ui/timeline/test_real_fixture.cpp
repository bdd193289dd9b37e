// A real AAF analysed the way the single-AAF workflow does it (the real weaver extracts it, the
// application's parser reads the description) opens on the screen with its tracks, fitted.
#include "real_weaver.h"
#include "screenshots.h"
#include "timeline_screen_support.h"

#include "core/time/timeline_geometry.h"
#include "io/session_description_parser.h"
#include "ui/timeline/timeline_layers.h"

#include <QCoroTask>
#include <QEnterEvent>
#include <QJsonDocument>
#include <QLabel>

namespace mirelo {
namespace {

#if defined(WEAVER_EXE)
// Runs AAF fixtures through extraction, JSON parsing and the application's parser, then shows the
// resulting project on a Visualizer and compares the screen with the extracted data. The fixture
// base supplies the files and the service, and the code is compiled only where WEAVER_EXE is
// defined. ScreenShowing owns all that the shown screen needs, so it must outlive the references a
// test takes from it. Animations and the delays of hover cards run on clocks the tests control, so
// nothing waits for real time.
class RealFixtureOnTheTimeline : public testing_support::RealWeaver {};

// The timeline screen on a context of its own, showing `project`.
struct ScreenShowing {
    // The driver is installed before the screen exists, so that animations started while building
    // it already run on the test's time. The clock callback keeps `this`, so the object has to
    // stay where it was made.
    explicit ScreenShowing(const Project& project) {
        driver.install();
        VisualizerOptions options;
        options.animationClock = [this] { return driver.now(); };
        screen = std::make_unique<Visualizer>(context, std::move(options));
        // The first test uses the same width of 1400 for its expected horizontal scale; the two
        // must change together.
        screen->resize(1400, 820);
        screen->show();
        context.project().project.update({project, std::nullopt}, MovementLog::clear);
        testing_support::settle();
    }
    // The screen goes while the driver is still installed and its clock callback still valid. Left
    // to the members' own destruction, it would go only after uninstall.
    ~ScreenShowing() {
        screen.reset();
        driver.uninstall();
    }

    // The order of the members matters: context is initialised from support's path, and because
    // destruction runs backwards the temporary directory outlasts the context using it.
    testing_support::ManualAnimationDriver driver;
    QTemporaryDir support;
    AppContext context{support.path(), testing_support::quietPartners(), [](const QString&) {}};
    std::unique_ptr<Visualizer> screen;
};

TEST_F(RealFixtureOnTheTimeline, OpensWithItsTracksFittedVertically) {
    const QString aaf =
        fixture("LibAAF/test/aaf/PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel.aaf");
    // Runs the event loop until the coroutine has finished, so the rest of the test can be written
    // in sequence.
    const auto extracted = QCoro::waitFor(service->fetchAafExtract(aaf));
    ASSERT_TRUE(extracted) << said();
    // With exceptions turned off, malformed text gives a discarded value instead of throwing,
    // which the next line turns into a test failure.
    const auto description = Json::parse(extracted->toStdString(), nullptr, false);
    ASSERT_FALSE(description.is_discarded());
    auto project = parseExtractedAAFData(description, [](const QString&) {});
    ASSERT_TRUE(project) << project.error().toStdString();
    ASSERT_GE(project->tracks().size(), 2);

    ScreenShowing opened(*project);
    Visualizer& screen = *opened.screen;
    AppContext& context = opened.context;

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
    // The fit aims at 8 rows in view below 16 rows and at 12 from there on, but at no more than
    // exist. With 10 rows in a height of 720: 720 / 8 = 90, less 8 is 82, over 68 is about 1.21.
    // With 3 rows it would be 232 / 68, about 3.41, which is cut to 3.
    const double expected = std::clamp(
        (screen.rows().height() / double(std::min<qsizetype>(rows < 16 ? 8 : 12, rows)) - 8) / 68,
        0.5, 3.0);
    EXPECT_NEAR(context.visualizer().value().zoomY(), expected, 1e-9);
    EXPECT_DOUBLE_EQ(screen.pixelsPerSample(),
                     timeline::initialPixelsPerSample(1400, screen.totalSamples()));
    testing_support::saveForReview(screen, QStringLiteral("timeline-real-fixture"));
}

// A fixture with markers at 29.97 fps: with markers toggled on, each marker's card shows the
// timecode that the AAF service itself gives the marker.
TEST_F(RealFixtureOnTheTimeline, MarkerCardsShowTheServicesTimecodes) {
    const auto extracted =
        QCoro::waitFor(service->fetchAafExtract(fixture("LibAAF/test/aaf/MC_Markers.aaf")));
    ASSERT_TRUE(extracted) << said();
    const auto description = Json::parse(extracted->toStdString(), nullptr, false);
    ASSERT_FALSE(description.is_discarded());
    auto project = parseExtractedAAFData(description, [](const QString&) {});
    ASSERT_TRUE(project) << project.error().toStdString();
    // The metadata groups, as the workflow keeps them, for the source card.
    Json groups = Json::object();
    // A group absent from the description becomes an empty object, so all three keys are present.
    for (const char* key : {"session_info", "aaf_metadata", "summary"})
        groups[key] = description.value(key, Json::object());
    // The groups pass through JSON text because the two libraries share no type: one writes it, Qt
    // reads it back into a variant map.
    const Project withGroups = project->copyWith(
        {.metadata = QJsonDocument::fromJson(QByteArray::fromStdString(groups.dump()))
                         .toVariant()
                         .toMap()});
    const Json& expected = description["aaf_metadata"]["tier_2"]["markers"];
    // The loop below pairs the layer's marker i with entry i of this array, so the parser must
    // have dropped none.
    ASSERT_EQ(qsizetype(expected.size()), withGroups.markers().size());
    // Two or more are needed for the loop to check that a card closes before the next one opens.
    ASSERT_GE(expected.size(), 2u);

    ScreenShowing shown(withGroups);
    Visualizer& screen = *shown.screen;
    AppContext& context = shown.context;
    context.visualizer().toggleMarkers();
    testing_support::settle();
    // Close enough for the markers (a third of a second apart) to stand apart.
    while (screen.pixelsPerSample() < 0.008)
        screen.zoomIn();
    testing_support::settle();
    // A marker has a hover target only when it lies near the view, and the loop needs one for
    // each, so the view goes back to the start after zooming.
    screen.horizontalScroller().jumpTo(0);
    testing_support::settle();

    MarkerLayer& layer = *screen.findChild<MarkerLayer*>();
    ASSERT_TRUE(layer.isVisible());
    QString lastOpened;
    for (qsizetype i = 0; i < layer.markers().size(); ++i) {
        MarkerHoverTarget* target = layer.target(i);
        ASSERT_NE(target, nullptr) << i;
        QEnterEvent in(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(target, &in);
        ASSERT_TRUE(target->card().isOpen()) << i;
        QStringList values;
        for (const QLabel* label : target->card().card()->findChildren<QLabel*>("rowValue"))
            values.append(label->text());
        const Json& marker = expected[std::size_t(i)];
        // The expected text comes straight from the service's output, while the card's is worked
        // out from the marker's sample, so a difference of a single frame at 29.97 fps would fail
        // here.
        EXPECT_TRUE(values.contains(QString::fromStdString(marker.value("timecode", ""))))
            << i << ": " << values.join(u'|').toStdString();
        EXPECT_TRUE(values.contains(QStringLiteral("Descriptive Marker"))) << i;
        // The last card is left open on purpose, so that the saved picture shows one.
        if (i + 1 < layer.markers().size()) {
            QEvent out(QEvent::Leave);
            QCoreApplication::sendEvent(target, &out);
            // Cards close 120 ms after the pointer leaves. The cast relies on this context running
            // on a VirtualClock, which moves only when told to.
            static_cast<VirtualClock&>(context.clock()).advance(std::chrono::milliseconds(120));
            EXPECT_FALSE(target->card().isOpen()) << i;
        }
    }
    testing_support::saveForReview(screen, QStringLiteral("timeline-real-fixture-markers"));
}
#endif

} // namespace
} // namespace mirelo
