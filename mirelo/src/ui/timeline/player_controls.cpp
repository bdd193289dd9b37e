/*
 * Builds the tool squares and transport buttons and keeps them in step with the player. Taps send
 * commands to the player, and its state changes come back through refresh(), which sets the icons,
 * highlights and tap actions. A button's look goes through refreshLook(), which moves an animation
 * towards isLit(), and paintEvent() blends the colours by the animation's value. The project and
 * track arrive through setProject(); without a project, play, skip and the clip jumps do nothing.
 */
#include "ui/timeline/player_controls.h"

#include "core/support/detached_task.h"
#include "services/playback/player.h"
#include "ui/common/look.h"
#include "ui/timeline/player_commands.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace mirelo {

namespace {

// The group box around the seven transport buttons.
class TransportGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look::white(0.08), 1));
        painter.setBrush(look::white(0.03));
        // The half pixel inset keeps the 1 pixel outline, which is centred on its path, inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

// ---- The icon buttons.

ToolbarIconButton::ToolbarIconButton(QString iconAsset, QString tooltip, int side, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(iconAsset)), side_(side), lit_(*this, animationMs) {
    setToolTip(std::move(tooltip));
    setFixedSize(side, side);
    // The keys belong to the timeline's keyboard handler: a focused button would take Space.
    setFocusPolicy(Qt::NoFocus);
    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(tooltipDelayMs);
    connect(&tipTimer_, &QTimer::timeout, this, [this] {
        // The pointer is checked again when the timer fires, so no tip appears for a button it has
        // left.
        if (underMouse() || hovered_)
            QToolTip::showText(mapToGlobal(QPoint(0, height() + 4)), toolTip(), this);
    });
}

// refresh() calls this on each player change, so an unchanged asset returns before the icon is
// rebuilt and repainted.
void ToolbarIconButton::setIconAsset(const QString& asset) {
    if (asset == icon_.asset())
        return;
    icon_ = TintedSvgIcon(asset);
    update();
}

QColor ToolbarIconButton::iconTint() const {
    return QColor::fromRgba(isLit() ? litTint : enabledTint);
}

bool ToolbarIconButton::event(QEvent* event) {
    // The tooltip has its own delay of a second.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QAbstractButton::event(event);
}

void ToolbarIconButton::enterEvent(QEnterEvent* event) {
    tipTimer_.start();
    // The tip timer starts for every button, but `hovered_` is set only where hovering lights the
    // button.
    if (hoverLights()) {
        hovered_ = true;
        refreshLook();
    }
    QAbstractButton::enterEvent(event);
}

void ToolbarIconButton::leaveEvent(QEvent* event) {
    tipTimer_.stop();
    hovered_ = false;
    refreshLook();
    QAbstractButton::leaveEvent(event);
}

// Must run after any change to what isLit() or isEnabled() returns, since the animation and cursor
// hold the values they were last given.
void ToolbarIconButton::refreshLook() {
    lit_.setTarget(isLit());
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ToolbarIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button counts as unlit at once, even if it was disabled in the middle of a fade.
    const qreal lit = isEnabled() ? lit_.value() : 0;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor border = look::mix(restingBorder(), QColor::fromRgba(look::accent), lit);
    painter.setPen(border.alpha() > 0 ? QPen(border, 1) : QPen(Qt::NoPen));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
    // The tint follows the animation from the resting colour to the lit one.
    const QColor resting = isEnabled() ? QColor::fromRgba(enabledTint) : iconTint();
    // For an enabled button the blend starts from `enabledTint`, not iconTint(), which already
    // returns the lit colour while the button is lit and would leave nothing to fade.
    const QColor tint = look::mix(resting, QColor::fromRgba(litTint), lit);
    const double offset = (side_ - iconSide) / 2.0;
    icon_.paint(painter, QRectF(offset, offset, iconSide, iconSide), tint);
}

TransportButton::TransportButton(QString iconAsset, QString tooltip, QWidget* parent)
    : ToolbarIconButton(std::move(iconAsset), std::move(tooltip), side, parent) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
    // Disabled until setOnTap() gives it an action.
    setEnabled(false);
    refreshLook();
}

void TransportButton::setOnTap(std::function<void()> onTap) {
    // An empty function disables the button, so having an action and being enabled go together.
    onTap_ = std::move(onTap);
    setEnabled(bool(onTap_));
}

void TransportButton::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    refreshLook();
}

// Being active is not enough: a disabled button stays unlit, and `active_` shows again once it is
// enabled.
bool TransportButton::isLit() const {
    return isEnabled() && (active_ || isHovered());
}

QColor TransportButton::iconTint() const {
    if (!isEnabled())
        return QColor::fromRgba(disabledTint);
    return ToolbarIconButton::iconTint();
}

// setOnTap() changes only the enabled flag; this is where the highlight and cursor follow it.
void TransportButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        refreshLook();
    ToolbarIconButton::changeEvent(event);
}

ToolToggleSquare::ToolToggleSquare(QString iconAsset, QString tooltip, std::function<void()> onTap,
                                   QWidget* parent)
    : ToolbarIconButton(std::move(iconAsset), std::move(tooltip), side, parent) {
    // A tap does not select the square. Selection comes only from setSelected(), so the square
    // shows the player's state rather than the last click.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    refreshLook();
}

void ToolToggleSquare::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    refreshLook();
}

QColor ToolToggleSquare::restingBorder() const {
    return look::white(0.08);
}

// ---- The controls.

PlayerControls::PlayerControls(std::shared_ptr<PlayerCommands> player, QWidget* parent)
    : QWidget(parent), player_(std::move(player)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    selector_ = new ToolToggleSquare(toolbar_icons::select, QStringLiteral("Selector tool (E)"),
                                     [this] { player_->setMove(false); });
    grabber_ = new ToolToggleSquare(toolbar_icons::move, QStringLiteral("Grabber tool (E)"),
                                    [this] { player_->setMove(true); });
    row->addWidget(selector_);
    row->addSpacing(toolGap);
    row->addWidget(grabber_);
    row->addSpacing(groupGap);

    auto* group = new TransportGroup(this);
    auto* buttons = new QHBoxLayout(group);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(0);
    // The tooltips contain key symbols outside ASCII, hence the explicit UTF-8 conversion.
    const auto add = [&](const QString& icon, const char* tooltip) {
        auto* button = new TransportButton(icon, QString::fromUtf8(tooltip), group);
        buttons->addWidget(button);
        return button;
    };
    stop_ = add(toolbar_icons::beginning, "Stop and return to start (⏎)");
    previous_ = add(toolbar_icons::previous, "Previous clip / start of current clip (⇧←)");
    back_ = add(toolbar_icons::backward, "-10 seconds (←)");
    play_ = add(toolbar_icons::play, "Play (␣)");
    forward_ = add(toolbar_icons::forward, "+10 seconds (→)");
    next_ = add(toolbar_icons::next, "Next clip (⇧→)");
    loop_ = add(toolbar_icons::loop, "Looper (L)");
    row->addWidget(group);

    stop_->setOnTap([this] {
        fireAndForget(player_->stop());
        fireAndForget(player_->seek(0));
    });
    back_->setOnTap([this] { skip(-skipSeconds); });
    forward_->setOnTap([this] { skip(skipSeconds); });
    // Reads the loop flag at the moment of the tap, so this action need not be renewed when the
    // state changes.
    loop_->setOnTap([this] { player_->setLooper(!player_->state().value().loop); });

    // Comes after all buttons exist, because refresh() touches them. The direct call below gives
    // them their first state.
    subscription_ = player_->state().listen([this](const Player&) { refresh(); });
    refresh();
}

void PlayerControls::setProject(std::optional<Project> project, std::optional<Track> track) {
    project_ = std::move(project);
    track_ = std::move(track);
    refresh();
}

void PlayerControls::skip(int seconds) {
    if (!project_)
        return;
    // At 48000 Hz, +10 seconds from sample 2,640,000 (55 s) would be 3,120,000; in a project of
    // 2,880,000 samples (60 s) it stops at 2,880,000. Skipping back past the start gives 0.
    const Player& now = player_->state().value();
    // Within the project's own length, not the run-out the timeline shows past it.
    const Samples target = std::clamp<Samples>(
        now.playheadSample + Samples(seconds) * now.sampleRate, 0, project_->durationSamples());
    fireAndForget(player_->seek(target));
}

// Recomputes everything from the player's state, the project and the track, so it can run at any
// time and repeated calls give the same result.
void PlayerControls::refresh() {
    const Player& now = player_->state().value();
    selector_->setSelected(!now.move);
    grabber_->setSelected(now.move);
    loop_->setActive(now.loop);

    // Without a project or track all flags stay unset, so both jump buttons get empty actions. The
    // jump actions rely on this when they dereference `track_` and `project_`.
    flags_ = project_ && track_ ? clipFlagsAt(*track_, *project_, now.playheadSample) : ClipFlags{};
    const auto jumpAction = [this](bool enabled, JumpDirection direction) {
        return enabled ? std::function<void()>([this, direction] {
            startClipJump(player_, *track_, *project_, direction);
        })
                       : std::function<void()>();
    };
    // Being inside a clip is enough here even when no clip lies before it, because the jump can go
    // to the current clip's own start.
    previous_->setOnTap(
        jumpAction(flags_.insideClip || flags_.clipBefore, JumpDirection::backward));
    next_->setOnTap(jumpAction(flags_.clipAfter, JumpDirection::forward));

    const bool playing = now.isPlaying;
    play_->setIconAsset(playing ? toolbar_icons::pause : toolbar_icons::play);
    play_->setToolTip(playing ? QStringLiteral("Pause (␣)") : QStringLiteral("Play (␣)"));
    // `playing` is captured together with the icon set above, so a tap does what the button shows.
    // The action is never empty, so play stays enabled even without a project.
    play_->setOnTap([this, playing] {
        if (playing)
            fireAndForget(player_->pause());
        else if (project_)
            fireAndForget(player_->play(track_, *project_));
    });
}

} // namespace mirelo
