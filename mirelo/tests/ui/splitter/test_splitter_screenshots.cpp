// The splitter page in the states a user meets, saved for review as ui-review/splitter-*.png
// (-xvfb when run on the virtual X display): loading, one session, by category with an open
// panel, an existing session and a missing folder, the refusal notice, checking, a run's steps
// and the done panel.

#include "splitter_test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::passDone;

class SplitterScreenshots : public testing_support::SplitterPageTest {
protected:
    void save(const QString& name) {
        pump();
        const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
        testing_support::saveForReview(window, QStringLiteral("splitter-") + name +
                                                   (onX ? QStringLiteral("-xvfb") : QString()));
    }
};

TEST_F(SplitterScreenshots, EditingStates) {
    window.resize(630, 700); // the window's smallest size
    open(true, false);
    save("loading");
    QCoro::waitFor(screen->state()->open());
    save("one-session");
    expand(0);
    save("one-session-expanded");

    chooseMode(SplitMode::threeByCategory);
    world.templatePath.setValue(QStringLiteral("/Templates/Post Template.ptxt"));
    expand(0);
    save("by-category-expanded");

    dialogs.nextSave = QStringLiteral("/Volumes/Mixes/Episode 1/Reel1_DX.ptx");
    rowAt(0).panel()->_pickLocation();
    dialogs.nextOpen = QStringLiteral("/Volumes/Mixes/Reel 1 Music.ptx");
    expand(1)._onTargetChanged(SessionTarget::openExisting);
    screen->addButton()->click();
    pump();
    expand(3);
    save("custom");

    expand(3).targetSelector()->option(SessionTarget::currentSession)->click();
    expand(0).targetSelector()->option(SessionTarget::currentSession)->click();
    save("refusal");

    rowAt(3).deleteButton()->click();
    for (int i = 0; i < 3; ++i)
        rowAt(0).deleteButton()->click();
    save("empty");
}

TEST_F(SplitterScreenshots, RunStates) {
    // Three outputs with a folder, the primary button pressed.
    const auto run = [&] {
        open();
        chooseMode(SplitMode::threeByCategory);
        dialogs.nextSave = QStringLiteral("/Out/Reel1_DX.ptx");
        expand(0)._pickLocation();
        tap(rowAt(0));
        QCoro::waitFor(screen->state()->_primary());
        pump();
    };
    proTools.whileWaiting = [&] { save("checking"); };
    split.atStart = [&] { save("starting"); };
    // The second pass fails in its import; the third is never reached.
    split.updates = passDone(0, 3, "Reel1_DX");
    split.updates.append({1, 3, "Reel1_MX", 0, SplitStepStatus::running, std::nullopt});
    split.updates.append(
        {1, 3, "Reel1_MX", 0, SplitStepStatus::done, QStringLiteral("Created Reel1_MX")});
    split.updates.append({1, 3, "Reel1_MX", 1, SplitStepStatus::running, std::nullopt});
    split.pauseAt = split.updates.size() - 1;
    split.whileRunning = [&] { save("running"); };
    split.updates.append({1, 3, "Reel1_MX", 1, SplitStepStatus::done, std::nullopt});
    split.updates.append(
        {1, 3, "Reel1_MX", 2, SplitStepStatus::error, QStringLiteral("import refused")});
    split.errors = {"Reel1_MX (2/3) failed: import refused"};
    run();
    save("done-with-issue");

    delete screen.data();
    proTools.whileWaiting = {};
    split.atStart = {};
    split.whileRunning = {};
    split.updates =
        passDone(0, 3, "Reel1_DX") + passDone(1, 3, "Reel1_MX") + passDone(2, 3, "Reel1_FX");
    split.errors.clear();
    run();
    save("done");
    screen->state()->toggleStepsExpanded();
    save("done-folded");
}

} // namespace
} // namespace mirelo
