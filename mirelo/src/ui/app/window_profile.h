// The window's layouts: compact for the first-run pages, full for the starting page and the
// timeline.
#pragma once

#include <QSize>

class QWidget;

namespace mirelo {

enum class WindowProfile { compact, full };

struct WindowSizing {
    QSize size;
    QSize minimum;
};

WindowSizing windowSizing(WindowProfile profile);

// Sets the window's minimum size, then its size, then centres it on its screen. The minimum
// comes first so that a smaller profile can shrink the window. `widget` may be any widget of
// the window.
void applyWindowSizing(QWidget& widget, WindowProfile profile);

// Centres the window on the screen it is on (the primary screen before it is shown).
void centreOnScreen(QWidget& window);

} // namespace mirelo
