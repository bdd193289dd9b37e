// The two buttons a run's dialog offers once every step has ended.
#pragma once

#include "ui/common/buttons.h"

#include <QWidget>

namespace mirelo::testing_support {

struct EndButtons {
    TarvoTextButton* startNew = nullptr;
    TarvoTextButton* goToProTools = nullptr;
};

inline EndButtons endButtons(QWidget& dialog) {
    EndButtons found;
    for (auto* b : dialog.findChildren<TarvoTextButton*>()) {
        if (b->text() == QStringLiteral("Start new"))
            found.startNew = b;
        else if (b->text() == QStringLiteral("Go to Pro Tools"))
            found.goToProTools = b;
    }
    return found;
}

} // namespace mirelo::testing_support
