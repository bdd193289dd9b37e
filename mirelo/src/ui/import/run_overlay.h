// The layer a run's progress dialog lies on: it covers its host window, dims it (black at
// 54 %) and keeps the panel centred as the window changes size.
#pragma once

#include <QWidget>

namespace mirelo {

class RunOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers `host` from now on.
    explicit RunOverlay(QWidget& host);
    // Centres `panel`, which becomes the overlay's child.
    void setPanel(QWidget* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace mirelo
