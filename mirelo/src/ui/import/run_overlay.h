// The layer a run's progress dialog lies on: it covers its host window, dims it (black at
// 54 %) and keeps the panel centred as the window changes size.
#pragma once

#include "core/state/run_steps.h"
#include "ui/import/import_steps_panel.h"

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

// A run's dialog on the overlay: its panel follows the run's steps, and tapping the card folds
// the step rows.
class RunDialog : public RunOverlay {
    Q_OBJECT
public:
    ImportStepsPanel& panel() { return *panel_; }

protected:
    explicit RunDialog(QWidget& window) : RunOverlay(window) {}
    // Builds the panel from `config` and shows `steps` as they change.
    void showSteps(ImportStepsPanelConfig config, RunStepsNotifier& steps);
    // "Start new", then "Go to Pro Tools" (empty `goToProTools`: Pro Tools brought to the front).
    static QList<PanelAction> endActions(Action startNew, Action goToProTools);
    // Stops following the steps, hides and goes on the next turn.
    void dismiss();

private:
    ImportStepsPanel* panel_ = nullptr;
    bool expanded_ = true;
    Subscription subscription_;
};

} // namespace mirelo
