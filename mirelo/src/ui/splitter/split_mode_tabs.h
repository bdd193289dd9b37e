// The split mode tabs: "1 session", "By category", "Custom". A tap hands the tab's mode to the
// callback, also on the selected tab (the model ignores its current mode).
#pragma once

#include "core/splitter/output_session.h"
#include "ui/splitter/hover_control.h"

#include <functional>

namespace mirelo {

QString splitModeLabel(SplitMode mode);

class SplitModeTabs : public SegmentRow {
    Q_OBJECT
public:
    static constexpr SplitMode modes[] = {SplitMode::oneSession, SplitMode::threeByCategory,
                                          SplitMode::custom};

    SplitModeTabs(SplitMode mode, std::function<void(SplitMode)> onSelected,
                  QWidget* parent = nullptr);

    Segment* tab(SplitMode mode) const { return segments()[int(mode)]; }
};

} // namespace mirelo
