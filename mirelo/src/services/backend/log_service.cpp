/*
 * Builds the JSON bodies of usage events and writes each as one row of the backend's log table.
 * The public event methods build their body at once, hand it to `start` and return; `start`
 * detaches the coroutine `log`, which looks up the user, inserts the row and prints a failed
 * insert. That coroutine uses backend_ and print_ after it has been suspended, so the service and
 * its backend must outlive the recordings it has started.
 */
#include "services/backend/log_service.h"

#include "core/support/detached_task.h"
#include "io/file_io.h"

#include <QCoreApplication>
#include <QSysInfo>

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

// Starts from the organise body, then takes has_template_routing out and puts it back after
// create_backup, because assigning to a key that exists would leave it in its old place and the
// written order would change.
Json LogService::importBody(const OrganizeStart& start, bool createBackup) {
    Json body = organizeBody(start);
    body.erase("has_template_routing");
    body["create_backup"] = createBackup;
    body["has_template_routing"] = start.hasTemplateRouting;
    return body;
}

Json LogService::loginBody(const std::optional<QString>& version) {
    // The runtime's version text up to its first blank.
    const QString runtime = QString::fromLatin1(qVersion()).section(QLatin1Char(' '), 0, 0);
    Json body = Json::object();
    // Without a version the key stays, with the value null, so the body has the same four keys
    // either way.
    body["version"] = version ? Json(version->toStdString()) : Json(nullptr);
    body["platform"] = "linux";
    body["os_version"] = QSysInfo::prettyProductName().toStdString();
    body["qt_version"] = runtime.toStdString();
    return body;
}

QString LogService::versionFilePath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/mirelo/VERSION");
}

std::optional<QString> LogService::appVersionFrom(const QString& versionFile) {
    // A version is one short line; anything longer is not a VERSION file.
    const auto read = readRegularFile(versionFile, 256);
    // An error and an empty result both end as none.
    if (!read || !*read)
        return std::nullopt;
    // A file holding "1.2.3" and a line end gives "1.2.3"; one of blanks only gives none.
    const QString version = QString::fromUtf8(**read).trimmed();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

std::optional<QString> LogService::appVersion() {
    return appVersionFrom(versionFilePath());
}

void LogService::login() {
    start(QStringLiteral("login"), loginBody(appVersion()));
}

void LogService::aafFlow() {
    start(QStringLiteral("aaf_flow"), Json::object());
}

void LogService::ptxFlow() {
    start(QStringLiteral("ptx_flow"), Json::object());
}

void LogService::importStarted(OrganizeStart start, bool createBackup) {
    // The parameter hides the method of the same name, hence `this->`.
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

// The e-mail stays null without a session, when the user lookup fails or when the address is
// empty; the insert is tried all the same, so an event is not dropped for want of a user.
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
