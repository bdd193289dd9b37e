#pragma once

#include "core/model/aaf_check_result.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mirelo {

// Asks the AAF service to check the AAF (within the client's check time-out, 60 s by default),
// completes the report with the info description of the same AAF (the `fetchAafInfo` answer)
// and reads it. Every failure gives none and prints a line tagged "[AAF]".
QCoro::Task<std::optional<AafCheckResult>> checkAaf(AafServerService& service, QString aafPath,
                                                    Json info);

} // namespace mirelo
