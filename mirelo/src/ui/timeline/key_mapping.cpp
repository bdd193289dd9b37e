/*
 * Turns a header click into one selection call; Shift is tested first, so Shift and Command
 * together select a range instead of toggling.
 */
#include "ui/timeline/key_mapping.h"

namespace mirelo {

bool isCommandModifier(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(commandModifier);
}

void selectTrackByClick(VisualizerNotifier& view, const TrackId& id, Qt::KeyboardModifiers keys,
                        const QList<TrackId>& order) {
    if (keys.testFlag(Qt::ShiftModifier))
        view.selectTrackRange(id, order);
    else if (isCommandModifier(keys))
        view.toggleTrackSelection(id);
    else
        view.setSelectedTrackId(id);
}

} // namespace mirelo
