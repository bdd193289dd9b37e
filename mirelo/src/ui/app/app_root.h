// The application's one window: frameless and translucent, drawn as a rounded dark page, titled
// "Mirel". Its home is the page the start-up mounts (the home page; later the sign-in gate in
// front of it). Closing hides the window and ends nothing: the work, the AAF service and the
// state stay as they are.
#pragma once

#include <QWidget>

class QStackedLayout;

namespace mirelo {

class AppRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr auto title = "Mirel";
    static constexpr int minimumWindowWidth = 630;
    static constexpr int minimumWindowHeight = 700;
    // The strip along the top edge by which the frameless window is dragged.
    static constexpr int dragStripHeight = 32;

    explicit AppRoot(QWidget* parent = nullptr);

    // Mounts `home` (owned from now on), replacing the one before.
    void setHome(QWidget* home);
    QWidget* home() const { return home_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStackedLayout* stack_;
    QWidget* home_ = nullptr;
};

} // namespace mirelo
