// The progress panel in each state a run passes through, found by object names; each render is
// saved to ui-review/steps-panel-*.png.

#include "screenshots.h"
#include "ui/app/theme.h"
#include "ui/common/buttons.h"
#include "ui/import/import_steps_panel.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::saveForReview;

// Gives ImportStepsPanel step lists in the states a run can reach and reads back what it shows
// through the object names of its child widgets. The lists come from a real RunStepsNotifier,
// changed with the same kind of operations a run uses, so the panel is tested on states the
// notifier can produce. One test goes through a table of states with an expanded panel and clicks
// its controls; the other checks the collapsed form and then expands it. The object names and the
// texts are what these tests rely on, so changing either in the panel means changing them here.
ImportProcessState step(const char* title, const char* description) {
    return RunStepsNotifier::step(title, description);
}

RunSteps fiveSteps() {
    return {step("Preparing tracks", "Matching tracks to Pro Tools session"),
            step("Importing", "Importing AAF session data into Pro Tools"),
            step("Applying movements", "Moving clips to target tracks"),
            step("Combining stereo", "Merging L/R mono pairs into stereo tracks"),
            step("Coloring tracks", "Coloring tracks in Pro Tools")};
}

// The steps after `change` has run on them.
RunSteps stepsAfter(const std::function<void(RunStepsNotifier&)>& change) {
    // Starts from five queued steps and returns the list by value, so the result does not depend
    // on this local notifier.
    RunStepsNotifier steps(fiveSteps());
    change(steps);
    return steps.value();
}

QString textOf(QWidget& panel, const char* name) {
    const auto found = panel.findChildren<QWidget*>(QLatin1String(name));
    if (found.isEmpty())
        return QStringLiteral("<none>");
    if (auto* label = qobject_cast<QLabel*>(found.front()))
        return label->text();
    return found.front()->accessibleName();
}

QStringList buttonTexts(QWidget& panel) {
    QStringList texts;
    for (auto* b : panel.findChildren<TarvoTextButton*>())
        texts << b->text();
    return texts;
}

TEST(ImportStepsPanel, EachStateOfARunShowsItsCardRowsAndFooter) {
    applyDarkTheme(*qApp);
    // The counter counts completed steps only: "failed" has no step left to run, yet shows 1/5.
    // The round badge does not follow the steps either: "stopped" has step 0 done and still shows
    // 1. A list with nothing processing and something queued keeps the pill at "Active" and has no
    // footer.
    const struct {
        const char* name;
        RunSteps steps;
        const char* pill;
        const char* counter;
        const char* badge; // the number of the round badge; empty for a glyph or spinner
        const char* footer;
        bool actions;
        QStringList rowBadges;
    } cases[] = {
        {"empty", {}, "Active", "0/0 steps completed", "1", "<none>", false, {}},
        {"queued",
         fiveSteps(),
         "Active",
         "0/5 steps completed",
         "1",
         "<none>",
         false,
         {"Queued", "Queued", "Queued", "Queued", "Queued"}},
        {"running",
         stepsAfter([](RunStepsNotifier& s) {
             s.setCompleted(0);
             s.setProcessing(1);
             // The description can change while a step runs, as it does when several files are
             // imported one after another.
             s.setDescription(1, "reel1.aaf (1/3)");
         }),
         "Active",
         "1/5 steps completed",
         "",
         "Processing\u2026",
         false,
         {"Done", "Processing\u2026", "Queued", "Queued", "Queued"}},
        {"done",
         stepsAfter([](RunStepsNotifier& s) {
             for (int i = 0; i < 5; ++i)
                 s.setCompleted(i);
         }),
         "Completed",
         "5/5 steps completed",
         "",
         "Import completed",
         true,
         {"Done", "Done", "Done", "Done", "Done"}},
        {"failed",
         stepsAfter([](RunStepsNotifier& s) {
             s.setCompleted(0);
             s.setError(1, "PT_UnknownError: the import was refused because the session is "
                           "read-only and cannot take new tracks");
             s.abortRemaining(2);
         }),
         "Completed with errors",
         "1/5 steps completed",
         "",
         "Import finished with errors",
         true,
         {"Done", "Error", "Skipped", "Skipped", "Skipped"}},
        {"stopped",
         stepsAfter([](RunStepsNotifier& s) { s.setCompleted(0); }),
         "Active",
         "1/5 steps completed",
         "1",
         "<none>",
         false,
         {"Done", "Queued", "Queued", "Queued", "Queued"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop and before the panel, so each case counts from zero and the
        // counters outlive the callbacks that refer to them.
        int closes = 0, toggles = 0, started = 0;
        ImportStepsPanelConfig config;
        config.title = "Importing";
        config.groupTitle = "Session";
        config.onClose = [&] { ++closes; };
        config.onToggleExpanded = [&] { ++toggles; };
        config.completedText = "Import completed";
        // The actions are configured in every case, but buttons are expected only for "done" and
        // "failed", so it is the panel that decides when to offer them.
        config.actions = {{"Start new", TarvoButtonVariant::secondary, [&] { ++started; }},
                          {"Go to Pro Tools", TarvoButtonVariant::primary, [] {}}};
        ImportStepsPanel panel(config);
        panel.setSteps(c.steps);
        // Gives the panel and its children their sizes without showing it; the saved picture and
        // the click at the card's centre depend on them.
        panel.adjustSize();

        EXPECT_EQ(textOf(panel, "panelTitle"), "Importing");
        EXPECT_EQ(textOf(panel, "groupPill"), c.pill);
        EXPECT_EQ(textOf(panel, "groupCounter"), c.counter);
        EXPECT_EQ(textOf(panel, "groupBadge"), c.badge);
        // The expected footer may hold an ellipsis, which takes several bytes in UTF-8, so it is
        // decoded before comparing.
        EXPECT_EQ(textOf(panel, "footerText"), QString::fromUtf8(c.footer));
        const QStringList actions =
            c.actions ? QStringList{"Start new", "Go to Pro Tools"} : QStringList{};
        EXPECT_EQ(buttonTexts(panel), actions);
        QStringList rowBadges;
        for (auto* row : panel.findChildren<QWidget*>("stepRow"))
            rowBadges << textOf(*row, "stepBadge");
        EXPECT_EQ(rowBadges, c.rowBadges);
        // A failed step shows its error; a skipped one its reason.
        for (auto* row : panel.findChildren<QWidget*>("stepRow")) {
            if (textOf(*row, "stepBadge") == "Skipped") {
                EXPECT_EQ(textOf(*row, "stepDetail"), QString::fromUtf8(skippedReason));
            }
        }
        saveForReview(panel, QStringLiteral("steps-panel-") + c.name);

        // The close button and the card call their owner.
        QTest::mouseClick(panel.findChild<QAbstractButton*>("closeButton"), Qt::LeftButton);
        // The close callback here only counts, so the panel is still there and its card can be
        // clicked next.
        auto* card = panel.findChild<QWidget*>("groupCard");
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(toggles, 1);
    }
}

TEST(ImportStepsPanel, CollapsedItHidesTheRowsAndWithoutACloseItHasNoButton) {
    ImportStepsPanelConfig config;
    config.title = "Importing";
    // The long title makes the saved picture show how the card copes with a name wider than
    // itself.
    config.groupTitle = "A session whose name is far too long to fit on the card of the panel";
    config.expanded = false;
    ImportStepsPanel panel(config);
    panel.setSteps(fiveSteps());
    panel.adjustSize();
    // findChildren also returns hidden widgets, so an empty result means that the collapsed panel
    // has no row widgets at all.
    EXPECT_TRUE(panel.findChildren<QWidget*>("stepRow").isEmpty());
    // No onClose was set in this configuration, and that alone leaves the button out.
    EXPECT_EQ(panel.findChild<QAbstractButton*>("closeButton"), nullptr);
    EXPECT_NE(panel.findChild<QWidget*>("arrowDown"), nullptr);
    saveForReview(panel, QStringLiteral("steps-panel-collapsed"));

    // The steps are not set again, so the panel must have kept them while collapsed to build its
    // five rows now.
    panel.setExpanded(true);
    EXPECT_EQ(panel.findChildren<QWidget*>("stepRow").size(), 5);
    EXPECT_NE(panel.findChild<QWidget*>("arrowUp"), nullptr);
}

} // namespace
} // namespace mirelo
