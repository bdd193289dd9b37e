// The session data page: between the timeline and the run, the user sets how Pro Tools imports
// the material (left column) and routes the analysed tracks onto the template's tracks (right
// column). It lies over the whole window; its forward button either hands over to its opener
// ("Next") or runs the splitter and then the import dialog itself ("Import").
#pragma once

#include "core/splitter/split_steps.h"
#include "core/support/print.h"
#include "ui/common/buttons.h"
#include "ui/import/importing_screen_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace mirelo {

class AppContext;
class EllipsisText;
class FileDialogs;
class MatchTemplate;
class SessionDataContent;
class StepBlocks;

// What the page is opened with.
struct SessionDataPageOptions {
    Action startNew;      // handed to the import or organise dialog
    Action next = {};     // empty: the forward button reads "Import" and runs the page's own action
    bool fromAaf = false; // the source line, the settings button
    bool organize = false; // options for organising the open session; template tracks from settings
};

// What the page and its forward action reach besides the application's context.
struct SessionDataPagePartners {
    SettingsBarButton::Opener openSettings;
    // The splitter's file dialogs; none: the desktop's.
    std::shared_ptr<FileDialogs> fileDialogs;
    std::function<void()> openImportSettings = {};
    // The splitter's split run; empty: the application's.
    SplitFunction split = {};
    // The import dialog's run; none: the application's import run.
    std::optional<ImportRunner> importRun = std::nullopt;
    PrintFn print = printToStdout;
};

class SessionDataPage : public QWidget {
    Q_OBJECT
public:
    static constexpr auto leftTitle = "Import session data, ";
    static constexpr auto leftTitleTail = "set how it lands.";
    static constexpr auto leftSubtitle = "Choose how media, playlists, and timecode are imported.";
    static constexpr auto rightTitle = "Match tracks, ";
    static constexpr auto rightTitleTail = "align them to the template ones.";
    static constexpr auto rightSubtitle =
        "Each track copies a template's plugins, sends, and automation.";

    // Lays a new page over `context`'s window.
    static SessionDataPage* push(QWidget& context, AppContext& app, SessionDataPageOptions options,
                                 SessionDataPagePartners partners);
    // The page shown over that window, or null.
    static SessionDataPage* shownOver(QWidget& context);

    SessionDataPage(QWidget& window, AppContext& app, SessionDataPageOptions options,
                    SessionDataPagePartners partners);
    ~SessionDataPage() override;

    const SessionDataPageOptions& options() const { return options_; }
    SessionDataContent* content() const { return content_; }
    MatchTemplate* matchTemplate() const { return match_; }
    OnboardingButton* forwardButton() const { return forward_; }
    OnboardingButton* previousButton() const { return previous_; }
    SettingsBarButton* settingsButton() const { return settings_; }
    StepBlocks* stepBlocks() const { return steps_; }
    QString sourceLine() const;

    // Back to the page below; options stay as they are.
    void close();
    // The page's own forward action: the splitter, then the import dialog.
    QCoro::Task<> forwardAction();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    AppContext& app_;
    SessionDataPageOptions options_;
    SessionDataPagePartners partners_;
    SessionDataContent* content_ = nullptr;
    MatchTemplate* match_ = nullptr;
    EllipsisText* source_ = nullptr;
    SettingsBarButton* settings_ = nullptr;
    StepBlocks* steps_ = nullptr;
    OnboardingButton* previous_ = nullptr;
    OnboardingButton* forward_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

// The splitter over `window` for the shown project, then, when it hands back one
// current-session output and `page` is still shown: the page closed and the import dialog
// (`fromAaf`) or the organise dialog opened with the output's template flag. Whether the dialog
// opened.
QCoro::Task<bool> splitThenRun(AppContext& app, QWidget& window, QPointer<SessionDataPage> page,
                               bool fromAaf, Action startNew, SessionDataPagePartners partners);

// How the home page opens the page: its "Next" (the workflow's source decides the page's flags
// and the page hands over to splitThenRun) or the hot key (no next action, neither flag).
enum class SessionDataEntry { next, hotKey };
SessionDataPage* openSessionDataPageFromHome(QWidget& home, AppContext& app, SessionDataEntry entry,
                                             bool isFromAaf, Action startNew,
                                             SessionDataPagePartners partners);

} // namespace mirelo
