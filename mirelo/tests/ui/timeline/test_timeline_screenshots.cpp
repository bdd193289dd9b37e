// The timeline screen's states saved as screenshots for review (run under a virtual X display
// by ctest, offscreen elsewhere).
#include "screenshots.h"
#include "timeline_screen_support.h"

#include "services/playback/player_notifier.h"
#include "ui/timeline/player_controls.h"

#include <QCoroTask>
#include <QEnterEvent>

namespace mirelo {
namespace {

using testing_support::generatedProject;
using testing_support::saveForReview;
using testing_support::settle;

class TimelineScreenshots : public testing_support::TimelineScreenTest {};

TEST_F(TimelineScreenshots, EmptyStates) {
    open();
    saveForReview(view(), QStringLiteral("timeline-no-project"));
    context->project().project.update(
        {std::nullopt, QStringLiteral("the session description has no \"tracks\" key")});
    settle();
    saveForReview(view(), QStringLiteral("timeline-parse-error"));
    load(generatedProject(0, 1));
    saveForReview(view(), QStringLiteral("timeline-no-tracks"));
}

// Two AAFs merged on one timeline: no separator above the first block, 36 pixels between the
// blocks, their boundary and the section label at the left edge.
TEST_F(TimelineScreenshots, TwoAafBlocks) {
    const auto aafOf = [](int track, TrackOptions& options) {
        options.sourceAafName =
            track < 3 ? QStringLiteral("Reel 1.aaf") : QStringLiteral("Reel 2.aaf");
    };
    ProjectFields fields;
    const Project generated = generatedProject(6, 12, QStringLiteral("Reels 1 and 2"), aafOf);
    fields.name = generated.name();
    fields.clips = generated.clips();
    fields.tracks = generated.tracks();
    fields.durationSamples = generated.durationSamples();
    fields.markers = {{QStringLiteral("Reel 1"), 0, QStringLiteral("BoundaryMarker")},
                      {QStringLiteral("Reel 2"), 6 * 60 * 48000, QStringLiteral("BoundaryMarker")},
                      {QStringLiteral("Scene 4"), 3 * 60 * 48000, QStringLiteral("CommentMarker")}};
    VisualizerOptions options;
    options.onToggleOriginal = [] {};
    options.onSourceTap = [] {};
    open(std::move(options));
    load(Project(std::move(fields)));
    ASSERT_EQ(view().displayItems().size(), 8);
    EXPECT_EQ(rows().itemHeight(0), 0);
    EXPECT_EQ(rows().itemHeight(4), 36);
    context->visualizer().setSelectedTrackId(view().displayTracks().at(1).id());
    settle();
    saveForReview(view(), QStringLiteral("timeline-two-aaf-blocks"));
}

// The corner toggles lit, the busy chip, the original toggle on, a clip selected and the view
// scrolled into the project with the playhead in it.
TEST_F(TimelineScreenshots, LitToggles) {
    const Project project = generatedProject(14, 20, QStringLiteral("Feature reel 3"));
    VisualizerOptions options;
    options.onToggleOriginal = [] {};
    options.onSourceTap = [] {};
    options.statusText = QStringLiteral("Classifying clips… 42 of 120");
    open(std::move(options));
    context->project().showingOriginal.toggle();
    load(project);
    context->player().toggleSolo(project.tracks().at(2).id());
    context->player().toggleMuteFor(project.tracks().at(4).id(), {project.tracks().at(4).id()});
    context->visualizer().toggleMarkers();
    for (int i = 0; i < 5; ++i)
        view().zoomIn();
    settle();
    QCoro::waitFor(context->player().seek(9 * 60 * 48000));
    settle();
    driver.advanceBy(400);
    const Track& track = project.tracks().at(3);
    context->visualizer().selectClipRef(
        {track.id(), track.clips().at(55).clipId, track.clips().at(55).timelineStartSamples});
    settle();
    saveForReview(view(), QStringLiteral("timeline-lit-toggles"));
}

// Playing with the grabber and the looper on, the pointer on "next clip", a speech clip that
// lacks its scene and take selected: the transport lit and the panel with its warning.
TEST_F(TimelineScreenshots, TransportPlayingAndTheClipPanelWarning) {
    const Project project = generatedProject(6, 10, QStringLiteral("Reel 2 dialogue"));
    open();
    load(project);
    const Track& speech = project.tracks().at(0);
    context->visualizer().setSelectedTrackId(speech.id());
    context->visualizer().selectClipRef(
        {speech.id(), speech.clips().at(12).clipId, speech.clips().at(12).timelineStartSamples});
    context->player().setMove(true);
    context->player().setLooper(true);
    QCoro::waitFor(context->player().seek(speech.clips().at(12).timelineStartSamples + 48000));
    QCoro::waitFor(context->player().play(speech, project));
    settle();
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(&view().playerControls().nextButton(), &enter);
    driver.advanceBy(400);
    saveForReview(view(), QStringLiteral("timeline-transport-playing-clip-panel"));
    QCoro::waitFor(context->player().stop());
}

} // namespace
} // namespace mirelo
