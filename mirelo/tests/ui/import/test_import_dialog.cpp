// The import dialog: its steps, the step operations the import run calls, the usage event of a
// failed step, the sample-rate helpers, the temporary AAF copies deleted when the run ends, and
// the dialog over a window (ui-review/import-dialog-*.png).

#include "end_buttons.h"
#include "recording_backend.h"
#include "screenshots.h"
#include "test_support.h"
#include "ui/app/theme.h"
#include "ui/common/buttons.h"
#include "ui/import/import_steps_panel.h"
#include "ui/import/importing_screen_dialog.h"

#include <QApplication>
#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using testing_support::saveForReview;

// Runs the import dialog and the state behind it on scripted import runs, with a backend that
// records rows instead of sending them. Some tests build an ImportDialogState from partners() and
// call its step operations or _import directly; others hand a run to ImportingScreenDialog::show
// and follow it through the event loop. Effects are collected in the fixture: printed lines,
// backend rows, a counter for the Pro Tools button, and files in a temporary folder. The partners
// refer back to these members, so a state or dialog has to be finished before its fixture goes.
class ImportDialog : public ::testing::Test {
protected:
    ValueNotifier<ImportSettings> importSettings{ImportSettings{}};
    ProjectNotifier project{importSettings, [](const QString&) {}};
    ValueNotifier<SessionData> sessionData{SessionData{}};
    ValueNotifier<std::optional<MultiAafManifest>> manifest{std::nullopt};
    testing_support::RecordingBackend backend;
    QStringList printed;
    int goneToProTools = 0;
    QTemporaryDir dir;
    testing_support::DialogGround window;

    void SetUp() override {
        applyDarkTheme(*qApp);
        window.resize(630, 700);
    }
    void TearDown() override {
        ImportingScreenDialog::hide();
        // A widget given up with deleteLater is destroyed only when its DeferredDelete event is
        // delivered. Sending those events here destroys it while the window and the notifiers
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The default empty run serves the tests that move the steps by hand. The initialisers are
    // matched by position, so their order must follow the struct's fields.
    ImportDialogPartners partners(ImportRunner run = {}) {
        return ImportDialogPartners{backend,
                                    project,
                                    sessionData,
                                    manifest,
                                    std::move(run),
                                    [this] { ++goneToProTools; },
                                    [this](const QString& line) { printed << line; }};
    }
    QString file(const QString& name) { return testing_support::writeTestFile(dir, name); }
    // Polls up to 500 times with 10 ms between, about 5 seconds in all. qWait keeps the event loop
    // turning, without which the runs' timers would not fire. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    static void waitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i)
            QTest::qWait(10);
        ASSERT_TRUE(done());
    }
    static QStringList titles(const RunSteps& steps) {
        QStringList out;
        for (const auto& s : steps)
            out << s.title + " | " + s.description;
        return out;
    }
};

TEST_F(ImportDialog, OneAafOrSeveralSetUpTheirSteps) {
    EXPECT_EQ(titles(ImportDialogState::_initProcesses(std::nullopt)),
              (QStringList{"Preparing tracks | Matching tracks to Pro Tools session",
                           "Importing | Importing AAF session data into Pro Tools",
                           "Applying movements | Moving clips to target tracks",
                           "Combining stereo | Merging L/R mono pairs into stereo tracks",
                           "Coloring tracks | Coloring tracks in Pro Tools"}));
    MultiAafManifest three;
    for (const char* name : {"a.aaf", "b.aaf", "c.aaf"}) {
        MultiAafManifestEntry entry;
        entry.name = name;
        three.entries << entry;
    }
    // With a manifest the import step names the file and its place: the first of three entries
    // gives "a.aaf (1/3)".
    EXPECT_EQ(titles(ImportDialogState::_initProcesses(three))[1], "Importing AAF | a.aaf (1/3)");
}

TEST_F(ImportDialog, AFailedStepSkipsTheRestAndIsRecorded) {
    ImportDialogState state(partners());
    state._setProcessing(0);
    state._setCompleted(0);
    state._setProcessing(1);
    state._setError(1, "the import was refused");
    // The index is the first step to skip, so 2 skips steps 2, 3 and 4 and leaves the error on
    // step 1 alone.
    state._abortRemaining(2);

    const RunSteps& steps = state.steps().value();
    EXPECT_EQ(steps[1].error, "the import was refused");
    for (int i = 2; i < 5; ++i) {
        EXPECT_TRUE(steps[i].skipped) << i;
        EXPECT_EQ(steps[i].error, QString::fromUtf8(skippedReason)) << i;
    }
    // Failed and skipped steps count as ended too: one completed, one failed and three skipped
    // make 5.
    EXPECT_EQ(state._completedCount(), 5);
    EXPECT_TRUE(printed.contains("[Import] Step 1 error: the import was refused"));
    ASSERT_EQ(backend.rows.size(), 1);
    EXPECT_EQ(backend.rows[0].schema, "mirel");
    EXPECT_EQ(backend.rows[0].table, "logs");
    // The row was written inside _setError, before the rest was skipped, so completed_steps is 2:
    // step 0 completed and step 1 failed. The comparison is on the dumped text, so it also fixes
    // the order of the keys. The email is null because no user has been set on the backend yet.
    EXPECT_EQ(backend.rows[0].row.dump(),
              R"({"email":null,"event_name":"import_fail","event_body":{"failed_step":"Importing",)"
              R"("error":"the import was refused","completed_steps":2,"total_steps":5}})");

    // A long error is cut to its first 500 characters; the signed-in user is named; a backend
    // that refuses the row only costs a printed line.
    ImportDialogState other(partners());
    backend.email = "editor@example.com";
    other._setError(0, QString(600, QChar('x')));
    ASSERT_EQ(backend.rows.size(), 2);
    EXPECT_EQ(backend.rows[1].row["email"], "editor@example.com");
    // The text is plain ASCII, so its 500 bytes are also 500 characters, cut from the 600 passed
    // in.
    EXPECT_EQ(backend.rows[1].row["event_body"]["error"].get<std::string>().size(), 500u);
    backend.refuseWith = "offline";
    other._setError(2, "again");
    // The refused row is not stored, so the count stays at 2, and the error does not reach the
    // caller.
    EXPECT_EQ(backend.rows.size(), 2);
    EXPECT_EQ(printed.back(), "[Log] Failed to log \"import_fail\": offline");
}

TEST_F(ImportDialog, SampleRatesReadAndPrint) {
    EXPECT_EQ(ImportDialogState::_khz(44100), "44.1 kHz");
    EXPECT_EQ(ImportDialogState::_khz(48000), "48.0 kHz");
    EXPECT_EQ(ImportDialogState::_khz(96000), "96.0 kHz");
    // The first group of digits counts, so "SR_44100 and 96000" gives 44100. A text without
    // digits, no text at all, and a number too large for an int all give no rate.
    const struct {
        std::optional<QString> text;
        std::optional<int> rate;
    } cases[] = {{"SR_48000", 48000},
                 {"SR_44100 and 96000", 44100},
                 {"no digits", std::nullopt},
                 {std::nullopt, std::nullopt},
                 {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ImportDialogState::_parsePtSampleRate(c.text), c.rate)
            << c.text.value_or("(none)").toStdString();
}

TEST_F(ImportDialog, TheRunsCopiesGoWhenItEndsAndNothingElseDoes) {
    const QString source = file("film.aaf");
    project.setAafPath(source);
    // All three files are put on the run's list, but only this one has the aaf_renamed_ prefix
    // followed by a UUID. Being listed is therefore not enough to be deleted, which protects the
    // user's own AAF and unrelated files.
    const QString copy = file("aaf_renamed_0f1e2d3c-4b5a-4697-8877-66554433a2b1.aaf");
    const QString foreign = file("notes.aaf");
    // The run records its copies, then fails.
    ImportDialogState state(partners([&](ImportDialogState& s) -> QCoro::Task<void> {
        s._tempAafPaths << copy << source << foreign;
        // Suspending once makes the exception come from a resumed coroutine, as in a run that
        // fails part-way, and not straight from the first call.
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("the run broke");
    }));
    std::string raised;
    // waitFor turns the event loop until the task ends, so the temporary lambda and its captures
    // live long enough. The exception is caught inside the coroutine, which shows that _import
    // passes it on after deleting the copies.
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            co_await state._import();
        } catch (const std::exception& e) {
            raised = e.what();
        }
    }());
    EXPECT_EQ(raised, "the run broke");
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(state._tempAafPaths.isEmpty());
    EXPECT_TRUE(printed.contains("[Import] Deleted temp AAF: " + copy));

    // Linked to the source media, the copies stay.
    SessionData linked;
    linked.audioMediaOption = AudioMediaOption::linkToSource;
    sessionData.setValue(linked);
    const QString kept = file("aaf_renamed_99999999-9999-4999-8999-999999999999.aaf");
    ImportDialogState linking(partners([&](ImportDialogState& s) -> QCoro::Task<void> {
        s._tempAafPaths << kept;
        // Without this the lambda would not be a coroutine and would have no task to return.
        co_return;
    }));
    QCoro::waitFor(linking._import());
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(ImportDialog, ShownOnceClosedAnytimeAndTheRunGoesOnWithoutIt) {
    const QString copy = file("aaf_renamed_0f1e2d3c-4b5a-4697-8877-66554433a2b1.aaf");
    bool ended = false;
    ImportDialogState* running = nullptr;
    // The run holds references to this test's locals, so the test must not return before it has
    // ended; the last wait sees to that. It also uses the state after the dialog is hidden, so the
    // state has to outlive the dialog.
    auto run = [&](ImportDialogState& s) -> QCoro::Task<void> {
        running = &s;
        s._tempAafPaths << copy;
        s._setProcessing(0);
        co_await QCoro::sleepFor(100ms);
        s._setCompleted(0); // the dialog is closed by now
        ended = true;
    };
    int startedNew = 0;
    ImportingScreenDialog::show(window, partners(run), false, [&] { ++startedNew; });
    ImportingScreenDialog* dialog = ImportingScreenDialog::shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(ImportingScreenDialog::_importTemplateTracks);
    // A child's geometry is in its parent's coordinates, so being equal to the window's rect means
    // the dialog covers the whole window.
    EXPECT_EQ(dialog->geometry(), window.rect());

    // A second show keeps the dialog and its run, and stores the new flag and callback.
    int secondCallback = 0;
    ImportingScreenDialog::show(window, partners(run), true, [&] { ++secondCallback; });
    EXPECT_EQ(ImportingScreenDialog::shownDialog(), dialog);
    EXPECT_EQ(window.findChildren<ImportingScreenDialog*>().size(), 1);
    EXPECT_TRUE(ImportingScreenDialog::_importTemplateTracks);
    EXPECT_TRUE(printed.contains("[DEBUG] ImportingScreenDialog.show called, _onStartNew=SET"));

    waitUntil([&] { return running != nullptr; });
    EXPECT_TRUE(running->steps().value()[0].processing);
    ImportingScreenDialog::hide();
    EXPECT_EQ(ImportingScreenDialog::shownDialog(), nullptr);
    // The flag is set inside the run, but the copy is deleted only after the run has returned, so
    // both are waited for.
    waitUntil([&] { return ended && !QFile::exists(copy); });
    // Hiding the dialog is not a "Start new", so neither the first callback nor the one that
    // replaced it is called.
    EXPECT_EQ(secondCallback, 0);
    EXPECT_EQ(startedNew, 0);
}

TEST_F(ImportDialog, AfterTheRunStartNewAndGoToProToolsAreOffered) {
    // Builds a run that either completes all five steps or fails at step 1 and skips the rest. The
    // flag is captured by value because finish has returned by the time the run reads it, and the
    // lambda must stay alive until the run ends, since it is read after the suspension.
    const auto finish = [](bool fail) {
        return [fail](ImportDialogState& s) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(1ms);
            s._setCompleted(0);
            if (fail) {
                s._setError(1, "PT_UnknownError: the session is read-only");
                s._abortRemaining(2);
                co_return;
            }
            for (int i = 1; i < 5; ++i)
                s._setCompleted(i);
        };
    };
    for (bool fail : {false, true}) {
        int startedNew = 0;
        ImportingScreenDialog::show(window, partners(finish(fail)), true, [&] { ++startedNew; });
        ImportingScreenDialog* dialog = ImportingScreenDialog::shownDialog();
        // Both outcomes end this wait, because failed and skipped steps count as ended.
        waitUntil([&] { return allDone(dialog->state()->steps().value()); });
        window.show();
        saveForReview(window, fail ? "import-dialog-failed" : "import-dialog-completed");

        const auto [startNew, goToProTools] = testing_support::endButtons(*dialog);
        // A button whose text is not found leaves a null pointer, so this check has to come before
        // the clicks.
        ASSERT_TRUE(startNew && goToProTools);
        QTest::mouseClick(goToProTools, Qt::LeftButton);
        EXPECT_EQ(ImportingScreenDialog::shownDialog(), dialog) << "the dialog stays";
        QTest::mouseClick(startNew, Qt::LeftButton);
        EXPECT_EQ(ImportingScreenDialog::shownDialog(), nullptr);
        EXPECT_EQ(startedNew, 1);
        // Destroys the closed dialog now, so the next round does not begin with the old one still
        // among the window's children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One click in each of the two rounds; the counter belongs to the fixture and is not reset
    // between them.
    EXPECT_EQ(goneToProTools, 2);
}

} // namespace
} // namespace mirelo
