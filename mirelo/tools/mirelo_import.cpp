// Development program: the import of one AAF without screens. The AAF is checked, extracted and
// classified by the application's single-AAF workflow (with the AAF service, AmbroLight and the
// plug-in of the build tree's application layout), then the import run brings it into the
// session open in Pro Tools (or its stand-in) on 127.0.0.1:PORT. The settings come from an
// importSettings.json when one is given, else the built-in ones; the temporary AAF copies are
// deleted at the end as the import dialog does. Each step is printed with its outcome.
//
//   mirelo-import [--ptsl-port N] [SETTINGS.json] AAF
//
// Exit status 0 when every step is "Done", 1 when the analysis or a step failed, 2 for a usage
// error.

#include "core/operations/temp_aaf_copies.h"
#include "core/state/run_steps.h"
#include "services/backend/backend_client.h"
#include "services/protools/import_run.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/app/app_context.h"
#include "ui/home/home_workflow.h"
#include "ui/import/import_runner.h"

#include "common/free_port.hpp"

#include "tool_exit.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace mirelo;

using tool::exitFailed;
using tool::exitUsage;
using tool::fail;

// Runs the event loop until `ready` holds or `limit` has passed; answers whether it holds.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The run's steps without a dialog: kept in a RunStepsNotifier, failures printed and recorded
// as the dialog does.
class PrintedReport final : public ImportRunReport {
public:
    PrintedReport(BackendClient& backend, PrintFn print)
        : events_(backend, print), print_(std::move(print)),
          steps_(ImportDialogState::_initProcesses(std::nullopt)) {}

    const RunSteps& steps() const { return steps_.value(); }
    const QStringList& tempAafPaths() const { return tempAafPaths_; }

    void setProcessing(int index) override { steps_.setProcessing(index); }
    void setStepDescription(int index, QString description) override {
        steps_.setDescription(index, std::move(description));
    }
    void setCompleted(int index) override { steps_.setCompleted(index); }
    void setError(int index, const QString& error) override {
        print_(QStringLiteral("[Import] Step %1 error: %2").arg(index).arg(error));
        if (!steps_.setError(index, error))
            return;
        events_.importFail({.completedSteps = endedCount(steps_.value()),
                            .error = error,
                            .failedStep = steps_.value()[index].title,
                            .totalSteps = static_cast<int>(steps_.value().size())});
    }
    void abortRemaining(int from) override { steps_.abortRemaining(from); }
    void addTempAafPath(const QString& path) override { tempAafPaths_ << path; }
    bool importTemplateTracks() const override { return true; }
    std::optional<double> sessionFps() const override { return std::nullopt; }
    bool sessionDropFrame() const override { return false; }

private:
    LogService events_;
    PrintFn print_;
    RunStepsNotifier steps_;
    QStringList tempAafPaths_;
};

} // namespace

int main(int argc, char** argv) {
    // No screen is shown; the widgets layer still wants a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CLI::App cli{"Imports one AAF into the session open in Pro Tools, as the application does."};
    int port = ptslDefaultPort;
    std::vector<std::string> files;
    cli.add_option("--ptsl-port", port, "the PTSL port of Pro Tools on 127.0.0.1")
        ->check(CLI::Range(1, 65535));
    cli.add_option("FILES", files, "[SETTINGS.json] AAF")->required()->expected(1, 2);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = cli.exit(e);
        return status == 0 ? 0 : exitUsage;
    }
    const QString aafPath = QFileInfo(QString::fromStdString(files.back())).absoluteFilePath();
    if (!QFileInfo(aafPath).isFile())
        return fail(QStringLiteral("no AAF file at %1").arg(aafPath));

    const PrintFn print = [](const QString& line) { std::cout << line.toStdString() << std::endl; };

    // The settings live in a support folder of this run; a given file is read there as the
    // application reads its own.
    QTemporaryDir support;
    if (!support.isValid())
        return fail(QStringLiteral("cannot make a settings folder: %1").arg(support.errorString()));
    if (files.size() == 2) {
        const QString settings = QString::fromStdString(files.front());
        if (!QFileInfo(settings).isFile())
            return fail(QStringLiteral("no settings file at %1").arg(settings));
        if (!QFile::copy(settings,
                         QDir(support.path()).filePath(QStringLiteral("importSettings.json"))))
            return fail(QStringLiteral("cannot read %1").arg(settings));
    }

    AppPartners partners;
    PstlService::Settings pstl;
    pstl.clientOptions = [port] {
        PtslClientOptions options = defaultPtslClientOptions();
        options.port = port;
        return options;
    };
    pstl.log = [print](std::string_view line) {
        print(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    };
    partners.proTools = std::make_unique<PstlService>(std::move(pstl));
    // An AAF service of this run's own, on a free port, so that one the application started
    // is never used in its place.
    AafServiceConfig aaf = defaultAafServiceConfig(print);
    aaf.port = common::free_loopback_port();
    aaf.programArguments = {QStringLiteral("--port"), QString::number(aaf.port)};
    partners.aafService = std::make_unique<AafServerService>(std::move(aaf));
    AppContext context(support.path(), std::move(partners), print);
    // The service runs detached from this program: end it on every way out.
    struct StopOnExit {
        AafServerService& service;
        ~StopOnExit() { service.stop(); }
    } stopService{context.aafService()};
    if (!QCoro::waitFor(context.aafService().start()))
        return fail(QStringLiteral("the AAF service did not start"));
    if (!waitUntil([&] { return context.settings().importSettings().isLoaded(); },
                   std::chrono::seconds(10)))
        return fail(QStringLiteral("the import settings did not load"));

    // Check, extraction and classification.
    HomeWorkflow workflow(context, {}, print);
    workflow.setClassificationSettle(std::chrono::milliseconds(0));
    QCoro::waitFor(workflow.analyzeAAF(aafPath));
    const HomeWorkflowState& analysed = workflow.state();
    waitUntil([&] { return analysed.checkResult || analysed.checkFailed; },
              std::chrono::minutes(2));
    std::cout << "Check: " << (analysed.checkResult ? "done" : "no answer") << std::endl;
    if (analysed.phase != QLatin1String(analysis_phase::done) ||
        !context.project().project.project())
        return fail(QStringLiteral("the analysis ended at \"%1\": %2")
                        .arg(analysed.phase, analysed.errorMessage.value_or(QString())));
    if (analysed.classificationFailed)
        return fail(QStringLiteral("the classification failed"));
    std::cout << "Analysis: done, " << context.project().project.project()->tracks().size()
              << " track(s), " << context.project().project.clipMovements().size()
              << " recorded movement(s)" << std::endl;

    // The import run, as the import dialog starts it.
    PrintedReport report(context.backend(), print);
    ImportRun::Settings settings;
    settings.print = print;
    ImportRun run(ImportRun::Partners{context.proTools(), context.project().project,
                                      context.settings().importSettings(),
                                      context.settings().sessionData(), context.multiAafManifest(),
                                      context.settings().ptxTemplate(), context.backend(),
                                      renameTracksWith(context.aafService())},
                  std::move(settings), report);
    QCoro::waitFor(run.run());
    deleteTempAafs(report.tempAafPaths(), aafPath,
                   context.settings().sessionData().value().audioMediaOption,
                   QStringLiteral("[Import]"), print);

    bool allDone = true;
    for (const ImportProcessState& step : report.steps()) {
        const StepDisplayState shown = displayStateOf(step);
        allDone = allDone && shown == StepDisplayState::done;
        QString line = step.title + QStringLiteral(": ") + badgeText(shown);
        if (step.error)
            line += QStringLiteral(" \u2014 ") + *step.error;
        else if (!step.description.isEmpty())
            line += QStringLiteral(" (") + step.description + QLatin1Char(')');
        std::cout << line.toStdString() << std::endl;
    }
    return allDone ? 0 : exitFailed;
}
