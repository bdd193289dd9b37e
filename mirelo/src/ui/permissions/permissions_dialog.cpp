/*
 * Puts up a cover with two permission rows and drives it with one coroutine, which runs both
 * probes, redraws the rows and pauses until one pass finds both granted. `shown_` names the one
 * dialog that counts as shown, and the coroutine compares itself with it after each wait, so
 * hide() needs no other way to end the loop. The loop and the Continue button both leave through
 * finish(), which takes the page down before it runs the continuation.
 */
#include "ui/permissions/permissions_dialog.h"

#include "core/support/detached_task.h"
#include "services/process/permission_probes.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <utility>

namespace mirelo {

// As a QPointer it turns null by itself when the dialog is deleted by any route, so a later show()
// is not blocked by a dangling pointer.
QPointer<PermissionsDialog> PermissionsDialog::shown_;

// One permission: its name in a right-aligned column, then a check mark when granted or the
// button that opens its System Settings pane.
struct PermissionsDialog::Row : QWidget {
    // Each row is centred as a whole, so both columns have fixed widths: with the 20 between them
    // a row is always 330 wide, and the names stay in line whatever the state shows.
    static constexpr int nameColumn = 140;
    static constexpr int stateColumn = 170;

    Row(const QString& name, Action open, QWidget* parent) : QWidget(parent) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(20);
        auto* label = new QLabel(name, this);
        label->setFont(look::font(15, QFont::Bold));
        label->setFixedWidth(nameColumn);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        look::setTextColour(*label, look::primaryText());
        line->addWidget(label);
        auto* state = new QWidget(this);
        state->setFixedWidth(stateColumn);
        auto* stateLine = new QHBoxLayout(state);
        stateLine->setContentsMargins(0, 0, 0, 0);
        check = new GlyphIcon(Glyph::check, QColor::fromRgba(look::successGreen), 22, state);
        check->setObjectName(QStringLiteral("granted"));
        button = new OnboardingButton(QString::fromLatin1(openText), std::move(open),
                                      OnboardingButtonVariant::ghost, {}, state);
        stateLine->addWidget(check, 0, Qt::AlignLeft | Qt::AlignVCenter);
        stateLine->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
        stateLine->addStretch(1);
        line->addWidget(state);
        setGranted(false);
    }
    void setGranted(bool granted) {
        check->setVisible(granted);
        button->setVisible(!granted);
    }

    QWidget* check;
    OnboardingButton* button;
};

PermissionProbes PermissionProbes::osascript() {
    return {[] { return hasAccessabilityPermission(); }, [] { return hasAutomationPermission(); }};
}

// A call while a dialog is shown is dropped whole: its continuation is never run and its partners
// are not used.
void PermissionsDialog::show(QWidget& host, std::function<void()> continuation,
                             PermissionsDialogPartners partners) {
    if (shown_)
        return;
    shown_ = new PermissionsDialog(host, std::move(continuation), std::move(partners));
    shown_->QWidget::show();
    shown_->raise();
    // Started only after `shown_` is set, since the loop stops at its first check when `shown_` is
    // not this dialog.
    fireAndForget(shown_->probeUntilGranted());
}

void PermissionsDialog::hide() {
    takeDownShown(shown_);
}

PermissionsDialog* PermissionsDialog::current() {
    return shown_.data();
}

PermissionsDialog::PermissionsDialog(QWidget& host, std::function<void()> continuation,
                                     PermissionsDialogPartners partners)
    : CoverLayer(host, QColor::fromRgba(look::pageGround)), continuation_(std::move(continuation)),
      partners_(std::move(partners)) {
    setObjectName(QStringLiteral("permissionsDialog"));
    // An empty std::function throws when called, so the default wait is filled in before the loop
    // can start.
    if (!partners_.pause)
        partners_.pause = [] { return QCoro::sleepFor(passInterval); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(0);
    column->addStretch(1);
    auto* heading = new QLabel(QString::fromLatin1(headingText), this);
    heading->setFont(look::font(20, QFont::Light));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    look::setTextColour(*heading, look::primaryText());
    column->addWidget(heading);
    column->addSpacing(36);

    // Keeps the pointer, not the text, so an address passed here must outlive the buttons.
    const auto open = [this](const char* address) {
        return [this, address] { partners_.opener(QUrl(QString::fromLatin1(address))); };
    };
    // Index 0 is Accessibility and 1 is Automation; refresh() and the button getters rely on this
    // order and cast both entries back to Row.
    rows_[0] = new Row(QStringLiteral("Accessibility"), open(accessibilitySettingsAddress), this);
    rows_[1] = new Row(QStringLiteral("Automation"), open(automationSettingsAddress), this);
    for (QWidget* row : rows_) {
        column->addWidget(row, 0, Qt::AlignHCenter);
        column->addSpacing(16);
    }
    column->addSpacing(20);
    continue_ = new TarvoTextButton(QString::fromLatin1(continueText), {},
                                    TarvoButtonVariant::secondary, this);
    column->addWidget(continue_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    refresh();
}

QAbstractButton* PermissionsDialog::accessibilityButton() const {
    return accessibility_ ? nullptr : static_cast<Row*>(rows_[0])->button;
}

QAbstractButton* PermissionsDialog::automationButton() const {
    return automation_ ? nullptr : static_cast<Row*>(rows_[1])->button;
}

QCoro::Task<> PermissionsDialog::probeUntilGranted() {
    // The dialog may be deleted during any co_await below. `self` is therefore tested after each
    // one, before a member is touched.
    QPointer<PermissionsDialog> self(this);
    // A probe that cannot run counts as not granted: the user cannot go on without both.
    const auto granted = [this](const Result<bool>& answer) {
        if (answer)
            return answer.value();
        // One flag serves both probes, so a probe failing every second prints once per dialog. If
        // both fail in the first pass, only the Accessibility error is printed.
        if (!reportedFailure_) {
            reportedFailure_ = true;
            partners_.print(QStringLiteral("[Permissions] Probe failed: ") + answer.error());
        }
        return false;
    };
    for (;;) {
        // Copied into the coroutine's frame: a suspended probe may still use its function object
        // after the dialog and `partners_` are gone. The pause below is copied for the same
        // reason.
        PermissionProbes probes = partners_.probes;
        const Result<bool> accessibility = co_await probes.accessibility();
        if (!self || shown_ != self)
            co_return;
        const Result<bool> automation = co_await probes.automation();
        if (!self || shown_ != self)
            co_return;
        // Stored only when both answers are in, so the rows and the Continue button change
        // together, once a pass.
        accessibility_ = granted(accessibility);
        automation_ = granted(automation);
        ++passes_;
        refresh();
        if (accessibility_ && automation_)
            break;
        auto pause = partners_.pause;
        co_await pause();
        if (!self || shown_ != self)
            co_return;
    }
    finish();
}

void PermissionsDialog::refresh() {
    static_cast<Row*>(rows_[0])->setGranted(accessibility_);
    static_cast<Row*>(rows_[1])->setGranted(automation_);
    const bool both = accessibility_ && automation_;
    continue_->setVariant(both ? TarvoButtonVariant::primary : TarvoButtonVariant::secondary);
    // Without an action the button is disabled: nothing to continue to while one is missing.
    continue_->setOnPressed(both ? Action([this] { finish(); }) : Action());
}

void PermissionsDialog::finish() {
    if (shown_ != this)
        return;
    // Taken out before hide(), because no member may be used once the dialog is taken down. The
    // continuation runs last and is free to show another page.
    auto continuation = std::move(continuation_);
    hide();
    if (continuation)
        continuation();
}

} // namespace mirelo
