// The application's dark theme, seeded from the dialog ground: light text at 70 %, a faint
// white selection, underlined input fields whose underline takes the accent on focus.
#pragma once

class QApplication;

namespace mirelo {

void applyDarkTheme(QApplication& application);

} // namespace mirelo
