// The timeline's transport in the middle of the toolbar: the selector and grabber toggles, then
// stop and return, previous clip, back 10 s, play or pause, forward 10 s, next clip and the
// looper in one rounded group. The controls keep no playback state: they read the player's and
// call it.
#pragma once

#include "core/model/project.h"
#include "core/operations/clip_navigation.h"
#include "core/state/notifier.h"
#include "ui/common/hover_progress.h"
#include "ui/common/svg_icon.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class PlayerCommands;
struct Player;

// Where the toolbar's icons are among the application's resources.
namespace toolbar_icons {
inline const QString select = QStringLiteral("assets/toolbar_btns/select.svg");
inline const QString move = QStringLiteral("assets/toolbar_btns/move.svg");
inline const QString beginning = QStringLiteral("assets/toolbar_btns/beginning.svg");
inline const QString previous = QStringLiteral("assets/toolbar_btns/previous.svg");
inline const QString backward = QStringLiteral("assets/toolbar_btns/backward.svg");
inline const QString play = QStringLiteral("assets/toolbar_btns/play.svg");
inline const QString pause = QStringLiteral("assets/toolbar_btns/pause.svg");
inline const QString forward = QStringLiteral("assets/toolbar_btns/forward.svg");
inline const QString next = QStringLiteral("assets/toolbar_btns/next.svg");
inline const QString loop = QStringLiteral("assets/toolbar_btns/loop.svg");
} // namespace toolbar_icons

// A tinted icon button of the toolbar with the look of its state, its hover animated and its
// tooltip shown after a second of rest (on a disabled control too). Subclasses say how big
// it is and when it is lit.
class ToolbarIconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int iconSide = 18;
    static constexpr int cornerRadius = 8;
    static constexpr int tooltipDelayMs = 1000;
    static constexpr int animationMs = 150;
    static constexpr QRgb litTint = 0xFFF2F2F3;
    static constexpr QRgb enabledTint = 0x9EF2F2F3;  // 62 %
    static constexpr QRgb disabledTint = 0x61F2F2F3; // 38 %

    ToolbarIconButton(QString iconAsset, QString tooltip, int side, QWidget* parent);

    void setIconAsset(const QString& asset);
    const QString& iconAsset() const { return icon_.asset(); }
    bool isHovered() const { return hovered_; }
    virtual bool isLit() const = 0;
    // The icon's colour for the state as it stands (without the animation).
    virtual QColor iconTint() const;
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Whether the pointer lights the control: the transport buttons only while enabled.
    virtual bool hoverLights() const { return true; }
    // The resting border when not lit.
    virtual QColor restingBorder() const { return Qt::transparent; }
    // Brings the animation and the cursor in line with the state.
    void refreshLook();

private:
    TintedSvgIcon icon_;
    int side_;
    bool hovered_ = false;
    HoverProgress lit_;
    QTimer tipTimer_;
};

// One of the seven transport buttons: 40 by 40; without a tap action it is disabled, shown dim
// with the ordinary cursor; lit while active or under the pointer.
class TransportButton : public ToolbarIconButton {
    Q_OBJECT
public:
    static constexpr int side = 40;

    TransportButton(QString iconAsset, QString tooltip, QWidget* parent = nullptr);

    // None disables the button.
    void setOnTap(std::function<void()> onTap);
    void setActive(bool active);
    bool isActive() const { return active_; }
    bool isLit() const override;
    QColor iconTint() const override;

protected:
    bool hoverLights() const override { return isEnabled(); }
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> onTap_;
    bool active_ = false;
};

// A tool toggle: 32 by 32, lit while selected or under the pointer; a tap acts also when it is
// selected already.
class ToolToggleSquare : public ToolbarIconButton {
    Q_OBJECT
public:
    static constexpr int side = 32;

    ToolToggleSquare(QString iconAsset, QString tooltip, std::function<void()> onTap,
                     QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isLit() const override { return selected_ || isHovered(); }

protected:
    QColor restingBorder() const override;

private:
    bool selected_ = false;
};

class PlayerControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int toolGap = 6;
    static constexpr int groupGap = 12;
    static constexpr int skipSeconds = 10;

    explicit PlayerControls(std::shared_ptr<PlayerCommands> player, QWidget* parent = nullptr);

    // The project and the track whose clips previous and next clip walk and which play prefers
    // (the selected track, else the project's first); none: no project is shown.
    void setProject(std::optional<Project> project, std::optional<Track> track);

    ToolToggleSquare& selectorTool() { return *selector_; }
    ToolToggleSquare& grabberTool() { return *grabber_; }
    TransportButton& stopButton() { return *stop_; }
    TransportButton& previousButton() { return *previous_; }
    TransportButton& backButton() { return *back_; }
    TransportButton& playButton() { return *play_; }
    TransportButton& forwardButton() { return *forward_; }
    TransportButton& nextButton() { return *next_; }
    TransportButton& loopButton() { return *loop_; }
    const ClipFlags& clipFlags() const { return flags_; }

private:
    // Recomputed from the player state and the track on every change of either.
    void refresh();
    void skip(int seconds);

    std::shared_ptr<PlayerCommands> player_;
    std::optional<Project> project_;
    std::optional<Track> track_;
    ClipFlags flags_;
    ToolToggleSquare* selector_ = nullptr;
    ToolToggleSquare* grabber_ = nullptr;
    TransportButton* stop_ = nullptr;
    TransportButton* previous_ = nullptr;
    TransportButton* back_ = nullptr;
    TransportButton* play_ = nullptr;
    TransportButton* forward_ = nullptr;
    TransportButton* next_ = nullptr;
    TransportButton* loop_ = nullptr;
    Subscription subscription_;
};

} // namespace mirelo
