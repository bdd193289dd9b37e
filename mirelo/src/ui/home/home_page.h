// The home page: the timeline of the shown project with its bottom bar (steps, settings,
// "Previous", "Next"), the whole window as a drop target for AAF files with its overlay, the
// analysing dialog over everything while it is shown, the starting page shown over the whole
// page whenever no project is loaded, and the six in-application hot keys.
#pragma once

#include "core/state/notifier.h"
#include "ui/home/home_workflow.h"
#include "ui/home/start_up_checks.h"
#include "ui/home/starting_page.h"
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"
#include "ui/session_data/session_data_page.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>

class QShortcut;

namespace mirelo {

class AnalyzingDialog;
class AppContext;
class OnboardingButton;
class StepBlocks;
class TimelineKeyHandler;
class Visualizer;

// What the page reaches besides the context and the workflow's hooks.
struct HomePagePartners {
    StartingPagePartners starting;
    // The first-run page, the permission probes and the update check after the first frame;
    // none: the starting page is shown at once.
    std::optional<StartUpChecks> startUp;
};

class HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb background = 0xFF1B1D21;
    static constexpr int timelineGap = 24;

    // The page of the application. Hooks left empty get the page's own steps where it has them
    // (the starting page, the recent files, the player, the timeline's selection, the report's
    // export through the desktop's file dialog).
    HomePage(AppContext& context, HomeWorkflowHooks hooks, QWidget* parent = nullptr,
             PrintFn print = printToStdout, HomePagePartners partners = {});
    ~HomePage() override;

    // The shown starting page, when no project is loaded.
    void showInitialDialogIfNeeded();
    // Back to nothing loaded: player stopped, project, manifest and arrangement cleared, the
    // starting page shown.
    QCoro::Task<> startNewFlow();
    // Switches the timeline between the project as read and the classified one; does nothing
    // unless both exist.
    void toggleOriginalView();
    // A drop on the window: one AAF is analysed; files that are no AAFs are left out.
    void dropFiles(const QList<QUrl>& urls);

    HomeWorkflow* workflow() const { return workflow_; }
    AnalyzingDialog* analyzingDialog() const { return dialog_; }
    // The dimmed layer that holds the dialog over the page.
    QWidget* analyzingLayer() const { return layer_; }
    InitialScreenDialog& initialScreen() { return initialScreen_; }
    // The drop target of the window.
    QWidget* dropTarget() { return this; }
    QWidget* dropOverlay() const { return dropOverlay_; }
    bool isDragging() const { return isDragging_; }
    // The timeline and the bar under it; null while no project is shown.
    Visualizer* visualizer() const { return visualizer_; }
    QWidget* bottomBar() const { return bottomBar_; }
    StepBlocks* stepBlocks() const { return steps_; }
    // The element that takes the keyboard while a project is shown: the timeline's keys are
    // handled on it, wherever inside the page the focus sits.
    QWidget* focusElement() { return this; }
    // Made with the first timeline.
    TimelineKeyHandler* keyHandler() const { return keyHandler_; }
    const std::vector<QShortcut*>& hotKeys() const { return hotKeys_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void checkAndShowPermissionsOrStart();
    void registerHotKeys();
    StartingPageActions startingActions();
    // Several dropped AAFs are arranged first; what the arrangement gives is analysed.
    QCoro::Task<> analyzeSeveral(QStringList paths);
    QCoro::Task<> backToArrangeScreen();
    ArrangeScreenHooks arrangeHooks() const;
    void openSessionDataPage(SessionDataEntry entry = SessionDataEntry::next);
    void refreshDialog();
    void refreshContent();
    void refreshBottomBar();
    void setDragging(bool dragging);
    void layoutOverlays();

    AppContext& context_;
    PrintFn print_;
    HomePagePartners partners_;
    HomeWorkflow* workflow_ = nullptr;
    InitialScreenDialog initialScreen_;
    QWidget* content_ = nullptr;
    Visualizer* visualizer_ = nullptr;
    bool visualizerHasToggle_ = false;
    TimelineKeyHandler* keyHandler_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    StepBlocks* steps_ = nullptr;
    QWidget* dropOverlay_ = nullptr;
    QWidget* layer_ = nullptr;
    AnalyzingDialog* dialog_ = nullptr;
    bool isDragging_ = false;
    bool hadProject_ = false;
    std::vector<QShortcut*> hotKeys_;
    std::vector<Subscription> subscriptions_;
};

} // namespace mirelo
