/*
 * Builds the row of tabs for choosing a SplitMode, one segment for each entry of modes, and
 * supplies their labels.
 */
#include "ui/splitter/split_mode_tabs.h"

namespace mirelo {

QString splitModeLabel(SplitMode mode) {
    switch (mode) {
    case SplitMode::oneSession:
        return QStringLiteral("1 session");
    case SplitMode::threeByCategory:
        return QStringLiteral("By category");
    case SplitMode::custom:
        return QStringLiteral("Custom");
    }
    return {};
}

SplitModeTabs::SplitModeTabs(SplitMode mode, std::function<void(SplitMode)> onSelected,
                             QWidget* parent)
    : SegmentRow(parent) {
    for (SplitMode each : modes) {
        // Each segment keeps its own copies of the callback and its mode, since both locals are
        // gone when it is pressed.
        addSegment(new Segment(splitModeLabel(each), each == mode, false, 13, [onSelected, each] {
            if (onSelected)
                onSelected(each);
        }));
    }
}

} // namespace mirelo
