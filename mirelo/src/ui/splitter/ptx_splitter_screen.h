// The splitter page: the user describes the output Pro Tools sessions of an import or of a
// reorganisation (mode tabs, counters, the rows of the outputs), then either hands a single
// current-session output back to the caller (the result true) or has the split run build them
// under a progress overlay that turns into a done panel. The page owns no copy of the outputs:
// it redraws from the splitter model, which lives for the whole run of the application.
#pragma once

#include "ui/common/buttons.h"
#include "ui/import/run_overlay.h"
#include "ui/splitter/output_session_row.h"
#include "ui/splitter/split_mode_tabs.h"
#include "ui/splitter/splitter_screen_state.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace mirelo {

class AppContext;
class StepBlocks;

// The state's partners over the application's context; `split` empty: the split run through
// the application's Pro Tools and AAF services.
SplitterScreenPartners splitterScreenPartners(AppContext& app, SplitFunction split = {});

// What the page adds to the state's partners; each must outlive the page.
struct SplitterPagePartners {
    FileDialogs& fileDialogs;
    SettingsBarButton::Opener openSettings;   // the bottom bar's settings button
    std::function<void()> openImportSettings; // the rows' "Import Settings" links
    std::function<void()> backToHome;         // closes every page above the home page
    std::function<void()> goToProTools;       // empty: brings Pro Tools to the front
};

class PtxSplitterScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr auto titleLead = "Split your output, ";
    static constexpr auto titleTail = "one session or many.";
    static constexpr auto subtitle =
        "Decide which categories land in each Pro Tools session. Add as many as you need.";
    static constexpr auto emptyListText =
        "No output sessions yet. Click \"Add output session\" to start.";

    // Lays the page over `context`'s window, asks Pro Tools after its first frame whether a
    // session is open, and completes when the page closes: true only when a single
    // current-session output is handed back, none otherwise.
    static QCoro::Task<std::optional<bool>> show(QWidget& context, SplitterScreenInputs inputs,
                                                 SplitterScreenPartners partners,
                                                 SplitterPagePartners page);

    PtxSplitterScreen(QWidget& window, SplitterScreenInputs inputs, SplitterScreenPartners partners,
                      SplitterPagePartners page);
    ~PtxSplitterScreen() override;

    const std::shared_ptr<SplitterScreenState>& state() const { return state_; }
    // The probe of the first frame; show() starts it.
    void startProbe();

    // What tests look at and press.
    SplitModeTabs* modeTabs() const { return tabs_; }
    QList<OutputSessionRow*> rows() const;
    OutputSessionRow* row(const QString& outputId) const { return rows_.value(outputId); }
    QAbstractButton* addButton() const { return addButton_; }
    OnboardingButton* primaryButton() const { return primary_; }
    OnboardingButton* previousButton() const { return previous_; }
    StepBlocks* stepBlocks() const { return stepBlocks_; }
    // The counters as one line: "2 sessions · 10 / 12 clips routed · 2 skipped".
    QString counterText() const { return counterText_; }
    bool showsLoading() const;
    bool showsEmptyList() const;
    // The overlay while a check or run is on; its step panel once steps arrived.
    RunOverlay* overlay() const { return overlay_; }
    ImportStepsPanel* stepsPanel() const { return stepsPanel_; }
    QString overlayStatusText() const;

Q_SIGNALS:
    // 1: true; 0: no value.
    void finished(int result);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshBody(const PtxSplitterState& model);
    void refreshList(const PtxSplitterState& model);
    void refreshOverlay();
    QWidget* buildTitle();
    QWidget* buildCounters(const PtxSplitterState& model);
    QWidget* buildBottomBar();
    void closeWith(std::optional<bool> result);
    // A notice over the window, above the bottom bar.
    void snack(const QString& text, std::chrono::milliseconds duration);

    std::shared_ptr<SplitterScreenState> state_;
    SplitterPagePartners page_;
    OutputRowPartners rowPartners_;
    Subscription modelSubscription_;
    QVBoxLayout* body_ = nullptr;
    QPointer<QWidget> loading_;
    QPointer<QWidget> editor_;
    QPointer<SplitModeTabs> tabs_;
    QPointer<QWidget> counters_;
    QWidget* listPanel_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QWidget* listHeader_ = nullptr;
    QLabel* emptyList_ = nullptr;
    QHash<QString, OutputSessionRow*> rows_;
    QAbstractButton* addButton_ = nullptr;
    OnboardingButton* primary_ = nullptr;
    OnboardingButton* previous_ = nullptr;
    StepBlocks* stepBlocks_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QString counterText_;
    QPointer<RunOverlay> overlay_;
    QPointer<QWidget> overlayContent_;
    QPointer<ImportStepsPanel> stepsPanel_;
    QLabel* statusLabel_ = nullptr;
    QString panelKey_;
};

} // namespace mirelo
