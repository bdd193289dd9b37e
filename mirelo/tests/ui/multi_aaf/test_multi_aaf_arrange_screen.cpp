// The arrangement page of several AAFs: the start timecode field's typing and carrying, the
// rows' link, reorder and delete over the application's arrangement, the real weaver reading
// the AAFs' metadata (one path it cannot read), the session start from the Pro Tools stand-in,
// screenshots for review, and two real fixtures chained on the page and analysed into one
// merged project.
#include "../settings/settings_ui_support.h"
#include "core/support/detached_task.h"
#include "fake_http_service.h"
#include "real_sessions.h"
#include "screenshots.h"
#include "services/classify/process_audio_json.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"
#include "standin.h"
#include "support.h"
#include "ui/app/app_context.h"
#include "ui/app/theme.h"
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"
#include "ui/multi_aaf/run_multi_aaf.h"
#include "ui/multi_aaf/timecode_field.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using namespace timecode_input;

// The page as the user sees it once the pending layout has run.
void saveForReview(QWidget& page, const char* name) {
    // The helper called below is qualified because this function has the same name; it takes a
    // QString where this one takes a plain C string.
    QApplication::processEvents();
    testing_support::saveForReview(page, QString::fromLatin1(name));
}

// The whole text of the field goes in after each edit: non-digits are dropped, the last eight
// digits kept, zeros filled in on the left and the result cut into pairs. "00:00:12:345" gives
// 000012345, of which 00012345 stays, shown as 00:01:23:45. Nothing is carried here, so 67
// minutes-or-seconds values such as in 23:45:67:89 stay as typed.
TEST(TimecodeInput, DigitsShiftInFromTheRight) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"", "00:00:00:00"},
        {"1", "00:00:00:01"},
        {"12", "00:00:00:12"},
        {"123", "00:00:01:23"},
        {"00:00:12:34", "00:00:12:34"},
        {"00:00:12:345", "00:01:23:45"}, // a digit typed at the end
        {"00:00:12:3", "00:00:01:23"},   // the last one deleted
        {"1000000", "01:00:00:00"},
        {"10000000", "10:00:00:00"},
        {"123456789", "23:45:67:89"}, // only the last eight digits
        {"a1;b2 3", "00:00:01:23"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatEditUpdate(QString::fromUtf8(c.typed)), c.shown) << c.typed;
    // Takes bare digits and fills them up in the same way.
    EXPECT_EQ(formatDigits("5"), "00:00:00:05");
}

// Carrying goes from right to left, starting at the seconds. In 00:59:75:10 the 75 seconds become
// 15 and one minute, the 60 minutes then become 0 and one hour. Hours have no upper limit, so
// 99:99:99:99 reaches 100. A part that is no number counts as zero, and a text without exactly
// four parts comes back unchanged.
TEST(TimecodeInput, NormalizeOverflowCarriesSecondsAndMinutes) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    const Case cases[] = {
        {"00:59:75:10", "01:00:15:10"},
        {"00:00:75:00", "00:01:15:00"},
        {"00:75:00:00", "01:15:00:00"},
        {"00:00:00:50", "00:00:00:50"}, // frames are not carried
        {"99:99:99:99", "100:40:39:99"},
        {"1:2:3:4", "01:02:03:04"},
        {"aa:00:61:00", "00:01:01:00"},
        {"00:00:00", "00:00:00"},
        {"00:00:00:00:00", "00:00:00:00:00"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeOverflow(QString::fromUtf8(c.text)), c.normalized) << c.text;
}

// The field does not keep what was typed: it reports the text to its owner and shows the given
// value again until the owner sets another.
TEST(TimecodeField, TypedDigitsCommitOnEnterAndTheGivenValueComesBack) {
    QStringList committed;
    TcField field("00:00:10:00", [&](const QString& text) { committed.append(text); });
    // With everything selected the first key replaces the old text, giving 00:00:00:01; the zeros
    // after it push the 1 left until the seventh key gives 01:00:00:00. Without it the new digits
    // would mix with the old ones.
    field.selectAll();
    QTest::keyClicks(&field, "1000000");
    EXPECT_EQ(field.text(), "01:00:00:00");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(committed, QStringList{"01:00:00:00"});
    EXPECT_EQ(field.text(), "00:00:10:00"); // until the owner gives the new start

    // Nothing changed, nothing committed; an overflowing text is committed carried.
    QTest::keyClick(&field, Qt::Key_Return);
    // The Return just before found the given value untouched and committed nothing, so the list
    // checked below holds one entry from the typing and one from this text, its 75 seconds carried
    // into a minute and 15.
    field.setText("00:00:75:00");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(committed, (QStringList{"01:00:00:00", "00:01:15:00"}));
}

// Whether the page's read of the session start has ended (it runs from the page's opening and
// must end before the context it reads goes away).
bool sessionStartRead(const QStringList& printed) {
    // The prefix fits both outcomes, the line with the timecode read and the line saying that the
    // read failed, so a wait on it ends either way.
    return std::any_of(printed.cbegin(), printed.cend(), [](const QString& line) {
        return line.startsWith("[Arrange] PT session start");
    });
}

// The length is given in seconds and stored in samples of the AAF's own rate: 10 seconds are
// 480000 samples at 48000 and 960000 at 96000. Track count, clip count and file size are the same
// for every AAF made here.
AafMetadata metadata(double seconds, int rate = 48000, double fps = 25) {
    AafMetadata m;
    m.durationSamples = Samples(seconds * rate);
    m.sampleRate = rate;
    m.fps = fps;
    m.trackCount = 4;
    m.clipCount = 12;
    m.fileSizeBytes = 3 * 1024 * 1024;
    return m;
}

// The page over a context whose partners reach nothing, with the arrangement set directly.
class ArrangeScreen : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        AppPartners partners;
        // No AAF service is set up here, so these tests put metadata into the arrangement
        // themselves instead of letting the page read files.
        partners.proTools = testing_support::unreachableProTools();
        context = std::make_unique<AppContext>(support.path(), std::move(partners),
                                               [this](const QString& l) { printed.append(l); });
    }

    // Returns the page shown and with its session start read over. Tests may call add() before or
    // after it, since the page follows the arrangement in the context.
    std::unique_ptr<MultiAafArrangeScreen> page(QStringList paths = {},
                                                ArrangeScreenHooks hooks = {}) {
        auto made = std::make_unique<MultiAafArrangeScreen>(
            *context, std::move(paths), std::move(hooks), nullptr,
            [this](const QString& l) { printed.append(l); });
        made->resize(1100, 760);
        made->show();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. A timeout therefore fails the test but still hands the page
        // back.
        EXPECT_TRUE(QTest::qWaitFor([this] { return sessionStartRead(printed); }, 20000));
        return made;
    }

    // The paths count from one, so the entries are named reel_1.aaf, reel_2.aaf and so on, which
    // lets the tests follow them through moves and deletes.
    void add(const QList<AafMetadata>& list) {
        QList<AafAddition> additions;
        for (qsizetype i = 0; i < list.size(); ++i)
            additions.append({list[i], QStringLiteral("/aafs/reel_%1.aaf").arg(i + 1)});
        context->multiAafArrange().addAafs(additions, false);
    }

    // Read from the rows and not from the arrangement, so it checks the order the page shows.
    QStringList names(const MultiAafArrangeScreen& screen) const {
        QStringList out;
        for (AafRow* row : screen.rows())
            out.append(row->entry().name);
        return out;
    }

    QTemporaryDir support;
    std::unique_ptr<AppContext> context;
    QStringList printed;
};

TEST_F(ArrangeScreen, NextIsEnabledOnlyWithEntriesAndHandsTheArrangementOn) {
    auto screen = page();
    EXPECT_FALSE(screen->nextEnabled());
    EXPECT_TRUE(screen->rows().isEmpty());
    saveForReview(*screen, "multi-aaf-arrange-empty");

    // Added with the page already open: the button has to follow the change without the page being
    // opened again.
    add({metadata(10)});
    EXPECT_TRUE(screen->nextEnabled());
    screen->next();
    ASSERT_TRUE(screen->finished());
    ASSERT_TRUE(screen->result());
    EXPECT_EQ(screen->result()->entries.size(), 1);
    EXPECT_EQ(context->multiAafArrange().value().entries.size(), 1); // kept for coming back
}

// The entry is there before the page opens. Cancelling ends the page without a result and empties
// the arrangement, whereas next() leaves it in place.
TEST_F(ArrangeScreen, PreviousClearsTheArrangement) {
    add({metadata(10)});
    auto screen = page();
    screen->cancel();
    EXPECT_TRUE(screen->finished());
    EXPECT_FALSE(screen->result());
    EXPECT_TRUE(context->multiAafArrange().value().entries.isEmpty());
}

TEST_F(ArrangeScreen, TheLinkButtonCyclesFromTheSecondRowOn) {
    add({metadata(10), metadata(10)});
    auto screen = page();
    ASSERT_EQ(screen->rows().size(), 2);
    // The first row has no AAF above it to be linked to.
    EXPECT_FALSE(screen->rows()[0]->linkButton()->isEnabled());
    QList<AafLinkMode> seen;
    // The mode is noted before each click, so four rounds show the starting mode, the two after it
    // and the return to the first: chain, stack, manual, chain.
    for (int i = 0; i < 4; ++i) {
        seen.append(screen->rows()[1]->entry().linkMode);
        screen->rows()[1]->linkButton()->click();
    }
    EXPECT_EQ(seen, (QList<AafLinkMode>{AafLinkMode::chain, AafLinkMode::stack, AafLinkMode::manual,
                                        AafLinkMode::chain}));
    EXPECT_EQ(LinkModeButton::tooltipOf(AafLinkMode::stack),
              "Stack: same TC as the AAF above (backup)");
}

// All entries are chained, so each starts where the one above ends and every change of order moves
// the starts. Lengths of 10, 20 and 30 seconds give starts at 0, 10 and 30.
TEST_F(ArrangeScreen, ReorderAndDeletePlaceTheEntriesAgain) {
    add({metadata(10), metadata(20), metadata(30)});
    auto screen = page();
    const auto startsOf = [&] {
        QStringList shown;
        for (AafRow* row : screen->rows())
            shown.append(row->startField()->text());
        return shown;
    };
    EXPECT_EQ(startsOf(), (QStringList{"00:00:00:00", "00:00:10:00", "00:00:30:00"}));

    // The second argument is the place the entry has after the move. The order of lengths is now
    // 20, 30, 10, hence starts at 0, 20 and 50 seconds.
    screen->moveEntry(0, 2); // the first dropped below the last
    EXPECT_EQ(names(*screen), (QStringList{"reel_2.aaf", "reel_3.aaf", "reel_1.aaf"}));
    EXPECT_EQ(startsOf(), (QStringList{"00:00:00:00", "00:00:20:00", "00:00:50:00"}));
    screen->moveEntry(2, 1);
    EXPECT_EQ(names(*screen), (QStringList{"reel_2.aaf", "reel_1.aaf", "reel_3.aaf"}));

    // Removes reel_1 from the middle. reel_3 closes up to the end of reel_2 at 20 seconds, and its
    // row must take the new index, checked last.
    screen->rows()[1]->deleteButton()->click();
    EXPECT_EQ(names(*screen), (QStringList{"reel_2.aaf", "reel_3.aaf"}));
    EXPECT_EQ(startsOf(), (QStringList{"00:00:00:00", "00:00:20:00"}));
    EXPECT_EQ(screen->rows()[1]->index(), 1);
}

// A start set by hand makes the row manual; left chained, it would be placed at the end of the row
// above again. The third row stays chained and keeps following the second, ten seconds after its
// new start.
TEST_F(ArrangeScreen, ACommittedStartMovesTheRowAndTheChainedOnesFollow) {
    add({metadata(10), metadata(10), metadata(10)});
    auto screen = page();
    TcField* field = screen->rows()[1]->startField();
    field->selectAll();
    QTest::keyClicks(field, "1000000");
    QTest::keyClick(field, Qt::Key_Return);
    // A reference to the arrangement's current value, so the check after the next commit sees the
    // changed entries through it.
    const MultiAafArrangeState& state = context->multiAafArrange().value();
    EXPECT_EQ(state.entries[1].linkMode, AafLinkMode::manual);
    EXPECT_EQ(state.entries[1].startSample, 3600 * 48000);
    EXPECT_EQ(state.entries[2].startSample, 3610 * 48000);
    EXPECT_EQ(screen->rows()[2]->startField()->text(), "01:00:10:00");

    // Frames beyond the frame rate come back carried into seconds.
    field = screen->rows()[0]->startField();
    // normalizeOverflow leaves frames alone; they are carried when the text is turned into samples
    // at the AAF's frame rate. At 25 frames a second, 50 frames are 2 seconds, or 96000 samples at
    // 48000.
    field->setText("00:00:00:50");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(state.entries[0].startSample, 2 * 48000);
    EXPECT_EQ(field->text(), "00:00:02:00");

    // A text that is no timecode changes nothing.
    field->setText("00:00:00");
    // With three parts instead of four the text gives no position, so the entry keeps its start
    // and the field falls back to the last one shown.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(context->multiAafArrange().value().entries[0].startSample, 2 * 48000);
    EXPECT_EQ(field->text(), "00:00:02:00");
}

TEST_F(ArrangeScreen, BannersForMixedRates) {
    auto screen = page();
    // The second AAF differs in frame rate and the third in sample rate, so both kinds of mixture
    // are present at once. What the banners say in the two import modes is left to the
    // screenshots; only the overlap is asserted.
    add({metadata(12, 48000, 25), metadata(30, 48000, 23.976), metadata(8, 96000, 25)});
    context->multiAafArrange().setImportMode(MultiAafImportMode::consolidated);
    saveForReview(*screen, "multi-aaf-arrange-banners-consolidated");
    context->multiAafArrange().setImportMode(MultiAafImportMode::preserved);
    context->multiAafArrange().setNormalizationTargetFps(23.976);
    saveForReview(*screen, "multi-aaf-arrange-banners-preserved");

    // Overlaps name the entry they run into.
    context->multiAafArrange().setLinkMode(context->multiAafArrange().value().entries[2].id,
                                           AafLinkMode::manual);
    // Off the chain and set to 5 seconds, the 8 seconds long third AAF lasts until 13. It runs
    // into the first, which covers 0 to 12, and by a second into the one chained behind that; the
    // text names the first.
    ASSERT_TRUE(context->multiAafArrange().setStartTimecode(
        context->multiAafArrange().value().entries[2].id, "00:00:05:00"));
    EXPECT_EQ(screen->rows()[2]->overlapText(), "Overlaps with AAF 01");
    saveForReview(*screen, "multi-aaf-arrange-overlap");
    // A whole rate is shown without decimals, any other with three, so 29.97 gets a zero at the
    // end.
    EXPECT_EQ(formatFps(23.976), "23.976");
    EXPECT_EQ(formatFps(29.97), "29.970");
    EXPECT_EQ(formatFps(25), "25");
}

TEST_F(ArrangeScreen, AFailedSessionStartReadIsPrintedAndLeavesNoFloor) {
    // page() comes back only after the read has ended, so the missing timecode below means a
    // failed read and not one still under way.
    auto screen = page();
    EXPECT_FALSE(context->multiAafArrange().value().sessionStartTimecode);
    EXPECT_TRUE(std::any_of(printed.cbegin(), printed.cend(), [](const QString& line) {
        return line.startsWith("[Arrange] PT session start read failed (no constraint): ");
    }));
}

// The page's reads of the AAFs may answer after the page has gone, cancelled, and even after the
// context it was shown from has gone: the answers then change nothing and reach nothing that
// has gone.
TEST(ArrangeScreenReads, AnswersAfterThePageWentChangeNothing) {
    using testing_support::FakeService;
    using testing_support::Reply;
    applyDarkTheme(*qApp);
    // The answers to the info requests are kept here unsent, which lets the test choose the moment
    // they arrive.
    QList<FakeService::Respond> held;
    FakeService service(FakeService::AsyncHandler(
        [&](const testing_support::Request& request, FakeService::Respond respond) {
            // The health answer carries the identity the client looks for, so it accepts this
            // service as the AAF service. Info requests are held, everything else is refused with
            // 500.
            if (request.path == "/health")
                respond(Reply{200, QByteArray(R"({"service": ")") + aafServiceIdentity +
                                       R"(", "status": "ok"})"});
            else if (request.path == "/api/aaf/info")
                held.append(std::move(respond));
            else
                respond(Reply{500, R"({"error": "not here"})"});
        }));
    // A complete, readable answer. A page still listening could make an entry of 10 seconds from
    // it, so an arrangement that stays empty shows that the answer was dropped.
    const QByteArray info = R"({"session_info": {"sample_rate": 48000, "duration_seconds": 10,
        "timeline_fps": 25, "timecode_start": "01:00:00:00"}, "tracks": []})";
    QTemporaryDir support;
    QStringList printed;
    // In the first round the context stays and its arrangement can be looked at afterwards. In the
    // second it is gone as well, and the test is that the late answers touch nothing destroyed.
    for (const bool contextGoes : {false, true}) {
        SCOPED_TRACE(contextGoes ? "the context goes too" : "the page is cancelled");
        printed.clear();
        AppPartners partners;
        AafServiceConfig config;
        config.port = service.port();
        config.print = [](const QString&) {};
        partners.aafService = std::make_unique<AafServerService>(config);
        partners.proTools = testing_support::unreachableProTools();
        auto context = std::make_unique<AppContext>(support.path(), std::move(partners),
                                                    [&](const QString& l) { printed.append(l); });
        QWidget host;
        host.resize(900, 700);
        host.show();
        bool ended = false;
        // Starts out holding a value, so that finding it empty later proves show() returned no
        // result; an empty start would look the same if it had never returned.
        std::optional<MultiAafArrangeSpec> result = MultiAafArrangeSpec{};
        // The coroutine writes to result and ended by reference, so the round must not leave its
        // scope in the normal course before ended is set.
        fireAndForget([&]() -> QCoro::Task<> {
            QCoro::Task<std::optional<MultiAafArrangeSpec>> shown =
                MultiAafArrangeScreen::show(*context, host, {"/media/a.aaf", "/media/b.aaf"}, {},
                                            [&](const QString& l) { printed.append(l); });
            result = co_await std::move(shown);
            ended = true;
        });
        // Cancelling only makes sense with both reads under way: one held request for each of the
        // two paths. The session start has to be over too, since it reads from the context that
        // may go away below.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return held.size() == 2 && sessionStartRead(printed); }, 20000));
        auto* screen = host.findChild<MultiAafArrangeScreen*>();
        ASSERT_NE(screen, nullptr);
        screen->cancel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
        EXPECT_FALSE(result);
        QApplication::processEvents(); // the page is deleted
        // From here the order counts: the page has gone, then the context in the second round, and
        // only after that are the held answers sent.
        if (contextGoes)
            context.reset();
        for (const FakeService::Respond& respond : held)
            respond(Reply{200, info});
        held.clear();
        // A fixed wait, because the expected outcome is that nothing happens and there is no
        // change to wait for.
        QTest::qWait(300); // the client takes the answers in
        if (context) {
            // Cancelling emptied the arrangement; the two late answers must not have filled it
            // again.
            EXPECT_TRUE(context->multiAafArrange().value().entries.isEmpty());
        }
    }
}

#if defined(WEAVER_EXE)

// The page with the real weaver reading the AAFs, and the Pro Tools stand-in in this process.
class ArrangeScreenWithPartners : public testing_support::RealSessions {
protected:
    void SetUp() override {
        // Set before the base class sets up, so that whatever it starts already finds the
        // temporary cache folder.
        setEnv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
        RealSessions::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function. Without
        // this check the code below would go on and use a service that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        applyDarkTheme(*qApp);
        standin::Config config;
        config.home = home.path().toStdString();
        standin_ = std::make_unique<standin::Standin>(config);
        // Loaded before the context exists, so the page's first read already finds a session: 25
        // frames a second, starting at 00:59:50:00, without tracks.
        standin_->control({{"action", "load_scenario"},
                           {"scenario",
                            {{"session",
                              {{"name", "Mix"},
                               {"file", home.filePath("Mix/Mix.ptx").toStdString()},
                               {"start_timecode", "00:59:50:00"},
                               {"timecode_rate", "STCR_Fps25"},
                               {"tracks", nlohmann::json::array()}}}}}});
        AppPartners partners;
        // The context has an AAF service object of its own, set to the same port as the one the
        // base fixture holds.
        partners.aafService = std::make_unique<AafServerService>(
            testing_support::realWeaverConfig(service->config().port, lines));
        partners.proTools = testing_support::standinProTools(standin_->port());
        context = std::make_unique<AppContext>(support.path(), std::move(partners),
                                               [this](const QString& l) { printed.append(l); });
    }
    void TearDown() override {
        // The connection is closed while the Standin can still answer, then the context goes, then
        // the Standin, then what the base class set up. After a skipped SetUp there is no context,
        // hence the check.
        if (context)
            QCoro::waitFor(context->proTools().resetConnection());
        context.reset();
        standin_.reset();
        RealSessions::TearDown();
    }

    // Unlike the page() of ArrangeScreen this does not wait for any read; the tests wait with
    // settle() or a condition of their own.
    std::unique_ptr<MultiAafArrangeScreen> page(QStringList paths) {
        auto made = std::make_unique<MultiAafArrangeScreen>(
            *context, std::move(paths), ArrangeScreenHooks{}, nullptr,
            [this](const QString& l) { printed.append(l); });
        made->resize(1100, 760);
        made->show();
        return made;
    }

    // Until the page has read its AAFs and the session start.
    bool settle(const MultiAafArrangeScreen& screen) {
        return QTest::qWaitFor(
            [&] {
                // All three are needed: the page may not be busy yet, or already done with the
                // AAFs while the session start is still out. It needs at least one readable AAF
                // and a successful session start; otherwise it runs into the timeout of two
                // minutes.
                return !screen.isBusy() && !screen.rows().isEmpty() &&
                       context->multiAafArrange().value().sessionStartTimecode;
            },
            120000);
    }

    QTemporaryDir caches;
    QTemporaryDir home;
    QTemporaryDir support;
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<AppContext> context;
    QStringList printed;
};

TEST_F(ArrangeScreenWithPartners, AnUnreadablePathIsNamedAndTheOtherAdded) {
    // Named like an AAF but holding plain text, so the file can be opened and fails only when its
    // content is read.
    const QString notAaf = home.filePath("notes.aaf");
    QFile file(notAaf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not an AAF") > 0);
    file.close();
    auto screen = page({fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf"), notAaf});
    ASSERT_TRUE(settle(*screen)) << printed.join('\n').toStdString();
    // The unreadable file gets no row. The message names it without its folder and does not stop
    // the other from being added.
    ASSERT_EQ(screen->rows().size(), 1);
    EXPECT_EQ(screen->rows()[0]->entry().name, "PT_PCM_Internal.aaf");
    EXPECT_EQ(screen->snackText(), "Couldn't read 1 file(s): notes.aaf");
    saveForReview(*screen, "multi-aaf-arrange-unreadable");

    // The session start read from Pro Tools is the arrangement's floor.
    EXPECT_EQ(context->multiAafArrange().value().sessionStartTimecode, "00:59:50:00");
    EXPECT_TRUE(printed.contains("[Arrange] PT session start TC: 00:59:50:00"));
}

TEST_F(ArrangeScreenWithPartners, TwoChainedFixturesAreAnalysedIntoOneMergedProject) {
    const QStringList paths = {fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf"),
                               fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf")};
    auto screen = page(paths);
    // settle() would be content with one row, so this waits for both. It also accepts a session
    // start that could not be read, as the checks below do not depend on it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screen->rows().size() == 2 && !screen->isBusy() && sessionStartRead(printed);
        },
        120000))
        << printed.join('\n').toStdString();
    EXPECT_EQ(screen->rows()[1]->entry().linkMode, AafLinkMode::chain);
    saveForReview(*screen, "multi-aaf-arrange-two-fixtures");
    ASSERT_TRUE(screen->nextEnabled());
    screen->next();
    ASSERT_TRUE(screen->result());
    // A copy, so the analysis works on the arrangement as it was when the page was finished.
    const MultiAafArrangeSpec arrangement = *screen->result();

    // The analysis uses the same AAF service and classification as the context, not a second set.
    MultiAafAnalysisServices services;
    services.aafService = &context->aafService();
    services.classification = context->classificationServices();
    services.print = [this](const QString& l) { printed.append(l); };
    const CategorySettings settings = CategorySettings::defaults();
    // A named lambda, because a coroutine reads its captures from the lambda object, which
    // therefore has to live until waitFor has seen the task end.
    auto analysed = [&]() -> QCoro::Task<std::optional<MultiAafRunResult>> {
        co_return co_await runMultiAafAnalysis(arrangement, settings.order, settings, {}, {}, false,
                                               services);
    };
    const auto result = QCoro::waitFor(analysed());
    ASSERT_TRUE(result) << printed.join('\n').toStdString();
    // Only boundary markers count here; the merged project may carry others from the AAFs.
    QList<Samples> boundaries;
    for (const Marker& marker : result->merge.project.markers())
        if (marker.isBoundary())
            boundaries.append(marker.positionSamples);
    // The start goes through the same rounding as in the merge. The second value of the pair is in
    // the arrangement's sample rate, as the markers are, and the merged project counts from
    // originSample, so that is taken off: with an origin of 1000, a start at 5000 would lie at
    // 4000.
    const Samples secondStart = quantizeEntryStart(arrangement.entries[1].metadata.sampleRate,
                                                   arrangement.entries[1].startSample,
                                                   arrangement.sampleRate, arrangement.targetFps)
                                    .second;
    EXPECT_EQ(boundaries, (QList<Samples>{0, secondStart - result->merge.originSample}));
    ASSERT_EQ(result->manifest.entries.size(), 2);
    EXPECT_EQ(result->manifest.entries[0].name, "PT_PCM_Internal.aaf");
    EXPECT_EQ(result->manifest.entries[1].name, "PR_WAV_Internal.aaf");
}

#endif

} // namespace
} // namespace mirelo
