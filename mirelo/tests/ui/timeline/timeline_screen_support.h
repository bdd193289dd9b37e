// A timeline screen on a context of its own: the player on the silent output and a virtual
// clock, nothing else started, and Qt's animations on a clock the test advances by hand.
#pragma once

#include "test_support.h"
#include "timeline_fixtures.h"
#include "ui/app/app_context.h"
#include "ui/timeline/track_rows_view.h"
#include "ui/timeline/visualizer.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo::testing_support {

// The frames of Qt's animations and the scrollers' clock advance together, only when told.
class ManualAnimationDriver : public QAnimationDriver {
public:
    qint64 elapsed() const override { return now_; }
    // The clock the screen's scrollers read.
    qint64 now() const { return now_; }
    void advanceBy(qint64 ms) {
        // Qt registers a started animation on the next turn of the event loop.
        QCoreApplication::processEvents();
        // In frames of 16 ms, as a display would.
        for (qint64 step = 0; step < ms; step += 16) {
            now_ += std::min<qint64>(16, ms - step);
            advance();
            QCoreApplication::processEvents();
        }
    }

private:
    qint64 now_ = 0;
};

// Lets the steps deferred to after the frame run.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class TimelineScreenTest : public ::testing::Test {
protected:
    static constexpr int windowWidth = 1400;
    static constexpr int windowHeight = 820;

    void SetUp() override {
        driver.install();
        ASSERT_TRUE(support.isValid());
        context = std::make_unique<AppContext>(support.path(), partners(), [](const QString&) {});
    }
    // The context's partners; a test may hand in more stand-ins.
    virtual AppPartners partners() { return quietPartners(); }
    void TearDown() override {
        screen.reset();
        context.reset();
        driver.uninstall();
    }

    void open(VisualizerOptions options = {}) {
        options.animationClock = [this] { return driver.now(); };
        screen = std::make_unique<Visualizer>(*context, std::move(options));
        screen->resize(windowWidth, windowHeight);
        screen->show();
        settle();
    }
    void load(Project project) {
        context->project().project.update({std::move(project), std::nullopt}, MovementLog::clear);
        settle();
    }
    Visualizer& view() { return *screen; }
    TrackRowsView& rows() { return screen->rows(); }

    ManualAnimationDriver driver;
    QTemporaryDir support;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<Visualizer> screen;
};

} // namespace mirelo::testing_support
