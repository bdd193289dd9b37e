// Development program: checks an AAF the way the application does and writes its PDF report.
// The application's AAF service client starts the AAF service of the application's layout
// (<folder of this program>/../lib/mirelo/weaver.dist/weaver) on a free loopback port, reads
// the AAF's info description, runs the check and merges the two (checkAaf); the verdict is
// printed, and the report is built by the application's report builder and written to OUT.pdf
// through a temporary file, so a failed run leaves no file.
//
//   mirelo-check-report AAF OUT.pdf
//
// Exit status 0 when the report was written, 1 when the AAF, the service, the check or the
// report fail, 2 for a usage error.

#include "common/free_port.hpp"
#include "core/model/aaf_check_result.h"
#include "services/pdf/aaf_check_pdf_export.h"
#include "services/weaver/aaf_check_service.h"
#include "services/weaver/aaf_server_service.h"

#include "tool_exit.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace mirelo;

using tool::exitFailed;
using tool::exitUsage;
using tool::fail;

// The check result, or why there is none (the client prints its own "[AAF]" lines).
QCoro::Task<std::optional<AafCheckResult>> check(AafServerService& service, QString aaf,
                                                 QString* error) {
    if (!co_await service.start()) {
        *error = QStringLiteral("the AAF service did not start");
        co_return std::nullopt;
    }
    const std::optional<Json> info = co_await service.fetchAafInfo(aaf);
    if (!info) {
        *error = QStringLiteral("the AAF service could not read %1").arg(aaf);
        co_return std::nullopt;
    }
    std::optional<AafCheckResult> result = co_await checkAaf(service, aaf, *info);
    if (!result)
        *error = QStringLiteral("the AAF service could not check %1").arg(aaf);
    co_return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CLI::App cli{"Checks an AAF as the application does and writes its PDF report."};
    std::string aafArgument;
    std::string outputArgument;
    cli.add_option("AAF", aafArgument, "the AAF file to check")->required();
    cli.add_option("OUT", outputArgument, "where the PDF report goes")->required();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = cli.exit(e);
        return status == 0 ? 0 : exitUsage;
    }
    const QFileInfo aaf(QString::fromStdString(aafArgument));
    const QString output = QString::fromStdString(outputArgument);
    // Only a regular file: the service would refuse anything else less clearly.
    if (!aaf.isFile())
        return fail(QStringLiteral("%1 is not an AAF file: %2")
                        .arg(aaf.filePath(), aaf.exists() ? QStringLiteral("not a regular file")
                                                          : QStringLiteral("no such file")));

    AafServiceConfig config = defaultAafServiceConfig();
    if (config.programPath.isEmpty())
        return fail(QStringLiteral("no AAF service program was found beside this program"));
    // A port of its own: a service of the application already running is left alone.
    const quint16 port = common::free_loopback_port();
    config.port = port;
    config.programArguments = {QStringLiteral("--port"), QString::number(port)};
    AafServerService service(std::move(config));

    QElapsedTimer timer;
    timer.start();
    QString error;
    const std::optional<AafCheckResult> result =
        QCoro::waitFor(check(service, aaf.absoluteFilePath(), &error));
    const qint64 analysisMs = timer.elapsed();
    service.stop();
    if (!result)
        return fail(error);
    std::cout << computeAafCheckVerdict(*result).message.toStdString() << '\n';

    const auto bytes =
        AafCheckPdfExport::build(analysisMs, *result, aaf.fileName(),
                                 defaultPdfReportSettings(QCoreApplication::applicationDirPath()));
    if (!bytes)
        return fail(QStringLiteral("the report could not be built: %1").arg(bytes.error()));
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(output, out.errorString()));
    out.write(*bytes);
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(output, out.errorString()));
    return 0;
}
