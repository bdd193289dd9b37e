// The categories and template page opened in the settings dialog over a temporary support
// folder, for the tests of the page and of its sub-category rows.
#pragma once

#include "settings_ui_support.h"
#include "ui/settings/category_row.h"
#include "ui/settings/visualize_page.h"

#include <QGuiApplication>

#include <stdexcept>

namespace mirelo {

// Opens the settings dialog and gives tests its live page, rows and draft. openPage must run
// first: page(), row() and draft() all go through the dialog_ pointer it sets, while shown() and
// save() work on the window. A missing category makes row() throw.
class VisualizePageTest : public testing_support::SettingsScreenTest {
protected:
    SettingsDialog& openPage() {
        settle();
        dialog_ = open();
        window->show();
        pump();
        return *dialog_;
    }
    static void pump() {
        for (int i = 0; i < 3; ++i)
            flush();
    }
    VisualizePage& page() const { return *qobject_cast<VisualizePage*>(dialog_->pageContent()); }
    CategoryRow& row(Category category) const {
        for (CategoryRow* row : page().rows())
            if (row->category() == category)
                return *row;
        throw std::runtime_error("no row");
    }
    const CategorySettings& draft() const { return dialog_->draft().categorySettings; }
    template <class W> W* shown() const {
        // Hidden widgets of the same type are passed over, and null means that none is visible.
        for (W* found : window->findChildren<W*>())
            if (found->isVisible())
                return found;
        return nullptr;
    }
    void save(const QString& name) {
        // On the xcb platform the picture gets its own name: "rows" becomes
        // "settings-categories-rows-xvfb".
        const bool xvfb = QGuiApplication::platformName() == QStringLiteral("xcb");
        testing_support::saveForReview(*window, QStringLiteral("settings-categories-") + name +
                                                    (xvfb ? QStringLiteral("-xvfb") : QString()));
    }

    SettingsDialog* dialog_ = nullptr;
};

} // namespace mirelo
