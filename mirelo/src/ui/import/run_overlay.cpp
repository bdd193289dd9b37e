/*
 * Lays a dimmed layer over a host window and ties a steps panel to a run's notifier. The overlay
 * watches its host's resize events to keep covering it, while its grid layout keeps the panel
 * centred. showSteps() has to run once before the panel is used, and dismiss() ends the link to
 * the notifier.
 */
#include "ui/import/run_overlay.h"

#include "core/support/detached_task.h"
#include "ui/app/focus.h"
#include "ui/common/look.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>

namespace mirelo {

RunOverlay::RunOverlay(QWidget& host) : QWidget(&host) {
    new QGridLayout(this);
    setGeometry(host.rect());
    host.installEventFilter(this);
    raise();
}

void RunOverlay::setPanel(QWidget* panel) {
    static_cast<QGridLayout*>(layout())->addWidget(panel, 0, 0, Qt::AlignCenter);
}

void RunOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), look::black(0.54));
}

bool RunOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void RunDialog::showSteps(ImportStepsPanelConfig config, RunStepsNotifier& steps) {
    config.onToggleExpanded = [this] {
        expanded_ = !expanded_;
        panel_->setExpanded(expanded_);
    };
    config.expanded = expanded_;
    panel_ = new ImportStepsPanel(std::move(config));
    panel_->setSteps(steps.value());
    subscription_ = steps.listen([this](const RunSteps& now) { panel_->setSteps(now); });
    setPanel(panel_);
}

QList<PanelAction> RunDialog::endActions(Action startNew, Action goToProTools) {
    return {{QStringLiteral("Start new"), TarvoButtonVariant::secondary, std::move(startNew)},
            {QStringLiteral("Go to Pro Tools"), TarvoButtonVariant::primary,
             [go = std::move(goToProTools)] {
                 if (go)
                     go();
                 else
                     fireAndForget(focusCustomApplication());
             }}};
}

void RunDialog::dismiss() {
    // Cancelled before the deferred deletion, because the run may still change its steps while the
    // panel waits to be deleted. deleteLater() also lets a button of this panel finish the click
    // that led here.
    subscription_.cancel();
    hide();
    deleteLater();
}

} // namespace mirelo
