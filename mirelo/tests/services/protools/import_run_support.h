// Shared pieces of the import runs' tests: the real AAF service that makes the renamed copies,
// and the dialog's steps as a user reads them.
#pragma once

#include "common/free_port.hpp"
#include "core/state/run_steps.h"
#include "services/weaver/aaf_server_service.h"

#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

namespace mirelo::test {

#if defined(WEAVER_PROGRAM)
// The build's weaver on a free port, given ample time on a loaded machine; its lines go to
// `lines`. It runs detached: the test stops it.
inline AafServiceConfig weaverForCopies(QStringList& lines) {
    AafServiceConfig config;
    config.port = common::free_loopback_port();
    config.programPath = QStringLiteral(WEAVER_PROGRAM);
    config.programArguments = {QStringLiteral("--port"), QString::number(config.port)};
    config.startWait = config.renameTimeout = std::chrono::milliseconds(60000);
    config.print = [&lines](const QString& l) { lines << l; };
    return config;
}
#endif

// "<title>: <badge>" and " — <error>" when the step has one.
inline std::vector<std::string> stepOutcomes(const RunSteps& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps)
        out.push_back(s.title.toStdString() + ": " + badgeText(displayStateOf(s)).toStdString() +
                      (s.error ? " \u2014 " + s.error->toStdString() : ""));
    return out;
}

} // namespace mirelo::test
