// A layer that covers its host widget whole and keeps doing so as the host changes size: the
// ground of full-window pages and dialogs that lie over a window.
#pragma once

#include <QColor>
#include <QWidget>

namespace mirelo {

class CoverLayer : public QWidget {
    Q_OBJECT
public:
    // Covers `host` and lies above its other children; `ground` fills it (transparent: none).
    CoverLayer(QWidget& host, QColor ground);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QColor ground_;
};

} // namespace mirelo
