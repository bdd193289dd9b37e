// Usage events: one row per event in the backend's table "logs" of the schema "mirel". Recording
// never blocks or disturbs the work that triggers it: the runs start it and go on, and every
// failure is printed and the event dropped.
#pragma once

#include "core/support/json_fields.h"
#include "core/support/print.h"
#include "services/backend/backend_client.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirelo {

class LogService {
public:
    // The longest error text an event carries; a longer one is cut without a mark.
    static constexpr qsizetype maxErrorLength = 500;

    explicit LogService(BackendClient& backend, PrintFn print = printToStdout);

    // What the organise run sends when it starts; the import run sends it with createBackup.
    struct OrganizeStart {
        QString colorStyle;
        bool hasTemplateRouting = false;
        QString namingStyle;
        QStringList stereoCategories;
        bool stereoEnabled = false;
    };
    // What a run sends each time one of its steps is marked failed.
    struct StepFailure {
        int completedSteps = 0;
        QString error;
        QString failedStep;
        int totalSteps = 0;
    };

    // Each starts the recording and returns at once.
    // "login": the version, the platform and its version, the Qt runtime's version.
    void login();
    void aafFlow();
    void ptxFlow();
    void importStarted(OrganizeStart start, bool createBackup);
    void importFail(StepFailure failure);
    void organizeStarted(OrganizeStart start);
    void organizeFail(StepFailure failure);

    // The event bodies, keys in the order they are written.
    static Json failBody(const StepFailure& failure);
    static Json organizeBody(const OrganizeStart& start);
    static Json importBody(const OrganizeStart& start, bool createBackup);
    static Json loginBody(const std::optional<QString>& version);

    // The application's version from the VERSION file installed beside the program
    // (<program folder>/../share/mirelo/VERSION), trimmed; none when it cannot be read or is
    // empty.
    static std::optional<QString> appVersion();
    static std::optional<QString> appVersionFrom(const QString& versionFile);
    static QString versionFilePath();

    // Inserts one row (the signed-in user's e-mail or null, the name, the body); a failure is
    // printed as "[Log] Failed to log "<name>": <error>".
    QCoro::Task<void> log(QString eventName, Json body);

private:
    void start(QString eventName, Json body);

    BackendClient& backend_;
    PrintFn print_;
};

} // namespace mirelo
