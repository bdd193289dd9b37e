// A brief notice at the bottom of the window: one line of text that goes away by itself.
#pragma once

#include <QString>

class QWidget;

namespace mirelo {

inline constexpr int settingsNoticeMs = 3000;

// Shows `text` at the bottom of the window of `anchor` for a few seconds.
void showSettingsNotice(QWidget& anchor, const QString& text);

} // namespace mirelo
