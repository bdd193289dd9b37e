// A real AAF's project, extracted by the real AAF service, in a project notifier of the test's
// own: for edits that must each undo back to the project as it was.
#pragma once

#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "io/session_description_parser.h"

#include <QCoroTask>
#include <QWidget>

#include "real_weaver.h"

namespace mirelo::testing_support {

class RealProjectEdits : public RealWeaver {
protected:
    void SetUp() override {
        RealWeaver::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString aaf = fixture("LibAAF/test/aaf/PT_Fades.aaf");
        if (!QFileInfo(aaf).isFile())
            GTEST_SKIP() << "fixture absent";
        const auto extracted = QCoro::waitFor(service->fetchAafExtract(aaf));
        ASSERT_TRUE(extracted) << said();
        auto project =
            parseExtractedAAFData(Json::parse(extracted->toStdString()), [](const QString&) {});
        ASSERT_TRUE(project) << project.error().toStdString();
        notifier.update({*project, std::nullopt}, MovementLog::clear);
    }

    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ProjectNotifier notifier{settings, [](const QString&) {}};
    VisualizerNotifier view;
    QWidget window;
};

} // namespace mirelo::testing_support
