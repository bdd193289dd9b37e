// Shared pieces of the tests that import or split real fixtures: the real AAF service that makes
// the renamed copies, and the dialog's steps as a user reads them.
#pragma once

#include "common/free_port.hpp"
#include "core/state/run_steps.h"
#include "real_weaver.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mirelo::testing_support {

// The real AAF service that makes the renamed copies of an import or a split, started on a free
// loopback port, its lines going to `lines`. It runs detached: the test stops it. None, and a
// failure of the running test with what the service said, when it does not answer.
inline std::unique_ptr<AafServerService> startAafServiceForCopies(QStringList& lines) {
    auto service =
        std::make_unique<AafServerService>(realWeaverConfig(common::free_loopback_port(), lines));
    if (!QCoro::waitFor(service->start())) {
        ADD_FAILURE() << "the AAF service did not start:\n" << lines.join('\n').toStdString();
        return nullptr;
    }
    return service;
}

// "<title>: <badge>" and " — <error>" when the step has one.
inline std::vector<std::string> stepOutcomes(const RunSteps& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps)
        out.push_back(s.title.toStdString() + ": " + badgeText(displayStateOf(s)).toStdString() +
                      (s.error ? " \u2014 " + s.error->toStdString() : ""));
    return out;
}

} // namespace mirelo::testing_support
