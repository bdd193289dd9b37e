// The progress panel every long run shows: a header, one card for the group of steps with its
// overall state, the step rows, and a footer with the closing text and, once every step has
// ended, the actions. It only shows; the run's owner changes the steps and hands them in.
#pragma once

#include "core/state/run_steps.h"
#include "ui/common/buttons.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

namespace mirelo {

// A button of the footer.
struct PanelAction {
    QString text;
    TarvoButtonVariant variant = TarvoButtonVariant::primary;
    Action onPressed;
};

struct ImportStepsPanelConfig {
    QString title;
    QString groupTitle;
    bool expanded = true;
    std::function<void()> onToggleExpanded;
    std::function<void()> onClose; // empty: no close button
    QString completedText;         // all steps done without errors
    QString failedText = QStringLiteral("Import finished with errors");
    QList<PanelAction> actions;
};

class ImportStepsPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 480;
    static constexpr int margin = 24;

    explicit ImportStepsPanel(ImportStepsPanelConfig config, QWidget* parent = nullptr);

    // Shows these steps; the panel is rebuilt from them.
    void setSteps(RunSteps steps);
    void setExpanded(bool expanded);
    const RunSteps& steps() const { return steps_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildGroupCard();
    QWidget* buildStepRow(const ImportProcessState& step);
    QWidget* buildFooter();

    ImportStepsPanelConfig config_;
    RunSteps steps_;
    QPointer<QWidget> content_;
};

} // namespace mirelo
