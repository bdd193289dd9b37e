// The starting page: every piece of work begins here. AAFs dropped on the "Import AAF" panel,
// picked in the file dialog or reopened from a recent card go to the one-AAF or the several-AAF
// action; "Use current session" and "Open existing session…" organise a Pro Tools session. The
// page analyses nothing itself. InitialScreenDialog shows it over the whole home page.
#pragma once

#include "core/model/recent_aaf.h"
#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/state/notifier.h"
#include "core/support/print.h"
#include "ui/common/buttons.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;

namespace mirelo {

class AppContext;
class FileDialogs;
class OnboardingCard;
class StartingPage;

// The three workflows of the home page; an empty one makes its action do nothing.
struct StartingPageActions {
    std::function<void()> onLoadFromProTools;
    std::function<void(const QString& path)> onAnalyzeAAF;
    std::function<void(const MultiAafArrangeSpec& arrangement)> onAnalyzeMultiAaf;
};

// What the page reaches besides the context.
struct StartingPagePartners {
    // The pickers; null: the desktop's file dialogs over the page.
    FileDialogs* fileDialogs = nullptr;
    // The settings button's opener; empty: the button does nothing.
    SettingsBarButton::Opener openSettings;
    // "Sign out" (the sign-in gate then shows the sign-up page); empty: the button only prints
    // that there is nothing to sign out of.
    Action signOut;
    // The arrangement screen's picker for more AAFs; empty: Qt's own dialog.
    std::function<QStringList()> pickAafs;
    // The version shown at the bottom; empty text: none shown.
    std::function<QString()> appVersion;
};

class StartingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr auto aafFilter = "aaf";
    static constexpr auto sessionFilter = "ptx";
    static constexpr auto startFolder = "~/Documents";
    static constexpr int recentSlotCount = 3;

    StartingPage(AppContext& context, StartingPageActions actions, StartingPagePartners partners,
                 PrintFn print = printToStdout, QWidget* parent = nullptr);
    ~StartingPage() override;

    // The ways in, as the controls call them.
    void onFilesDropped(const QList<QUrl>& urls);
    void pickAafs();
    void onRecentTap(const RecentAaf& entry);
    void useCurrentSession();
    QCoro::Task<> openExistingSession();

    // The dropped local files whose name ends in ".aaf" in any case, in their order.
    static QStringList aafPaths(const QList<QUrl>& urls);
    // The subtitle of "Use current session" for a watch state.
    static QString currentSessionText(bool sessionOpen, const std::string& sessionName);

    bool isOpening() const { return opening_; }
    OnboardingCard* useCurrentCard() const { return useCurrent_; }
    OnboardingCard* openExistingCard() const { return openExisting_; }
    // The panel that takes dropped files.
    QWidget* importPanel() const { return importPanel_; }
    QWidget* dropZone() const { return dropZone_; }
    // The recent slots, left to right; an empty slot has no card.
    QList<QWidget*> recentSlotWidgets() const { return slots_; }
    QWidget* recentSection() const { return recentSection_; }

private:
    void routeAafSelection(const QStringList& paths);
    void runSingleAaf(const QString& path);
    void runMultiAaf(const QStringList& paths);
    // Several AAFs are arranged first; what the arrangement gives goes to the several-AAF
    // action, a cancelled arrangement nowhere.
    QCoro::Task<> arrangeAndAnalyze(QStringList paths);
    void refreshProTools();
    void refreshRecents();
    void setOpening(bool opening);
    FileDialogs& fileDialogs();

    AppContext& context_;
    StartingPageActions actions_;
    StartingPagePartners partners_;
    PrintFn print_;
    std::unique_ptr<FileDialogs> ownDialogs_;
    bool opening_ = false;

    QWidget* importPanel_ = nullptr;
    QWidget* dropZone_ = nullptr;
    OnboardingCard* useCurrent_ = nullptr;
    OnboardingCard* openExisting_ = nullptr;
    QWidget* recentSection_ = nullptr;
    QList<QWidget*> slots_;
    QLabel* versionLabel_ = nullptr;
    Subscription watchSubscription_;
    Subscription recentsSubscription_;
};

// The starting page shown over the whole of a host widget (the home page), at most once. When
// the page goes by other means, it is forgotten so that it can be shown again.
class InitialScreenDialog {
public:
    InitialScreenDialog(AppContext& context, StartingPagePartners partners,
                        PrintFn print = printToStdout);

    // Shows the page over `host` with the actions, unless it is shown already.
    void show(QWidget& host, StartingPageActions actions);
    // Removes the page when it is shown.
    void hide();
    bool isShown() const { return !page_.isNull(); }
    StartingPage* page() const { return page_.data(); }
    // Keeps the page over the whole host after the host's size changed.
    void fitToHost();

private:
    AppContext& context_;
    StartingPagePartners partners_;
    PrintFn print_;
    QPointer<StartingPage> page_;
};

} // namespace mirelo
