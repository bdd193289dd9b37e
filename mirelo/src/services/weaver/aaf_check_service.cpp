#include "services/weaver/aaf_check_service.h"

namespace mirelo {

QCoro::Task<std::optional<AafCheckResult>> checkAaf(AafServerService& service, QString aafPath,
                                                    Json info) {
    // The client prints the failed answers, the silences and the answers that are not JSON.
    std::optional<Json> report = co_await service.fetchAafCheck(std::move(aafPath));
    if (!report)
        co_return std::nullopt;
    if (auto merged = mergeCheckTimecodes(*report, info); !merged) {
        service.config().print(QStringLiteral("[AAF] check error: ") + merged.error());
        co_return std::nullopt;
    }
    auto result = AafCheckResult::fromJson(*report);
    if (!result) {
        service.config().print(QStringLiteral("[AAF] check error: ") + result.error());
        co_return std::nullopt;
    }
    co_return std::move(*result);
}

} // namespace mirelo
