// The starting page: what a drop on its "Import AAF" panel, the AAF picker and a recent card
// hand on, the "Use current session" card following the session watch as the Pro Tools stand-in
// starts and opens sessions, and "Open existing session…" through the process manager, a
// session that fails to open included. Screenshots of its states go to ui-review/.
#include "../settings/settings_ui_support.h"
#include "core/support/detached_task.h"
#include "fake_http_service.h"
#include "io/file_dialogs.h"
#include "protools_process_support.h"
#include "screenshots.h"
#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"
#include "services/protools/protools_manager.h"
#include "services/protools/pt_session_watch_notifier.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/app/app_context.h"
#include "ui/app/theme.h"
#include "ui/app/window_profile.h"
#include "ui/common/onboarding_card.h"
#include "ui/home/starting_page.h"
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"

#include <QApplication>
#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <deque>

namespace mirelo {
namespace {

// Ticks by hand: each poll of the watch is awaited.
class ManualClock final : public PollClock {
public:
    // Keeps the callback without scheduling anything, so this clock fires no tick by itself and
    // the watch is polled at the points a test chooses.
    void start(Tick tick) override { tick_ = std::move(tick); }
    // Turns the event loop until the poll's coroutine has finished, so the watch's new value can
    // be read as soon as this returns.
    void poll() { QCoro::waitFor(tick_()); }

private:
    Tick tick_;
};

// Answers the pickers from a queue and notes how they were asked.
class InjectedDialogs final : public FileDialogs {
public:
    // One record per openFiles call, added whether or not the picker was then cancelled.
    struct Ask {
        QString extension;
        QString startFolder;
        bool multiple = false;
    };
    // Taken from the front, one per openFiles call. An entry of nullopt stands for a picker the
    // user cancels, and an empty queue gives the same result.
    std::deque<std::optional<QStringList>> answers;
    QList<Ask> asked;

    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QStringList> openFiles(const QString&, const QString& extension,
                                         const QString& startFolder, bool multiple) override {
        // Noted before the answer is looked up, because the cancelled cases check how the picker
        // was asked too.
        asked.append({extension, startFolder, multiple});
        if (answers.empty())
            return std::nullopt;
        // Copied out first: pop_front destroys the element, so a reference to it would dangle.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Runs the starting page on a real AppContext whose outside partners are replaced. What the page
// hands on is counted or listed in the members below, which the tests compare and clear between
// cases.
class StartingPageTest : public test::ProToolsProcessTest {
protected:
    void SetUp() override {
        ProToolsProcessTest::SetUp();
        applyDarkTheme(*qApp);
        ASSERT_TRUE(support.isValid());
        AppPartners partners;
        partners.sessionWatch = [this](PstlService&) {
            auto clock = std::make_unique<ManualClock>();
            // The raw pointer is taken before ownership moves into the options and on to the
            // notifier. `clock_` does not own the clock and must not be used once the context is
            // gone.
            clock_ = clock.get();
            PtSessionWatchNotifier::Options options;
            options.clock = std::move(clock);
            options.log = [](std::string_view) {};
            return std::make_unique<PtSessionWatchNotifier>(*pstl, std::move(options));
        };
        partners.proToolsManager = [this](PstlService&) {
            ProToolsManager::Settings settings;
            // Ends at once, so the manager's waits between attempts cost the tests no real time.
            settings.wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
            settings.log = [](std::string_view) {};
            return std::make_unique<ProToolsManager>(*pstl, std::move(settings));
        };
        partners.audioOutput = [](audiohost::NativeAudioPlayer& player) {
            player.setOutput(std::make_unique<audiohost::SilentOutput>(player.mixer()));
        };
        // An AAF service that reads no AAF, and notes which it was asked for.
        AafServiceConfig service;
        // The fake service is a member, constructed before SetUp runs, so its port is already
        // known here.
        service.port = aafService.port();
        service.healthRetryDelay = std::chrono::milliseconds(10);
        service.print = [](const QString&) {};
        partners.aafService = std::make_unique<AafServerService>(service);
        // The arrangement reads the session start of a Pro Tools that is not there.
        partners.proTools = testing_support::unreachableProTools();
        context = std::make_unique<AppContext>(support.path(), std::move(partners),
                                               [](const QString&) {});
    }
    // The page was built on a reference to the context, and the context's watch and manager on
    // `pstl`. They are taken down in that order, before the base fixture ends its part.
    void TearDown() override {
        page.reset();
        context.reset();
        ProToolsProcessTest::TearDown();
    }

    void open() {
        StartingPageActions actions;
        actions.onLoadFromProTools = [this] { ++loadsFromProTools; };
        actions.onAnalyzeAAF = [this](const QString& path) { analysed.append(path); };
        actions.onAnalyzeMultiAaf = [this](const MultiAafArrangeSpec&) { ++multiAnalysed; };
        StartingPagePartners partners;
        partners.fileDialogs = &dialogs;
        partners.appVersion = [] { return QStringLiteral("1.4.0"); };
        // The page's printed lines are kept because some outcomes are visible nowhere else: the
        // end of the session start lookup and a failed opening are both recognised by their line.
        page =
            std::make_unique<StartingPage>(*context, std::move(actions), std::move(partners),
                                           [this](const QString& line) { printed.append(line); });
        page->resize(1100, 760);
        // The page has to be really shown: isVisible() on a child such as the recent section is
        // false while its window is hidden, whatever the child's own state.
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        settle();
    }
    // Several passes, since handling one event can post another. It does not wait for timers or
    // network replies that are still to come; those need qWaitFor.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Creates an empty file and returns its path. The name is used as it stands, so it also makes
    // the files that are not AAFs. Empty is enough, because the fake service answers without
    // reading them.
    QString aaf(const QString& name) {
        const QString path = QString::fromStdString((dir_.path() / name.toStdString()).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // The poll updates the watch first; the event passes after it let the card catch up before its
    // text is read.
    void poll() {
        clock_->poll();
        settle();
    }
    QString useCurrentText() const { return page->useCurrentCard()->description(); }
    // The card's slot by index: its name and detail, empty for an empty slot.
    QStringList slotTexts(int slot) const {
        // Labels come in widget tree order, and the tests count on the name before the detail. The
        // slot index is not checked, so it must be 0 to 2.
        QStringList texts;
        for (auto* label : page->recentSlotWidgets()[slot]->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }

    QTemporaryDir support;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<StartingPage> page;
    ManualClock* clock_ = nullptr;
    // The arrangement the page opened for several AAFs, once it has asked for them all: the
    // AAFs it asked the service about. It is then cancelled, which hands nothing on.
    QStringList arrangedThenCancelled(qsizetype count) {
        // A missing screen gives an empty list instead of an ASSERT, which cannot be used in a
        // function that returns a value. The caller's comparison then fails as well.
        auto* screen = page->findChild<MultiAafArrangeScreen*>();
        EXPECT_NE(screen, nullptr) << printed.join('\n').toStdString();
        if (!screen)
            return {};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Both conditions must hold: the screen is idle and the session start line has
                // been printed. A test must therefore not clear `printed` between opening the
                // arrangement and calling this.
                return !screen->isBusy() &&
                       !printed.filter(QStringLiteral("[Arrange] PT session start")).isEmpty();
            },
            20000));
        // Without this, a later arrangement in the same test would match the old session start
        // line and not wait for its own.
        printed.clear();
        // The fake service answers 500 to every info request, so all the files count as
        // unreadable: for two AAFs the text begins "Couldn't read 2 file(s): ".
        EXPECT_EQ(
            screen->snackText().startsWith(QStringLiteral("Couldn't read %1 file(s): ").arg(count)),
            true);
        screen->cancel();
        settle();
        // Handed over and cleared, so a further call reports its own requests. The paths are in
        // order of arrival, which is why the callers sort them.
        QStringList asked = askedInfo;
        askedInfo.clear();
        return asked;
    }

    // The health reply carries the identity of the real service. An info request has its path
    // noted and then falls through to the 500. The handler uses `askedInfo`, declared after it,
    // which works because requests arrive only once the fixture is complete and stop when TearDown
    // drops the context.
    testing_support::FakeService aafService{[this](const testing_support::Request& request) {
        if (request.path == "/health")
            return testing_support::Reply{200, QByteArray(R"({"service": ")") + aafServiceIdentity +
                                                   R"(", "status": "ok"})"};
        if (request.path == "/api/aaf/info")
            askedInfo.append(
                QJsonDocument::fromJson(request.body).object().value("aaf_path").toString());
        return testing_support::Reply{500, R"({"error": "not read here"})"};
    }};
    QStringList askedInfo;
    InjectedDialogs dialogs;
    QStringList analysed;
    int multiAnalysed = 0;
    int loadsFromProTools = 0;
    QStringList printed;
};

TEST_F(StartingPageTest, ADropOnTheImportPanelHandsOnItsAafs) {
    open();
    const QString upper = aaf("Reel 1.AAF");
    const QString second = aaf("Reel 2.aaf");
    const QString text = aaf("notes.aaf.txt");
    const QString picture = aaf("still.png");
    struct Case {
        const char* label;
        QStringList dropped;
        QStringList analysed;
    };
    // The case with two AAFs must stay last: it leaves the arrangement open over the page, and the
    // checks after the loop pick it up there.
    const Case cases[] = {
        {"an upper-case extension counts", {upper}, {upper}},
        {".aaf before another extension does not", {text}, {}},
        {"two AAFs and a picture: the two are arranged", {second, picture, upper}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        analysed.clear();
        // Declared before both events, which keep a pointer to it and do not own it.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : c.dropped)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        QWidget* panel = page->importPanel();
        const QPoint at = panel->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &enter);
        // Holds for notes.aaf.txt too: the panel accepts the drag first and sorts out the files at
        // the drop.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &drop);
        // sendEvent delivers directly, so a single AAF has been handed on by now without settling.
        // Two AAFs leave the list empty, as they go to the arrangement.
        EXPECT_EQ(analysed, c.analysed);
    }
    // Three files were dropped but two are expected, since still.png is left out. Sorting puts
    // "Reel 1.AAF" before "Reel 2.aaf", whatever order the service was asked in.
    QStringList arranged = arrangedThenCancelled(2);
    arranged.sort();
    EXPECT_EQ(arranged, (QStringList{upper, second}));
    // Cancelled: the page stays as it was and nothing is analysed.
    EXPECT_EQ(multiAnalysed, 0);
    EXPECT_TRUE(analysed.isEmpty());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->findChild<MultiAafArrangeScreen*>(), nullptr);
}

TEST_F(StartingPageTest, ThePickerAsksForAafsFromDocumentsAndHandsOnWhatItGives) {
    open();
    const QString a = aaf("a.aaf");
    const QString b = aaf("b.aaf");
    struct Case {
        const char* label;
        std::optional<QStringList> picked;
        QStringList analysed;
    };
    // In the second case the null path is dropped and one file remains, so it is analysed directly
    // and no arrangement opens. The case with several files comes last because its arrangement
    // stays open.
    const Case cases[] = {
        {"cancelled", std::nullopt, {}},
        {"files without a path are skipped", QStringList{QString(), a}, {a}},
        {"several are arranged", QStringList{b, a}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        analysed.clear();
        // Queued before the click, because the picker is asked and answered within it.
        dialogs.answers.push_back(c.picked);
        QTest::mouseClick(page->dropZone(), Qt::LeftButton);
        EXPECT_EQ(analysed, c.analysed);
        ASSERT_FALSE(dialogs.asked.isEmpty());
        EXPECT_EQ(dialogs.asked.back().extension, "aaf");
        EXPECT_EQ(dialogs.asked.back().startFolder, "~/Documents");
        EXPECT_TRUE(dialogs.asked.back().multiple);
    }
    QStringList arranged = arrangedThenCancelled(2);
    arranged.sort();
    EXPECT_EQ(arranged, (QStringList{a, b}));
    EXPECT_EQ(multiAnalysed, 0);
}

TEST_F(StartingPageTest, RecentCardsFillThreeSlotsAndReopenTheirAaf) {
    open();
    EXPECT_FALSE(page->recentSection()->isVisible()) << "no recent files, no section";

    RecentAafsNotifier& recents = context->settings().recentAafs();
    const QDateTime now = QDateTime::currentDateTime();
    recents.add({"one.aaf", aaf("one.aaf"), now.addDays(-1), 1});
    settle();
    ASSERT_TRUE(page->recentSection()->isVisible());
    // The three slot widgets exist even with one recent file; the unused ones simply hold no
    // labels.
    EXPECT_EQ(page->recentSlotWidgets().size(), 3);
    EXPECT_EQ(slotTexts(0), (QStringList{"one.aaf", "Yesterday · 1 tracks"}));
    EXPECT_TRUE(slotTexts(1).isEmpty());
    EXPECT_TRUE(slotTexts(2).isEmpty());

    // The newest goes first, so the list becomes four, three, two, one. Slots 0 to 2 show the
    // first three and one.aaf drops out of view.
    for (const char* name : {"two.aaf", "three.aaf", "four.aaf"})
        recents.add({name, aaf(name), now, 12});
    settle();
    EXPECT_EQ(slotTexts(0), (QStringList{"four.aaf", "Today · 12 tracks"}));
    EXPECT_EQ(slotTexts(2).value(0), "two.aaf");

    // The card hands its path on without looking for the file again.
    QFile::remove(recents.value()[1].filepath);
    // Slot 1 shows three.aaf, the same index in the notifier's list, whose file has just been
    // removed.
    QWidget* card = page->recentSlotWidgets()[1]->findChild<QWidget*>("recentCard");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(analysed, QStringList{recents.value()[1].filepath});
}

TEST_F(StartingPageTest, UseCurrentSessionFollowsTheWatch) {
    open();
    OnboardingCard& card = *page->useCurrentCard();
    // Clicks whatever state the card is in; the load counter tells whether the click had an
    // effect.
    const auto tap = [&] {
        QTest::mouseClick(&card, Qt::LeftButton);
        settle();
    };
    const QString none = QStringLiteral("No Pro Tools session detected.");

    // Pro Tools is not running: the watch's first state.
    EXPECT_EQ(useCurrentText(), none);
    tap();
    EXPECT_EQ(loadsFromProTools, 0);

    // Pro Tools now runs but has no session open. The watch reports it running, yet the card reads
    // as before and a click still loads nothing.
    startInProcess("");
    poll();
    ASSERT_TRUE(context->sessionWatch().value().proToolsRunning);
    EXPECT_EQ(useCurrentText(), none);
    tap();
    EXPECT_EQ(loadsFromProTools, 0);

    createSession("Reel1");
    poll();
    EXPECT_EQ(useCurrentText(), QStringLiteral("Pro Tools is open · Reel1.ptx"));
    tap();
    // Exactly one: the two earlier taps must not have counted.
    EXPECT_EQ(loadsFromProTools, 1);

    // A name that already ends in .ptx reads the same.
    EXPECT_EQ(StartingPage::currentSessionText(true, "Reel1.ptx"),
              QStringLiteral("Pro Tools is open · Reel1.ptx"));
    // The session name is ignored when Pro Tools is not running.
    EXPECT_EQ(StartingPage::currentSessionText(false, "Reel1"), none);
}

TEST_F(StartingPageTest, OpenExistingSessionOpensItInProToolsOrSaysWhyNot) {
    startInProcess("Mix");
    const std::string mix = sessionFile("Mix").string();
    // Saved and closed, so that the file is on disk and the last case has a session to open rather
    // than one already open.
    call(ptsl::CloseSession, {{"save_on_close", true}});
    open();
    struct Case {
        const char* label;
        std::optional<QStringList> picked;
        int loads;
        bool failurePrinted;
    };
    // The folder "Gone" is never created, so this path has no file behind it.
    const QString missing = QString::fromStdString((dir_.path() / "Gone/Gone.ptx").string());
    const Case cases[] = {
        {"cancelled", std::nullopt, 0, false},
        {"a session that cannot be opened", QStringList{missing}, 0, true},
        {"a session file", QStringList{QString::fromStdString(mix)}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        loadsFromProTools = 0;
        printed.clear();
        dialogs.answers.push_back(c.picked);
        bool ended = false;
        fireAndForget([&]() -> QCoro::Task<> {
            co_await page->openExistingSession();
            ended = true;
        }());
        // A cancelled picker starts no opening, so the busy state is checked just for the cases
        // with a file. It is already set here because the call runs up to its first suspension
        // before returning.
        if (c.picked) {
            EXPECT_TRUE(page->isOpening());
            EXPECT_TRUE(page->openExistingCard()->isBusy());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
        EXPECT_FALSE(page->isOpening());
        EXPECT_FALSE(page->openExistingCard()->isBusy());
        EXPECT_EQ(loadsFromProTools, c.loads);
        // A failure is printed once, and neither a cancelled picker nor a successful opening
        // prints it.
        EXPECT_EQ(printed.filter("[Home] could not open ").size(), c.failurePrinted ? 1 : 0)
            << printed.join('\n').toStdString();
        EXPECT_EQ(dialogs.asked.back().extension, "ptx");
        EXPECT_EQ(dialogs.asked.back().startFolder, "~/Documents");
        EXPECT_FALSE(dialogs.asked.back().multiple);
    }
}

// Compares nothing: it brings the page into four states and saves a picture of each for people to
// look at.
TEST_F(StartingPageTest, Screens) {
    open();
    testing_support::saveForReview(*page, QStringLiteral("starting-page-empty"));

    startInProcess("Reel1");
    poll();
    const QDateTime now = QDateTime::currentDateTime();
    RecentAafsNotifier& recents = context->settings().recentAafs();
    recents.add({"Feature_Reel_3_picture_lock_v12_final_mix_export.aaf", aaf("r3.aaf"),
                 now.addDays(-8), 42});
    recents.add({"Reel 2.aaf", aaf("r2.aaf"), now.addDays(-3), 18});
    settle();
    testing_support::saveForReview(*page, QStringLiteral("starting-page-two-recents"));

    recents.add({"Reel 1.aaf", aaf("r1.aaf"), now, 1});
    // Set by hand to picture the opening state without opening a session, and taken back before
    // the next picture.
    page->openExistingCard()->setBusy(true);
    settle();
    testing_support::saveForReview(*page, QStringLiteral("starting-page-opening"));
    page->openExistingCard()->setBusy(false);

    // The smallest the page is ever shown: it gives the window its full profile.
    page->resize(windowSizing(WindowProfile::full).minimum);
    settle();
    testing_support::saveForReview(*page, QStringLiteral("starting-page-smallest"));
}

} // namespace
} // namespace mirelo
