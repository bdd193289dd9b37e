// The starting page's action card: an icon box, a title over a description, and a chevron. It
// rises and brightens while the pointer is over it (when it is enabled and has an action).
#pragma once

#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/hover_progress.h"

#include <QWidget>

class QBoxLayout;
class QLabel;

namespace mirelo {

class IconBox;

class OnboardingCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int rise = 3;

    OnboardingCard(Glyph icon, QString title, QString description, Action onTap,
                   bool enabled = true, QWidget* parent = nullptr);

    void setOnTap(Action onTap);
    void setCardEnabled(bool enabled);
    void setDescription(const QString& description);
    // While busy, a small progress ring takes the icon's place and the card does not react.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    const QString& description() const { return descriptionText_; }
    // Under the pointer, enabled and with an action.
    bool isActive() const { return active_; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool tappable() const { return enabled_ && !busy_ && bool(onTap_); }
    void refresh();
    void placeContent();

    Action onTap_;
    bool enabled_;
    bool hovered_ = false;
    bool active_ = false;
    bool pressed_ = false;
    bool busy_ = false;
    QString descriptionText_;
    IconBox* iconBox_;
    QWidget* busySlot_; // the icon box's size, holding a progress ring
    QLabel* title_;
    QLabel* description_;
    QBoxLayout* row_;
    HoverProgress activation_; // 250 ms
};

} // namespace mirelo
