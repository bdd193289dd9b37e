/*
 * Turns key presses into calls on the player, the view and the timeline. The event filter first
 * leaves keys to a focused text input; otherwise handleKey picks an action, and its outcome
 * decides whether the press is consumed or goes on to the element. The actions read the project,
 * the selection and the playhead when the key arrives, so no copy of them is kept between keys.
 * Playback calls go through fireAndForget, and no action here uses their result.
 */
#include "ui/timeline/timeline_keys.h"

#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "core/support/detached_task.h"
#include "services/playback/player.h"
#include "ui/timeline/key_mapping.h"
#include "ui/timeline/player_commands.h"
#include "ui/timeline/visualizer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace mirelo {

namespace {

// A field the user types into: its keys are text, not commands.
bool isTextInput(const QWidget* widget) {
    // Qt's text widgets set this attribute to receive input methods, so the test needs no list of
    // widget classes.
    return widget && widget->testAttribute(Qt::WA_InputMethodEnabled);
}

} // namespace

// The project and the view are held by reference and must outlive the handler; the player is
// shared.
TimelineKeyHandler::TimelineKeyHandler(Partners partners, QObject* parent)
    : QObject(parent), partners_(std::move(partners)) {}

void TimelineKeyHandler::installOn(QWidget& focusElement) {
    focusElement.installEventFilter(this);
    focusElement.setFocusPolicy(Qt::StrongFocus);
    const QWidget* focused = QApplication::focusWidget();
    // Focus already inside the element is left where it is, so installing the handler does not
    // take the caret from a field in use.
    if (!focused || !focusElement.isAncestorOf(focused))
        focusElement.setFocus(Qt::OtherFocusReason);
}

bool TimelineKeyHandler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // The element's focused child, which may hold the focus while its window is inactive.
    if (const auto* element = qobject_cast<QWidget*>(watched);
        element && isTextInput(element->focusWidget()))
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // True consumes the press. An ignored key gives false and reaches the element's own handling.
    return handleKey(key, QGuiApplication::keyboardModifiers()) == Outcome::handled;
}

TimelineKeyHandler::Outcome TimelineKeyHandler::handleKey(const QKeyEvent& event,
                                                          Qt::KeyboardModifiers held) {
    // The type is tested again because handleKey is public and can be called without the filter.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return Outcome::ignored;
    const bool shift = held.testFlag(Qt::ShiftModifier);
    const bool command = isCommandModifier(held);
    // Control itself, which on this platform is also the key that stands for Command.
    const bool control = held.testFlag(Qt::ControlModifier);
    const bool alt = held.testFlag(Qt::AltModifier);
    const bool shiftOnly = shift && !command && !control && !alt;
    const Player& player = partners_.player->state().value();

    switch (event.key()) {
    case Qt::Key_L:
        partners_.player->setLooper(!player.loop);
        return Outcome::handled;
    case Qt::Key_E:
        partners_.player->setMove(!player.move);
        return Outcome::handled;
    case Qt::Key_S:
    case Qt::Key_M:
        // Command+Shift+S and Command+Shift+M go on to the hot keys that clear every solo or
        // mute.
        if (!shiftOnly)
            return Outcome::ignored;
        toggleForSelection(event.key() == Qt::Key_S);
        return Outcome::handled;
    case Qt::Key_T:
        // The pointer becomes null when the timeline is destroyed. The key counts as handled even
        // then, so it has no other effect while no timeline is shown.
        if (timeline_)
            timeline_->zoomIn();
        return Outcome::handled;
    case Qt::Key_R:
        if (timeline_)
            timeline_->zoomOut();
        return Outcome::handled;
    case Qt::Key_Space:
        playOrPause();
        return Outcome::handled;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        stopAndReturn();
        return Outcome::handled;
    case Qt::Key_Tab:
        // Consuming Tab also keeps the element from moving the keyboard focus to the next widget,
        // which is Qt's default for this key.
        jumpClip(!shift);
        return Outcome::handled;
    case Qt::Key_Backtab: // Shift+Tab
        jumpClip(false);
        return Outcome::handled;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool right = event.key() == Qt::Key_Right;
        if (shift)
            jumpClip(right);
        else
            seekBySecond(right ? 1 : -1);
        return Outcome::handled;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event.key() == Qt::Key_Up;
        if (alt && control) {
            const double zoomY = partners_.view.value().zoomY();
            partners_.view.setZoomY(up ? zoomY + 0.5 : zoomY - 0.5, true);
        } else {
            // Up goes to a lower index in the project's track list, down to a higher one.
            moveTrackSelection(up ? -1 : 1);
        }
        return Outcome::handled;
    }
    default:
        return Outcome::ignored;
    }
}

void TimelineKeyHandler::toggleForSelection(bool solo) {
    const TrackIdSet& selected = partners_.view.value().selectedTrackIds();
    if (selected.isEmpty())
        return;
    // The id and the list below are copies, so they stay valid if the call leads to a change of
    // the selection.
    const TrackId first = selected.first();
    // The first selected track decides whether the whole group goes on or off.
    const QList<TrackId> ids = selected.size() >= 2 ? selected.elements() : QList<TrackId>{first};
    if (solo)
        partners_.player->toggleSoloFor(first, ids);
    else
        partners_.player->toggleMuteFor(first, ids);
}

void TimelineKeyHandler::playOrPause() {
    PlayerCommands& player = *partners_.player;
    // Pausing comes first and needs no project or selection; the checks below apply only to
    // starting.
    if (player.state().value().isPlaying) {
        fireAndForget(player.pause());
        return;
    }
    const Project* project = partners_.project.project();
    if (!project || project->tracks().isEmpty())
        return;
    const VisualizerUIProperties& view = partners_.view.value();
    const Track track = *project->getTrackById(view.selectedTrackId());
    // Only a range with a positive length is played as a selection. From 48000 to 96000 it plays
    // that part; with both ends at 48000, or with one end missing, ordinary playback starts
    // instead.
    if (view.selectionStart() && view.selectionEnd() &&
        *view.selectionStart() < *view.selectionEnd()) {
        fireAndForget(
            player.playSelection(*view.selectionStart(), *view.selectionEnd(), *project, track));
        return;
    }
    // Comes before play, so that ordinary playback does not start with a selection end still set.
    player.clearSelectionEnd();
    fireAndForget(player.play(track, *project));
}

void TimelineKeyHandler::stopAndReturn() {
    // The stop is issued before the seek, so the return to the start is the last request the
    // player gets.
    fireAndForget(partners_.player->stop());
    fireAndForget(partners_.player->seek(0));
}

void TimelineKeyHandler::jumpClip(bool forward) {
    const Project* project = partners_.project.project();
    const auto selected = partners_.view.value().selectedTrackId();
    if (!project || !selected || project->tracks().isEmpty())
        return;
    startClipJump(partners_.player, *project->getTrackById(selected), *project,
                  forward ? JumpDirection::forward : JumpDirection::backward);
}

void TimelineKeyHandler::seekBySecond(int direction) {
    const Project* project = partners_.project.project();
    if (!project)
        return;
    const Player& player = partners_.player->state().value();
    // One second is as many samples as the player's sample rate. At 48000, a step back from 30000
    // gives -18000 and is clamped to 0; a step forward from 90000 in a project of 100000 samples
    // ends at 100000.
    fireAndForget(partners_.player->seek(
        std::clamp<Samples>(player.playheadSample + direction * Samples(player.sampleRate), 0,
                            project->durationSamples())));
}

void TimelineKeyHandler::moveTrackSelection(int step) {
    const Project* project = partners_.project.project();
    if (!project || project->tracks().isEmpty())
        return;
    const QList<Track>& tracks = project->tracks();
    const auto selected = partners_.view.value().selectedTrackId();
    // With nothing selected, either direction selects the first track, and the step itself is not
    // applied.
    if (!selected) {
        partners_.view.setSelectedTrackId(tracks.first().id());
        fireAndForget(partners_.player->stop());
        return;
    }
    const auto found = std::ranges::find(tracks, *selected, &Track::id);
    // A selected id that is not among the project's tracks gives -1, which is printed and then
    // ends the move.
    const qsizetype index = found == tracks.end() ? -1 : found - tracks.begin();
    partners_.print(QStringLiteral("Current track index: ") + QString::number(index));
    if (index < 0)
        return;
    // At either end the clamp gives the same index back: with five tracks, 4 + 1 becomes 4. The
    // return below then leaves the playback running, since the selection has not changed.
    const qsizetype next = std::clamp<qsizetype>(index + step, 0, tracks.size() - 1);
    if (next == index)
        return;
    const TrackId nextId = tracks.at(next).id();
    partners_.view.setSelectedTrackId(nextId);
    fireAndForget(partners_.player->stop());
    // After the next frame, when the rows show the new selection. The screen scrolls to a row
    // of its list, which leaves out hidden video tracks and folds stereo pairs: the row of the
    // new track, where the screen shows it, rather than its place among all tracks.
    QTimer::singleShot(0, this, [this, next, nextId] {
        int row = int(next);
        if (timeline_) {
            const QList<Track>& rows = timeline_->displayTracks();
            const auto shown = std::ranges::find(rows, nextId, &Track::id);
            if (shown != rows.end())
                row = int(shown - rows.begin());
        }
        partners_.view.scrollToTrack(row);
    });
}

} // namespace mirelo
