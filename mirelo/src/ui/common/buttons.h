// The application's buttons. Each takes its action as a callback: without one it is disabled
// (a screen that wants a button that does nothing gives an empty lambda). The looks follow the
// shared look (look.h); hover changes are animated.
#pragma once

#include "ui/common/glyphs.h"
#include "ui/common/hover_progress.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace mirelo {

using Action = std::function<void()>;

enum class TarvoButtonVariant { primary, secondary };

// A pill-shaped text button: accent ground (primary) or a faint dark one with a light border
// (secondary); white label of 14 light.
class TarvoTextButton : public QAbstractButton {
    Q_OBJECT
public:
    TarvoTextButton(QString text, Action onPressed,
                    TarvoButtonVariant variant = TarvoButtonVariant::primary,
                    QWidget* parent = nullptr);

    void setOnPressed(Action onPressed);
    TarvoButtonVariant variant() const { return variant_; }
    void setVariant(TarvoButtonVariant variant);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Action onPressed_;
    TarvoButtonVariant variant_;
};

enum class OnboardingButtonVariant { primary, ghost, back };

// The standard button of the flows: optional leading glyph, label, optional trailing glyph.
// Primary has the accent ground with a soft glow and lifts by a pixel under the pointer; ghost
// and back are outlined. Hovering sets the hovered flag whether enabled or not.
class OnboardingButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Glyphs {
        std::optional<Glyph> leading;
        std::optional<Glyph> trailing;
    };

    OnboardingButton(QString label, Action onTap,
                     OnboardingButtonVariant variant = OnboardingButtonVariant::primary,
                     Glyphs glyphs = {}, QWidget* parent = nullptr);

    void setOnTap(Action onTap);
    bool isHovered() const { return hovered_; }
    OnboardingButtonVariant variant() const { return variant_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Metrics;
    Metrics metrics() const;
    void setHovered(bool hovered);

    Action onTap_;
    OnboardingButtonVariant variant_;
    Glyphs glyphs_;
    bool hovered_ = false;
    HoverProgress hover_; // 180 ms
};

// "Settings" with a gear, in the bottom bars of the flows. A tap asks the opener for the settings
// dialog, telling it whether they are opened from an AAF project; without an opener a tap does
// nothing.
class SettingsBarButton : public QAbstractButton {
    Q_OBJECT
public:
    using Opener = std::function<void(QWidget& from, bool isFromAAF)>;

    explicit SettingsBarButton(bool isFromAAF, Opener opener = {}, QWidget* parent = nullptr);

    bool isFromAAF() const { return isFromAAF_; }
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isFromAAF_;
    Opener opener_;
    bool hovered_ = false;
    HoverProgress hover_; // 150 ms
};

// A compact switch, 22 pixels high: white knob on the accent when on, a dimmed knob on the
// dark track when off. It shows the value it is given; a click hands the new value to the
// callback, and the owner sets it. Without a callback it is disabled.
class SmallCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    SmallCheckbox(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    bool value() const { return value_; }
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_;
    std::function<void(bool)> onChanged_;
};

// A square icon button: one glyph, brighter on a faint ground while the pointer is over it.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(Glyph glyph, int side, int glyphSide, QString tooltip, QWidget* parent = nullptr);

    Glyph glyph() const { return glyph_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    int glyphSide_;
};

} // namespace mirelo
