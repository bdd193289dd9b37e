#include "services/backend/log_service.h"

#include "core/support/detached_task.h"

#include <utility>

namespace mirelo {

LogService::LogService(BackendClient& backend, PrintFn print)
    : backend_(backend), print_(std::move(print)) {}

Json LogService::failBody(const StepFailure& failure) {
    Json body = Json::object();
    body["failed_step"] = failure.failedStep.toStdString();
    body["error"] = failure.error.left(maxErrorLength).toStdString();
    body["completed_steps"] = failure.completedSteps;
    body["total_steps"] = failure.totalSteps;
    return body;
}

Json LogService::organizeBody(const OrganizeStart& start) {
    Json categories = Json::array();
    for (const QString& name : start.stereoCategories)
        categories.push_back(name.toStdString());
    Json body = Json::object();
    body["color_style"] = start.colorStyle.toStdString();
    body["naming_style"] = start.namingStyle.toStdString();
    body["stereo_enabled"] = start.stereoEnabled;
    body["stereo_categories"] = std::move(categories);
    body["has_template_routing"] = start.hasTemplateRouting;
    return body;
}

Json LogService::importBody(const OrganizeStart& start, bool createBackup) {
    Json body = organizeBody(start);
    body.erase("has_template_routing");
    body["create_backup"] = createBackup;
    body["has_template_routing"] = start.hasTemplateRouting;
    return body;
}

void LogService::importStarted(OrganizeStart start, bool createBackup) {
    this->start(QStringLiteral("import"), importBody(start, createBackup));
}

void LogService::importFail(StepFailure failure) {
    start(QStringLiteral("import_fail"), failBody(failure));
}

void LogService::organizeStarted(OrganizeStart start) {
    this->start(QStringLiteral("organize"), organizeBody(start));
}

void LogService::organizeFail(StepFailure failure) {
    start(QStringLiteral("organize_fail"), failBody(failure));
}

void LogService::start(QString eventName, Json body) {
    fireAndForget(log(std::move(eventName), std::move(body)));
}

QCoro::Task<void> LogService::log(QString eventName, Json body) {
    Json email = nullptr;
    if (backend_.hasSession()) {
        const auto user = co_await backend_.currentUser();
        if (user && !user->email.isEmpty())
            email = user->email.toStdString();
    }
    Json row = Json::object();
    row["email"] = std::move(email);
    row["event_name"] = eventName.toStdString();
    row["event_body"] = std::move(body);
    const auto inserted = co_await backend_.insertRow(QStringLiteral("mirel"),
                                                      QStringLiteral("logs"), std::move(row));
    if (!inserted)
        print_(QStringLiteral("[Log] Failed to log \"%1\": %2")
                   .arg(eventName, inserted.error().message));
}

} // namespace mirelo
