// The toolbar's transport on the real player (silent output, virtual clock): which controls are
// enabled and lit where the playhead stands, what a tap on each asks of the player, and the
// looks saved for review.
#include "recording_player.h"
#include "screenshots.h"
#include "timeline_screen_support.h"

#include "ui/timeline/player_controls.h"

#include <QCoroTask>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>

#include <functional>

namespace mirelo {
namespace {

using testing_support::RecordingPlayer;
using testing_support::saveForReview;
using testing_support::settle;

using testing_support::seconds;

// Sends real widget events to the transport toolbar and compares the calls that reach the player
// with the expected ones. The toolbar is given a RecordingPlayer wrapped around the context's real
// player, so a test can read both the recorded calls and the state they lead to. A test calls
// standAt first, which places the real player and empties the record; tap then returns only what
// its own click caused. hover and leave send pointer events directly and move the animation driver
// on, so that looks are read after the change has had time to show.
class PlayerControlsTest : public testing_support::TimelineScreenTest {
protected:
    void SetUp() override {
        TimelineScreenTest::SetUp();
        // The recorder wraps the context's player, so the base SetUp has to run before this line.
        recorder = std::make_shared<RecordingPlayer>(context->player());
        recorder->nameTracksOf(project);
        ground = std::make_unique<testing_support::DialogGround>();
        auto* layout = new QHBoxLayout(ground.get());
        layout->setContentsMargins(16, 12, 16, 12);
        // Held as a raw pointer because ground is its Qt parent and deletes it; controls must not
        // be used once ground is reset.
        controls = new PlayerControls(recorder, ground.get());
        layout->addWidget(controls);
        controls->setProject(project, project.tracks().at(0));
        ground->show();
        settle();
    }
    void TearDown() override {
        // Goes from user to used: ground deletes the controls, which were given the recorder, then
        // the recorder goes, and only then does the base class tear down what lies under it.
        ground.reset();
        recorder.reset();
        TimelineScreenTest::TearDown();
    }

    // Puts the real player where a case starts, then forgets the calls that took.
    void standAt(double playheadSeconds, bool playing = false) {
        PlayerNotifier& player = context->player();
        testing_support::placePlayer(player, project, seconds(playheadSeconds), playing);
        settle();
        // ASSERT_EQ returns from the function it stands in, which is why standAt returns void. If
        // the player did not arrive, the record is not emptied and the test body carries on after
        // the call.
        ASSERT_EQ(player.value().playheadSample, seconds(playheadSeconds));
        ASSERT_EQ(player.value().isPlaying, playing);
        // Placing the player must not count as something a button asked for, so the record is
        // emptied last, after settling.
        recorder->take();
    }
    // Returns the calls in the order they were made. The record has to be empty beforehand, which
    // standAt sees to, and events are settled before reading so that calls made after the click
    // itself are included.
    QStringList tap(QAbstractButton& button) {
        QTest::mouseClick(&button, Qt::LeftButton);
        settle();
        return recorder->take();
    }
    void hover(QWidget& widget) {
        // The event carries the same point in the widget's, the ground's and the screen's
        // coordinates. mapTo needs ground to be an ancestor of the widget, so this works only for
        // widgets placed inside it.
        QEnterEvent enter(QPointF(4, 4), widget.mapTo(ground.get(), QPointF(4, 4)),
                          widget.mapToGlobal(QPointF(4, 4)));
        QCoreApplication::sendEvent(&widget, &enter);
        driver.advanceBy(200);
    }
    void leave(QWidget& widget) {
        QEvent leaving(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leaving);
        driver.advanceBy(200);
    }

    // The cases below depend on this layout: the first track has clips starting at 10 s and 30 s,
    // the last one over by 36 s, the third track has no clips, and the project ends at 40 s.
    // Changing it means working out their expected values again.
    const Project project = testing_support::transportProject();
    std::shared_ptr<RecordingPlayer> recorder;
    std::unique_ptr<testing_support::DialogGround> ground;
    PlayerControls* controls = nullptr;
};

TEST_F(PlayerControlsTest, EveryIconIsAmongTheResources) {
    // A wrong asset path would still compile and show only as an empty button, so every icon is
    // loaded here and a failing one is named.
    for (const QString& asset :
         {toolbar_icons::select, toolbar_icons::move, toolbar_icons::beginning,
          toolbar_icons::previous, toolbar_icons::backward, toolbar_icons::play,
          toolbar_icons::pause, toolbar_icons::forward, toolbar_icons::next, toolbar_icons::loop})
        EXPECT_TRUE(TintedSvgIcon(asset).loads()) << asset.toStdString();
}

TEST_F(PlayerControlsTest, TooltipsCarryTheKeyHints) {
    // Both lists must keep the same button order, since they are compared place by place. The play
    // button's tip depends on the player's state: it reads "Play" here because nothing is playing,
    // and "Pause" otherwise.
    const QStringList tips{
        controls->selectorTool().toolTip(),  controls->grabberTool().toolTip(),
        controls->stopButton().toolTip(),    controls->previousButton().toolTip(),
        controls->backButton().toolTip(),    controls->playButton().toolTip(),
        controls->forwardButton().toolTip(), controls->nextButton().toolTip(),
        controls->loopButton().toolTip()};
    EXPECT_EQ(tips,
              (QStringList{"Selector tool (E)", "Grabber tool (E)", "Stop and return to start (⏎)",
                           "Previous clip / start of current clip (⇧←)", "-10 seconds (←)",
                           "Play (␣)", "+10 seconds (→)", "Next clip (⇧→)", "Looper (L)"}));
}

TEST_F(PlayerControlsTest, ClipButtonsFollowWhereThePlayheadStands) {
    // Previous is enabled from the first clip's start onwards, that position included: at 5 s it
    // is off, at exactly 10 s it is on. Next is enabled as long as some clip starts later, so it
    // is off at 36 s. A track without clips disables both, wherever the playhead stands.
    const struct {
        const char* name;
        double playhead;
        int track;
        bool previous;
        bool next;
    } cases[] = {
        {"before the first clip", 5, 0, false, true},
        {"exactly at the first clip's start", 10, 0, true, true},
        {"inside a clip", 12, 0, true, true},
        {"in the gap between", 20, 0, true, true},
        {"after the last clip", 36, 0, true, false},
        {"a track without clips", 12, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The track changes from case to case, and the two buttons depend on the clips of the
        // track handed over here, not on those of the whole project.
        controls->setProject(project, project.tracks().at(c.track));
        standAt(c.playhead);
        EXPECT_EQ(controls->previousButton().isEnabled(), c.previous);
        EXPECT_EQ(controls->nextButton().isEnabled(), c.next);
        for (TransportButton* button : {&controls->previousButton(), &controls->nextButton()}) {
            // A disabled button has to look disabled too, so the cursor and the tint are checked
            // against the enabled state just verified.
            EXPECT_EQ(button->cursor().shape(),
                      button->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
            EXPECT_EQ(button->iconTint().rgba(), button->isEnabled()
                                                     ? ToolbarIconButton::enabledTint
                                                     : ToolbarIconButton::disabledTint);
        }
        // The rest are always enabled.
        for (TransportButton* button :
             {&controls->stopButton(), &controls->backButton(), &controls->playButton(),
              &controls->forwardButton(), &controls->loopButton()})
            EXPECT_TRUE(button->isEnabled());
    }
}

TEST_F(PlayerControlsTest, TogglesAndTheLooperAreLitByThePlayerState) {
    EXPECT_TRUE(controls->selectorTool().isLit());
    EXPECT_FALSE(controls->grabberTool().isLit());
    EXPECT_FALSE(controls->loopButton().isLit());
    // Set on the real player rather than by tapping, which shows that the lit state follows the
    // player and not the click. Nothing settles before the checks, so the controls must have
    // followed by the time the setters return.
    context->player().setMove(true);
    context->player().setLooper(true);
    EXPECT_FALSE(controls->selectorTool().isLit());
    EXPECT_TRUE(controls->grabberTool().isLit());
    EXPECT_TRUE(controls->loopButton().isLit());
    EXPECT_EQ(controls->loopButton().iconTint().rgba(), ToolbarIconButton::litTint);
    standAt(12, true);
    EXPECT_EQ(controls->playButton().iconAsset(), toolbar_icons::pause);
    EXPECT_EQ(controls->playButton().toolTip(), QStringLiteral("Pause (␣)"));
}

TEST_F(PlayerControlsTest, HoverLightsOnlyEnabledButtons) {
    standAt(36); // next clip is disabled
    hover(controls->nextButton());
    // The enter event is sent to the disabled button as well, so this checks that the button
    // itself ignores the hover.
    EXPECT_FALSE(controls->nextButton().isHovered());
    EXPECT_FALSE(controls->nextButton().isLit());
    hover(controls->playButton());
    EXPECT_TRUE(controls->playButton().isLit());
    leave(controls->playButton());
    EXPECT_FALSE(controls->playButton().isLit());
    // A tool toggle lights under the pointer whatever its state.
    hover(controls->grabberTool());
    // The grabber is not the active tool here, so only the pointer can have lit it.
    EXPECT_TRUE(controls->grabberTool().isLit());
}

TEST_F(PlayerControlsTest, EachTapAsksThePlayer) {
    using Button = std::function<QAbstractButton&()>;
    // The return type is spelled out because a lambda otherwise deduces a value, and a widget
    // cannot be copied. Each function fetches its button only when its case runs.
    const Button selector = [&]() -> QAbstractButton& { return controls->selectorTool(); };
    const Button grabber = [&]() -> QAbstractButton& { return controls->grabberTool(); };
    const Button stop = [&]() -> QAbstractButton& { return controls->stopButton(); };
    const Button previous = [&]() -> QAbstractButton& { return controls->previousButton(); };
    const Button back = [&]() -> QAbstractButton& { return controls->backButton(); };
    const Button play = [&]() -> QAbstractButton& { return controls->playButton(); };
    const Button forward = [&]() -> QAbstractButton& { return controls->forwardButton(); };
    const Button next = [&]() -> QAbstractButton& { return controls->nextButton(); };
    const Button loop = [&]() -> QAbstractButton& { return controls->loopButton(); };
    const QString first = QStringLiteral("seek %1").arg(seconds(10));
    const QString second = QStringLiteral("seek %1").arg(seconds(30));
    // Previous goes to the current clip's start when far enough into it, otherwise to the clip
    // before: 31.5 s gives 30 s, but 30.5 s gives 10 s. Ten-second steps stay inside the project:
    // 4 - 10 becomes 0, and 35 + 10 = 45 becomes 40. While playing, previous and next seek and
    // then play again. The selector sends setMove false even though move is already off.
    const struct {
        const char* name;
        double playhead;
        bool playing;
        Button button;
        // Compared as a whole, so order counts: stop has to come before the seek to 0.
        QStringList calls;
    } cases[] = {
        {"selector", 12, false, selector, {"setMove false"}},
        {"grabber", 12, false, grabber, {"setMove true"}},
        {"stop and return", 12, true, stop, {"stop", "seek 0"}},
        {"previous, 2 s into a clip: its start", 12, false, previous, {first}},
        {"previous, 0.5 s into the second clip: the first", 30.5, false, previous, {first}},
        {"previous, 1.5 s into the second clip: its own start", 31.5, false, previous, {second}},
        {"previous in the gap after the last: the last", 37, false, previous, {second}},
        {"previous while playing restarts there", 12, true, previous, {first, "play Dialog"}},
        {"back 10 s at 4 s: the start", 4, false, back, {"seek 0"}},
        {"back 10 s at 25 s", 25, false, back, {QStringLiteral("seek %1").arg(seconds(15))}},
        {"forward 10 s within the last 10 s: the project's end",
         35,
         false,
         forward,
         {QStringLiteral("seek %1").arg(seconds(40))}},
        {"play", 12, false, play, {"play Dialog"}},
        {"pause", 12, true, play, {"pause"}},
        {"next", 12, false, next, {second}},
        {"next while playing restarts there", 12, true, next, {second, "play Dialog"}},
        {"looper", 12, false, loop, {"setLooper true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each tap may move the playhead or start playback, so every case puts the player back to
        // its own start.
        standAt(c.playhead, c.playing);
        EXPECT_EQ(tap(c.button()), c.calls);
    }
}

TEST_F(PlayerControlsTest, WithNoTrackSelectedPlayUsesTheFirstTrack) {
    // The screen hands over the project's first track when nothing is selected.
    controls->setProject(project, *project.getTrackById(std::nullopt));
    standAt(0);
    EXPECT_EQ(tap(controls->playButton()), QStringList{"play Dialog"});
}

TEST_F(PlayerControlsTest, Looks) {
    standAt(5); // previous clip disabled
    saveForReview(*ground, QStringLiteral("player-controls-stopped"));
    hover(controls->playButton());
    // Previous is disabled at 5 s, so the picture should show play lit and previous unchanged
    // under the same kind of event.
    hover(controls->previousButton());
    saveForReview(*ground, QStringLiteral("player-controls-hover-play-and-disabled"));
    // Without this, play would still be hovered in the last picture, and its look there would not
    // come from playback alone.
    leave(controls->playButton());
    context->player().setMove(true);
    context->player().setLooper(true);
    standAt(36, true);
    // Gives the looks changed by the new state time to finish animating before the picture is
    // taken.
    driver.advanceBy(200);
    saveForReview(*ground, QStringLiteral("player-controls-playing-grabber-looper-lit"));
}

} // namespace
} // namespace mirelo
