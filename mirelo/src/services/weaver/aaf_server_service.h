#pragma once

#include "core/support/json_fields.h"
#include "core/support/print.h"

#include <QCoroTask>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace mirelo {

using std::chrono::milliseconds;

// The name the AAF service gives itself in its /health answer. Anything else answering on
// the service's port is some other program and is never sent an AAF path.
inline constexpr auto aafServiceIdentity = "REZ Udizoredu RIZ";

// Environment variable naming a weaver program to run in place of the one beside the
// application (for working on weaver itself).
inline constexpr auto aafServiceOverrideVariable = "MIRELO_WEAVER_PATH";

// Where the service program lives: the override when a file exists there, else
// "<folder of the application's executable>/../lib/mirelo/weaver.dist/weaver", which holds
// both for an installed application and for a build tree.
QString aafServiceProgramPath(const QString& applicationDir, const QString& overridePath);

struct AafServiceConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 5999;
    // The program to start when no service answers; empty: none is known.
    QString programPath;
    // Without arguments the program serves on 127.0.0.1:5999.
    QStringList programArguments;

    milliseconds healthTimeout{2000};
    milliseconds infoTimeout{60000};
    milliseconds extractTimeout{300000};
    milliseconds checkTimeout{60000};
    milliseconds convertTimeout{120000};
    milliseconds renameTimeout{120000};
    // How long a started service may take to answer /health, and the pause between asks.
    milliseconds startWait{30000};
    milliseconds healthRetryDelay{500};
    // Answers larger than this are refused: no route of ours sends anything near it.
    qint64 maxAnswerBytes = qint64(1) << 30;
    // Where renamed copies go when the AAF's own folder is not writable; empty: "mirel-aaf"
    // in the system's temporary folder.
    QString fallbackRenameDir;

    PrintFn print = printToStdout;
};

// The application's settings: port 5999 and the program found beside the application's own
// executable (QCoreApplication's resolved path), or named by the override variable.
AafServiceConfig defaultAafServiceConfig(const PrintFn& print = printToStdout);

// What answered on the service's port.
enum class HealthState { ours, stranger, none };

// The result of a rename request: exactly one of the two is set.
struct RenameResult {
    std::optional<QString> error;
    std::optional<QString> path;
};

// The application's one client of the AAF service: it starts the service when none answers,
// and wraps each route in one awaited call with its own time-out. Calls run on the UI
// thread and may overlap; none lets an error escape: a failure gives false, none or an
// error text, and prints a line. A time-out abandons the wait; the service is not told.
class AafServerService {
public:
    explicit AafServerService(AafServiceConfig config);
    ~AafServerService();
    AafServerService(const AafServerService&) = delete;
    AafServerService& operator=(const AafServerService&) = delete;

    const AafServiceConfig& config() const { return config_; }

    // True when our service answers afterwards: one already running is reused, else the
    // program is started detached (it outlives the application) and awaited.
    QCoro::Task<bool> start();
    // Ends the process that start() began, if any.
    void stop();
    // The process id start() began; none when it started nothing.
    std::optional<qint64> startedPid() const { return pid_; }

    QCoro::Task<bool> checkHealth();
    // What answers on the port. Until a later probe finds our service again, a stranger
    // found here is sent no request.
    QCoro::Task<HealthState> probeHealth();

    // The session description without extracted audio; none on any failure.
    QCoro::Task<std::optional<Json>> fetchAafInfo(QString aafPath);
    // The extraction's session description as the service's text, undecoded.
    QCoro::Task<std::optional<QString>> fetchAafExtract(QString aafPath);
    // The check report as the service sent it; the check result is read from it elsewhere.
    QCoro::Task<std::optional<Json>> fetchAafCheck(QString aafPath);
    // The path of the WAV file the service converted the audio file to.
    QCoro::Task<std::optional<QString>> convertAudio(QString filePath);
    // A copy of the AAF with the given tracks (index text -> new name) renamed and, when
    // tcShiftFrames is not 0, its start timecode shifted.
    QCoro::Task<RenameResult> renameTracksForImport(QString aafPath,
                                                    QMap<QString, QString> trackRenames,
                                                    int tcShiftFrames = 0, int tcShiftFps = 0);

    // Where the service should write a renamed copy of the AAF: none when the AAF's own
    // folder is writable (the copy goes beside it), else the fallback folder.
    std::optional<QString> rewriteOutputDir(const QString& aafPath) const;

    struct Answer;

private:
    QCoro::Task<Answer> send(QString route, std::optional<Json> body, milliseconds timeout);
    QCoro::Task<bool> waitForHealth();
    QCoro::Task<std::optional<Json>> fetchObject(const char* op, QString route, QString aafPath,
                                                 milliseconds timeout);

    AafServiceConfig config_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::optional<qint64> pid_;
    // Set when the last health probe met another program on the port: requests are then
    // refused here rather than handing AAF paths to it.
    bool strangerOnPort_ = false;
};

} // namespace mirelo
