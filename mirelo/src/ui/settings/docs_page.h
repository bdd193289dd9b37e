// The manual page: opens the user manual in the browser.
#pragma once

#include "ui/common/feedback_pages.h"

#include <QUrl>
#include <QWidget>

namespace mirelo {

// The user manual on the maker's documentation site; a placeholder address like the forms'.
inline QUrl defaultUserManualAddress() {
    return QUrl(QStringLiteral("https://docs.tarvo.example/mirel/user-manual"));
}

class DocsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr auto title = "Manual";
    static constexpr auto openText = "Open user manual in browser";

    DocsPage(QUrl address, UrlOpener opener, QWidget* parent = nullptr);

    // What a click on the row does: hands the address to the opener, not waiting for it.
    void openManual();

private:
    QUrl address_;
    UrlOpener opener_;
};

} // namespace mirelo
