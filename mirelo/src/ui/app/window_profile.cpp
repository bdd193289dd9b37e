/*
 * Maps a profile to fixed sizes and applies them to a whole window, centring its frame in the
 * screen's available area.
 */
#include "ui/app/window_profile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace mirelo {

WindowSizing windowSizing(WindowProfile profile) {
    switch (profile) {
    case WindowProfile::compact:
        return {QSize(630, 780), QSize(630, 700)};
    case WindowProfile::full:
        return {QSize(1450, 780), QSize(1100, 700)};
    }
    return {QSize(1450, 780), QSize(1100, 700)};
}

void centreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is measured because move() places the frame's corner: 1450 wide on an available
    // width of 1920 starting at 0 gives x = 235.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void applyWindowSizing(QWidget& widget, WindowProfile profile) {
    QWidget& window = *widget.window();
    const WindowSizing sizing = windowSizing(profile);
    window.setMinimumSize(sizing.minimum);
    window.resize(sizing.size);
    centreOnScreen(window);
}

} // namespace mirelo
