// The timeline driven from the keyboard: transport, playhead moves, the tools, zoom, moving the
// track selection, and solo and mute of the selected tracks. One handler takes every key that
// reaches the element it is installed on; the timeline screen hosts it until the home page
// installs it on its own focus element.
#pragma once

#include "core/support/print.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QKeyEvent;
class QWidget;

namespace mirelo {

class PlayerCommands;
class ProjectNotifier;
class Visualizer;
class VisualizerNotifier;

class TimelineKeyHandler : public QObject {
    Q_OBJECT
public:
    enum class Outcome { handled, ignored };

    struct Partners {
        const ProjectNotifier& project;
        std::shared_ptr<PlayerCommands> player;
        VisualizerNotifier& view;
        PrintFn print = printToStdout;
    };

    explicit TimelineKeyHandler(Partners partners, QObject* parent = nullptr);

    // From now on every key that reaches `focusElement` (pressed on it or passed on by one of
    // its children) comes here first. The element takes focus by click and keyboard, and takes
    // it now unless it or a child holds it. Keys typed while a text field inside it has the
    // focus are left to the field.
    void installOn(QWidget& focusElement);
    // The timeline screen that T and R zoom; none while no timeline is shown.
    void setTimeline(Visualizer* timeline) { timeline_ = timeline; }

    // Decides one key event with `held` as the keyboard's modifiers at that moment. Only key
    // presses count; a repeat or a release is ignored, so holding a key acts once.
    Outcome handleKey(const QKeyEvent& event, Qt::KeyboardModifiers held);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleForSelection(bool solo);
    void playOrPause();
    void stopAndReturn();
    void jumpClip(bool forward);
    void seekBySecond(int direction);
    void moveTrackSelection(int step);

    Partners partners_;
    QPointer<Visualizer> timeline_;
};

} // namespace mirelo
