// A layer that covers its host widget whole and keeps doing so as the host changes size: the
// ground of full-window pages and dialogs that lie over a window.
#pragma once

#include <QColor>
#include <QPointer>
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

// Takes down the layer held in `slot` (the one dialog of its kind that is shown), if any: hidden
// at once, deleted on the next turn, the slot emptied first.
template <class Layer> void takeDownShown(QPointer<Layer>& slot) {
    if (!slot)
        return;
    Layer* layer = slot.data();
    slot.clear();
    layer->QWidget::hide();
    layer->deleteLater();
}

} // namespace mirelo
