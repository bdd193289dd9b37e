// The timeline screen of the widget benchmarks: an application context in a temporary support
// folder, the visualizer shown offscreen at a fixed size and a project published to it.
#pragma once

#include "timeline_fixtures.h"
#include "ui/app/app_context.h"
#include "ui/timeline/visualizer.h"

#include <QCoreApplication>
#include <QSize>
#include <QTemporaryDir>

#include <memory>

namespace mirelo::bench {

struct VisualizerScreen {
    VisualizerScreen(Project project, QSize size) {
        context = std::make_unique<AppContext>(support.path(), testing_support::quietPartners(),
                                               [](const QString&) {});
        screen = std::make_unique<Visualizer>(*context, VisualizerOptions{});
        screen->resize(size);
        screen->show();
        context->project().project.update({std::move(project), std::nullopt}, MovementLog::clear);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir support;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<Visualizer> screen;
};

} // namespace mirelo::bench
