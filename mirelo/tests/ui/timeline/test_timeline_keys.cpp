// The timeline's keyboard handler on the real player (silent output, virtual clock) and the
// real view state: every row of the key table as QTest key presses on the element the handler
// is installed on, with the modifiers read from the keyboard's state.
#include "recording_player.h"
#include "timeline_screen_support.h"

#include "core/state/visualizer_notifier.h"
#include "ui/timeline/timeline_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTask>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace mirelo {
namespace {

using testing_support::RecordingPlayer;
using testing_support::seconds;
using testing_support::settle;

// The focus element: it notes the keys that went past the handler, the presses of the
// modifier keys themselves aside.
class KeyHost : public QWidget {
public:
    // Empty after a press means the handler consumed the key. arrange() clears the list, so it
    // holds only what the press under test let through.
    QList<int> passedOn;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // QTest::keyClick sends separate presses of the modifier keys around the main one. Without
        // this filter, a consumed Shift+S could still leave Key_Shift in passedOn and be counted
        // as unhandled.
        static const QList<int> modifierKeys{Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt,
                                             Qt::Key_Meta};
        if (!modifierKeys.contains(event->key()))
            passedOn.append(event->key());
        event->ignore();
    }
};

// The recorder is built around the context's player and handed to the handler in its place. A test
// can therefore check the calls a key made, through recorder->take(), as well as the state they
// left in the context's notifiers.
class TimelineKeysTest : public testing_support::TimelineScreenTest {
protected:
    // The order matters: the base fixture runs before context is used, the recorder exists before
    // the handler that receives it, and the project is published before the handler is built.
    void SetUp() override {
        TimelineScreenTest::SetUp();
        recorder = std::make_shared<RecordingPlayer>(context->player());
        // Recorded calls then carry track names, such as "play Dialog", which the expected lists
        // compare against.
        recorder->nameTracksOf(project);
        context->project().project.update({project, std::nullopt}, MovementLog::clear);
        handler = std::make_unique<TimelineKeyHandler>(TimelineKeyHandler::Partners{
            context->project().project, recorder, context->visualizer(),
            [this](const QString& line) { printed.append(line); }});
        host.resize(400, 200);
        handler->installOn(host);
        host.show();
        settle();
    }
    // The handler goes first. It was given the recorder, notifiers from context and a callback
    // that appends to printed, a member declared after it that the destructor would destroy before
    // it. The recorder follows, since it is built on the player of the context that the base
    // TearDown then deals with.
    void TearDown() override {
        handler.reset();
        recorder.reset();
        TimelineScreenTest::TearDown();
    }

    TrackId idOf(int index) const { return project.tracks().at(index).id(); }
    // The name is empty both when nothing is selected and when the selected id is not in the
    // test's project.
    QString selectedName() const {
        const auto id = context->visualizer().value().selectedTrackId();
        const Track* track = id ? project.getTrackById(id) : nullptr;
        return track ? track->name() : QString();
    }
    // The player at the playhead, playing or not; Dialog selected alone.
    void arrange(double playheadSeconds, bool playing = false) {
        PlayerNotifier& player = context->player();
        testing_support::placePlayer(player, project, seconds(playheadSeconds), playing);
        // A time range set by one case must not reach the next, where Space would then record
        // playSelection instead of play.
        context->visualizer().clearSelection();
        context->visualizer().setSelectedTrackId(idOf(0));
        settle();
        // A failed ASSERT here returns from arrange() only; the calling test carries on.
        ASSERT_EQ(player.value().isPlaying, playing);
        // Emptied last, after settle(), so that nothing caused by the arranging is mistaken for an
        // effect of the key.
        recorder->take();
        host.passedOn.clear();
    }
    // The settle() between the click and take() lets multi-step reactions finish, such as "stop"
    // followed by "seek 0" for Enter. take() also empties the log, so each press reports its own
    // calls.
    QStringList press(int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(&host, Qt::Key(key), modifiers);
        settle();
        return recorder->take();
    }

    // The tracks are Dialog, Effects and Spare, at indexes 0, 1 and 2. The seek expectations rest
    // on clips of Dialog starting at 10 s and 30 s and on a project end at 40 s.
    const Project project = testing_support::transportProject();
    std::shared_ptr<RecordingPlayer> recorder;
    KeyHost host;
    std::unique_ptr<TimelineKeyHandler> handler;
    QStringList printed;
};

// Each row arranges its own starting state, presses one key and compares three things: the player
// calls in order, whether the key was consumed, and the selected track afterwards.
TEST_F(TimelineKeysTest, EveryRowOfTheTable) {
    using Arrange = std::function<void()>;
    // At 12 s the playhead lies between the two seek targets: the next clip is at 30 s, the
    // previous one at 10 s, and a plain arrow gives 11 s or 13 s.
    const Arrange stopped = [this] { arrange(12); };
    const Arrange playing = [this] { arrange(12, true); };
    const Arrange atStart = [this] { arrange(0); };
    // One second on from 39.5 s would be 40.5 s, so Right has to stop at the end, 40 s.
    const Arrange nearEnd = [this] { arrange(39.5); };
    // Dialog stays the primary track while the toggles add Effects and Spare. Solo must therefore
    // name Dialog first and then list all three.
    const Arrange threeSelected = [this] {
        arrange(12);
        context->visualizer().toggleTrackSelection(idOf(1));
        context->visualizer().toggleTrackSelection(idOf(2));
    };
    // With no track selected, Space plays the first track and Up selects it, while Tab and Shift+S
    // are consumed without a call.
    const Arrange noneSelected = [this] {
        arrange(12);
        context->visualizer().clearProjectScopedSelection();
    };
    // Effects replaces Dialog as the selection, so Alt+Up has a track above to move to: index 1
    // goes to 0, and the default selectedAfter of Dialog holds.
    const Arrange effectsSelected = [this] {
        arrange(12);
        context->visualizer().setSelectedTrackId(idOf(1));
    };
    // Spare is the last track, so Down has nowhere to go and must not stop the player.
    const Arrange spareSelected = [this] {
        arrange(12);
        context->visualizer().setSelectedTrackId(idOf(2));
    };
    // A range with length makes Space record playSelection with both ends, and no
    // clearSelectionEnd before it.
    const Arrange timeSelection = [this] {
        arrange(12);
        context->visualizer().setSelection(seconds(1), seconds(2), std::nullopt);
    };
    // Start and end are equal. A range of zero length counts as none, so Space takes the ordinary
    // path: clearSelectionEnd, then play.
    const Arrange emptyTimeSelection = [this] {
        arrange(12);
        context->visualizer().setSelection(seconds(1), seconds(1), std::nullopt);
    };
    const QString seek10 = QStringLiteral("seek %1").arg(seconds(10));
    const QString seek30 = QStringLiteral("seek %1").arg(seconds(30));
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const struct {
        const char* name;
        Arrange arrange;
        int key;
        Qt::KeyboardModifiers modifiers;
        QStringList calls;
        // True means the key must not reach host, even when no call is recorded: T and R without a
        // timeline are consumed and do nothing else.
        bool handled = true;
        // An empty string skips the selection check; it does not assert that nothing is selected.
        // Up with nothing selected keeps the default, because that key has to select Dialog.
        QString selectedAfter = QStringLiteral("Dialog");
    } cases[] = {
        {"L: looper", stopped, Qt::Key_L, none, {"setLooper true"}},
        {"Cmd+L: looper too", stopped, Qt::Key_L, ctrl, {"setLooper true"}},
        {"E: grabber", stopped, Qt::Key_E, none, {"setMove true"}},
        {"Shift+S: solo", stopped, Qt::Key_S, shift, {"toggleSoloFor Dialog [Dialog]"}},
        {"Shift+S: the whole selection",
         threeSelected,
         Qt::Key_S,
         shift,
         {"toggleSoloFor Dialog [Dialog,Effects,Spare]"}},
        {"Shift+M: mute", stopped, Qt::Key_M, shift, {"toggleMuteFor Dialog [Dialog]"}},
        {"Cmd+Shift+S: left to the hot keys", stopped, Qt::Key_S, shift | ctrl, {}, false},
        {"Cmd+Shift+M: left to the hot keys", stopped, Qt::Key_M, shift | ctrl, {}, false},
        {"Alt+Shift+S: not solo", stopped, Qt::Key_S, shift | alt, {}, false},
        {"S alone: nothing", stopped, Qt::Key_S, none, {}, false},
        {"Shift+S without a selection", noneSelected, Qt::Key_S, shift, {}, true, ""},
        {"T without a timeline", stopped, Qt::Key_T, none, {}},
        {"R without a timeline", stopped, Qt::Key_R, none, {}},
        {"Alt+Ctrl+Up: track height", stopped, Qt::Key_Up, alt | ctrl, {}},
        {"Alt+Ctrl+Down: track height", stopped, Qt::Key_Down, alt | ctrl, {}},
        {"Space: play the selected track",
         stopped,
         Qt::Key_Space,
         none,
         {"clearSelectionEnd", "play Dialog"}},
        {"Space with nothing selected: the first track",
         noneSelected,
         Qt::Key_Space,
         none,
         {"clearSelectionEnd", "play Dialog"},
         true,
         ""},
        {"Space with a time selection",
         timeSelection,
         Qt::Key_Space,
         none,
         {QStringLiteral("playSelection %1 %2 Dialog").arg(seconds(1)).arg(seconds(2))}},
        {"Space with an empty time selection plays on",
         emptyTimeSelection,
         Qt::Key_Space,
         none,
         {"clearSelectionEnd", "play Dialog"}},
        {"Space while playing: pause", playing, Qt::Key_Space, none, {"pause"}},
        {"Enter: stop and return", playing, Qt::Key_Return, none, {"stop", "seek 0"}},
        {"keypad Enter", playing, Qt::Key_Enter, Qt::KeypadModifier, {"stop", "seek 0"}},
        {"Tab: next clip", stopped, Qt::Key_Tab, none, {seek30}},
        {"Shift+Tab: previous clip", stopped, Qt::Key_Backtab, shift, {seek10}},
        {"Tab without a selection", noneSelected, Qt::Key_Tab, none, {}, true, ""},
        {"Shift+Right: next clip", stopped, Qt::Key_Right, shift, {seek30}},
        {"Shift+Left: previous clip", stopped, Qt::Key_Left, shift, {seek10}},
        {"Shift+Left while playing plays on",
         playing,
         Qt::Key_Left,
         shift,
         {seek10, "play Dialog"}},
        {"Left: a second back",
         stopped,
         Qt::Key_Left,
         none,
         {QStringLiteral("seek %1").arg(seconds(11))}},
        {"Right: a second on",
         stopped,
         Qt::Key_Right,
         none,
         {QStringLiteral("seek %1").arg(seconds(13))}},
        {"Ctrl+Left seeks too",
         stopped,
         Qt::Key_Left,
         ctrl,
         {QStringLiteral("seek %1").arg(seconds(11))}},
        {"Left at 0 stays at 0", atStart, Qt::Key_Left, none, {"seek 0"}},
        {"Right never past the end",
         nearEnd,
         Qt::Key_Right,
         none,
         {QStringLiteral("seek %1").arg(seconds(40))}},
        {"Up with nothing selected: the first track, stopped",
         noneSelected,
         Qt::Key_Up,
         none,
         {"stop"}},
        {"Down: the next track, stopped", stopped, Qt::Key_Down, none, {"stop"}, true, "Effects"},
        {"Up on the first track: nothing", playing, Qt::Key_Up, none, {}},
        {"Down on the last track: nothing", spareSelected, Qt::Key_Down, none, {}, true, "Spare"},
        {"Alt+Up moves the selection", effectsSelected, Qt::Key_Up, alt, {"stop"}},
        {"another key", stopped, Qt::Key_X, none, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // press() has to run before the two checks below, which read what the key left in host and
        // in the selection.
        EXPECT_EQ(press(c.key, c.modifiers), c.calls);
        EXPECT_EQ(host.passedOn.isEmpty(), c.handled);
        if (!c.selectedAfter.isEmpty()) {
            EXPECT_EQ(selectedName(), c.selectedAfter);
        }
        // arrange() has no step of its own for these two modes. Both L rows expect "setLooper
        // true", which starts from the looper being off, so the modes are put back after every
        // row.
        context->player().setLooper(false);
        context->player().setMove(false);
    }
}

TEST_F(TimelineKeysTest, RepeatsAndReleasesDoNothing) {
    arrange(12);
    for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // The last argument marks the press as an auto-repeat, while the release is an ordinary
        // one. The events are built by hand because keyClick sends a fresh press and its release
        // together.
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), type == QEvent::KeyPress);
        QCoreApplication::sendEvent(&host, &event);
        settle();
        EXPECT_EQ(recorder->take(), QStringList()) << type;
    }
    // Asked directly, the handler reports a repeat as ignored, not as consumed without effect. The
    // same key pressed afresh would seek one second on.
    EXPECT_EQ(handler->handleKey(
                  QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true),
                  Qt::NoModifier),
              TimelineKeyHandler::Outcome::ignored);
}

TEST_F(TimelineKeysTest, TrackHeightStepsByHalfWithinItsBounds) {
    arrange(12);
    // Half a step below the limit: 2.75 + 0.5 would be 3.25, so the first Up must be cut to 3.0.
    context->visualizer().setZoomY(2.75);
    // The second Up stays at 3.0, and Down then gives 2.5, which shows that the step starts from
    // the limited value and not from an unlimited 3.25.
    const struct {
        int key;
        double zoomY;
    } steps[] = {{Qt::Key_Up, 3.0}, {Qt::Key_Up, 3.0}, {Qt::Key_Down, 2.5}};
    for (const auto& step : steps) {
        press(step.key, Qt::AltModifier | Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(context->visualizer().value().zoomY(), step.zoomY);
        // Expected after each step, including the Up that leaves the height at 3.0.
        EXPECT_TRUE(context->visualizer().value().zoomYManual());
    }
}

TEST_F(TimelineKeysTest, MovingTheSelectionScrollsTheNewTrackIntoViewAfterTheFrame) {
    QList<int> scrolled;
    // Registered before arrange() selects Dialog. The final list holds a single entry, so
    // selecting through the notifier must not scroll; the key's move does.
    context->visualizer().setOnScrollToTrack([&](int index) { scrolled.append(index); });
    arrange(12);
    // Sent without press(), whose settle() would run the frame and hide whether the scroll was
    // postponed.
    QTest::keyClick(&host, Qt::Key_Down);
    EXPECT_TRUE(scrolled.isEmpty()); // not before the frame
    settle();
    // Down from Dialog at index 0 lands on Effects at index 1.
    EXPECT_EQ(scrolled, QList<int>{1});
    // The printed index is the one the move started from, not the new one.
    EXPECT_TRUE(printed.contains(QStringLiteral("Current track index: 0")));
}

// Keys typed into a text field inside the element are the field's: "L" is a letter, and the
// keys a field passes on (arrows, Enter) do not drive the timeline either.
TEST_F(TimelineKeysTest, ATextFieldKeepsItsKeys) {
    // The layout and the field are children of host and are destroyed with it.
    auto* column = new QVBoxLayout(&host);
    auto* field = new QLineEdit(&host);
    column->addWidget(field);
    field->show();
    field->setFocus();
    // Playing makes a leaked key visible: Space would record "pause", and Return "stop" and "seek
    // 0".
    arrange(12, true);
    for (const int key : {Qt::Key_L, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Space}) {
        // A key that the field ignores propagates to its parent, host, where the handler is
        // installed. That is the route by which the arrows and Return could drive the timeline.
        QTest::keyClick(field, Qt::Key(key));
        settle();
        EXPECT_EQ(recorder->take(), QStringList()) << key;
    }
    // Key_L without Shift types a lower-case "l" and Space adds the blank; the arrows and Return
    // add no text.
    EXPECT_EQ(field->text(), QStringLiteral("l "));
    EXPECT_FALSE(context->player().value().loop);
    EXPECT_EQ(selectedName(), QStringLiteral("Dialog"));
    // Once the field lets go of the focus, the element's keys drive the timeline again.
    field->clearFocus();
    host.setFocus();
    // The looper is still off at this point, so L switches it on.
    EXPECT_EQ(press(Qt::Key_L, Qt::NoModifier), QStringList{"setLooper true"});
}

// Until the home page installs the handler on its own focus element, the timeline screen hosts
// it: keys pressed on the screen drive it, and T and R zoom the screen itself.
class TimelineScreenKeysTest : public testing_support::TimelineScreenTest {};

TEST_F(TimelineScreenKeysTest, TheScreenHostsTheHandlerAndTAndRZoomIt) {
    open();
    load(testing_support::generatedProject(3, 10));
    ASSERT_NE(view().keyHandler(), nullptr);
    // Taken before any key as the baseline for T. In the key table T and R record nothing because
    // that handler has no timeline; here they must change the screen's scale.
    const double start = view().pixelsPerSample();
    QTest::keyClick(&view(), Qt::Key_T);
    settle();
    const double zoomed = view().pixelsPerSample();
    EXPECT_GT(zoomed, start);
    QTest::keyClick(&view(), Qt::Key_R);
    settle();
    // R has to zoom out again, but an exact return to the starting scale is not required.
    EXPECT_LT(view().pixelsPerSample(), zoomed);
    QTest::keyClick(&view(), Qt::Key_L);
    // Read without settle(), so L must take effect within the key press itself.
    EXPECT_TRUE(context->player().value().loop);

    VisualizerOptions options;
    // A screen told not to host creates no handler, which leaves the keys to the page around it.
    options.hostsKeyHandler = false;
    Visualizer page(*context, std::move(options));
    EXPECT_EQ(page.keyHandler(), nullptr);
}

// A click on any of the screen's buttons leaves the keys with the handler: a button that took
// the focus would take Space for itself.
TEST_F(TimelineScreenKeysTest, ClickedButtonsLeaveTheKeysToTheHandler) {
    open();
    load(testing_support::generatedProject(3, 10));
    view().activateWindow();
    // QApplication::focusWidget() means something only while the window is active, so a display
    // that cannot activate one skips the test instead of failing it.
    if (!QTest::qWaitForWindowActive(&view()))
        GTEST_SKIP() << "this display does not activate windows";
    view().setFocus();
    for (QAbstractButton* button : view().findChildren<QAbstractButton*>()) {
        // Checked at each button's turn, because an earlier click may have hidden or disabled it.
        if (!button->isVisible() || !button->isEnabled())
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        // The add-track button's dialog has the keys while it is open; closed, they come back.
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->close();
            view().activateWindow();
            // Activation worked at the start of the test, so failing here is an error and not a
            // reason to skip.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
            settle();
        }
        EXPECT_EQ(QApplication::focusWidget(), &view())
            << button->metaObject()->className() << " " << button->toolTip().toStdString();
        // Restores the focus so that one button that took it does not make the following ones fail
        // too.
        view().setFocus();
    }
}

// With the video tracks hidden, Down from the first audio track scrolls to the second row of the
// list, not to the third track of the project.
TEST_F(TimelineScreenKeysTest, MovingTheSelectionScrollsToTheTracksRowOnTheScreen) {
    ProjectFields fields;
    fields.name = QStringLiteral("With picture");
    fields.tracks = {Track("Picture", Category::video, MediaType::video, 1),
                     Track("Dlg", Category::speech, MediaType::audio, 1),
                     Track("FX", Category::sfx, MediaType::audio, 1)};
    const Project project(std::move(fields));
    open();
    load(project);
    ImportSettings settings = context->settings().importSettings().value();
    settings.showVideoTracks = false;
    ASSERT_TRUE(context->settings().importSettings().update(settings, std::nullopt).ok());
    settle();
    // Three tracks less the hidden Picture leave two rows: Dlg at row 0 and FX at row 1.
    ASSERT_EQ(view().displayTracks().size(), 2);
    QList<int> scrolled;
    context->visualizer().setOnScrollToTrack([&](int index) { scrolled.append(index); });
    // Dlg is index 1 in the project but row 0 on the screen, which makes the two numberings
    // differ.
    context->visualizer().setSelectedTrackId(project.tracks().at(1).id());
    QTest::keyClick(&view(), Qt::Key_Down);
    settle();
    EXPECT_EQ(context->visualizer().value().selectedTrackId(), project.tracks().at(2).id());
    // FX is the project's track 2 and the screen's row 1; a scroll to 2 would mean the project
    // index had been used.
    EXPECT_EQ(scrolled, QList<int>{1});
}

} // namespace
} // namespace mirelo
