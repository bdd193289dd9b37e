// Which key is "Command" in the timeline's gestures and shortcuts. Qt reports the Mac's
// Command key as Control, and on Linux and Windows the Control key takes its role, so every
// platform reads the same flag; Qt's Meta (Control on a Mac, the logo key elsewhere) never
// counts. Every gesture and shortcut of the timeline asks here rather than naming a modifier.
#pragma once

#include "core/state/visualizer_notifier.h"

#include <QList>
#include <Qt>

namespace mirelo {

// The flag that stands for Command, for building key sequences and synthetic events.
inline constexpr Qt::KeyboardModifier commandModifier = Qt::ControlModifier;

// Whether Command is among the held modifiers, whatever else is held.
bool isCommandModifier(Qt::KeyboardModifiers modifiers);

// A click on a track's header with the keys held: Shift selects the range to it in `order`,
// else Command adds or removes it, else it becomes the selection alone.
void selectTrackByClick(VisualizerNotifier& view, const TrackId& id, Qt::KeyboardModifiers keys,
                        const QList<TrackId>& order);

} // namespace mirelo
