/*
 * Talks to a local AAF service over HTTP and starts its process when nothing answers on the port.
 * Each request goes through send(), which folds time-outs, transport errors and HTTP statuses into
 * one Answer that the public calls turn into a value or a printed line. probeHealth() decides
 * whether the program on the port is the right one and records a stranger in strangerOnPort_,
 * which send() consults before it lets a request with a body out. pid_ is set only for a process
 * launched by start(), and stop() acts on nothing else.
 */
#include "services/weaver/aaf_server_service.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <unistd.h>

namespace mirelo {

// The start-up lines call the service "REZ Adirad", the name its users know it by.
namespace {

// The number has no trailing zeros: 1500 ms reads "1.5" and 60000 ms reads "60".
QString seconds(milliseconds timeout) {
    return QString::number(double(timeout.count()) / 1000.0);
}

// An error body as it goes into a user-facing text: its first 300 characters.
QString shortBody(const QString& body) {
    constexpr qsizetype limit = 300;
    if (body.size() <= limit)
        return body;
    // The ellipsis comes on top of the limit: 301 characters or more become 300 plus the mark,
    // while exactly 300 stay as they are.
    return body.left(limit) + QChar(0x2026);
}

QString bodyText(const QByteArray& body) {
    return QString::fromUtf8(body);
}

// A null pointer stands for a field that is absent or null. Text is shown without quotes and other
// values as compact JSON; the replace handler keeps dump() from throwing on invalid UTF-8.
QString jsonValueText(const Json* value) {
    if (!value)
        return QStringLiteral("null");
    if (value->is_string())
        return fromJsonText(value->get_ref<const std::string&>());
    return QString::fromStdString(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

// `kind` tells which members count: `status` and `body` after an HTTP answer of any status,
// `error` after the other two. It starts as failed, so an early return in send() needs to set only
// the error text.
struct AafServerService::Answer {
    enum class Kind { status, timedOut, failed };
    Kind kind = Kind::failed;
    int status = 0;
    QByteArray body;
    QString error;

    bool ok() const { return kind == Kind::status && status == 200; }
};

namespace {

// The line of a call that got no usable answer: "[AAF] <op> failed: <status> <body>" for
// another status, "[AAF] <op> error: <error>" when there was no answer at all.
void printFailure(const PrintFn& print, const char* op, const AafServerService::Answer& answer) {
    if (answer.kind == AafServerService::Answer::Kind::status)
        print(QStringLiteral("[AAF] %1 failed: %2 %3")
                  .arg(QLatin1String(op))
                  .arg(answer.status)
                  .arg(bodyText(answer.body)));
    else
        print(QStringLiteral("[AAF] %1 error: %2").arg(QLatin1String(op), answer.error));
}

} // namespace

// An override that is relative or names no file is passed over without a message. The bundled path
// is returned unchecked, as start() tests it and reports when it is missing. For the application
// folder /opt/app/bin it becomes /opt/app/lib/mirelo/weaver.dist/weaver.
QString aafServiceProgramPath(const QString& applicationDir, const QString& overridePath) {
    // A relative override would depend on the folder the application was started from.
    if (!overridePath.isEmpty() && QDir::isAbsolutePath(overridePath) &&
        QFileInfo(overridePath).isFile())
        return QDir::cleanPath(overridePath);
    return QDir::cleanPath(applicationDir + QStringLiteral("/../lib/mirelo/weaver.dist/weaver"));
}

AafServiceConfig defaultAafServiceConfig(const PrintFn& print) {
    AafServiceConfig config;
    config.programPath = aafServiceProgramPath(QCoreApplication::applicationDirPath(),
                                               qEnvironmentVariable(aafServiceOverrideVariable));
    config.print = print;
    return config;
}

AafServerService::AafServerService(AafServiceConfig config)
    : config_(std::move(config)), network_(std::make_unique<QNetworkAccessManager>()) {
    // The service is on the loopback interface: a proxy from the environment must not
    // carry AAF paths elsewhere.
    network_->setProxy(QNetworkProxy::NoProxy);
}

// The process that start() began keeps running: the service outlives the application.
AafServerService::~AafServerService() = default;

// Posts the body as JSON, or sends a GET when there is none. The route and body are taken by value
// because a coroutine may be suspended after the caller's temporaries are gone.
QCoro::Task<AafServerService::Answer>
AafServerService::send(QString route, std::optional<Json> body, milliseconds timeout) {
    // Only requests with a body are held back, as those carry file paths. The health probe has
    // none and must get through, since its success is what clears the flag again.
    if (strangerOnPort_ && body) {
        Answer refused;
        refused.error =
            QStringLiteral("another program answers on %1:%2; it is not the AAF service")
                .arg(config_.host)
                .arg(config_.port);
        co_return refused;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(config_.host);
    url.setPort(config_.port);
    url.setPath(route);
    QNetworkRequest request(url);
    // Whatever answers must answer itself; a redirect could send the AAF path elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = network_->post(request, compactJson(*body));
    } else {
        reply = network_->get(request);
    }
    // Deleted by its owner's event loop once this call has read it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) {
        // Disconnecting comes first: the progress handler refers to the local tooLarge, while the
        // reply itself lives on until the event loop deletes it.
        r->disconnect();
        r->deleteLater();
    });

    bool tooLarge = false;
    const qint64 cap = config_.maxAnswerBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, cap, &tooLarge](qint64 received, qint64 total) {
                         // `total` is -1 while the length is unknown. A declared length over the
                         // cap ends the transfer early, and `received` catches an answer that
                         // declares none. abort() finishes the reply, so the wait below returns at
                         // once.
                         if (received > cap || total > cap) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });

    // False means that the time ran out; a reply that ended with an error counts as finished and
    // is sorted out below.
    const bool finished = co_await qCoro(reply).waitForFinished(timeout);
    Answer answer;
    if (!finished) {
        reply->abort();
        answer.kind = Answer::Kind::timedOut;
        answer.error = QStringLiteral("no answer within %1 s").arg(seconds(timeout));
        co_return answer;
    }
    // Tested before the status: an aborted reply may already have its headers, and a truncated
    // body would otherwise pass for a complete answer with status 200.
    if (tooLarge) {
        answer.error = QStringLiteral("the answer is larger than %1 bytes").arg(cap);
        co_return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, as with a refused connection. A 404 or 500 has one
    // and goes on, although Qt reports it as an error too, so that callers can show its body.
    if (!status.isValid()) {
        answer.error = reply->errorString();
        co_return answer;
    }
    answer.kind = Answer::Kind::status;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
}

// Only an HTTP answer moves strangerOnPort_; a probe that gets none leaves the flag as it was. The
// service counts as ours when it answers 200 with a JSON object whose "service" is the expected
// text.
QCoro::Task<HealthState> AafServerService::probeHealth() {
    const Answer answer =
        co_await send(QStringLiteral("/health"), std::nullopt, config_.healthTimeout);
    if (answer.kind != Answer::Kind::status)
        co_return HealthState::none;
    if (answer.status == 200) {
        const auto json = parseJson(answer.body);
        if (json && json->is_object()) {
            const auto it = json->find("service");
            if (it != json->end() && it->is_string() &&
                it->get_ref<const std::string&>() == aafServiceIdentity) {
                strangerOnPort_ = false;
                co_return HealthState::ours;
            }
        }
    }
    // Reached by another status, a body that is no JSON object, and a missing or different
    // "service".
    strangerOnPort_ = true;
    co_return HealthState::stranger;
}

QCoro::Task<bool> AafServerService::checkHealth() {
    co_return co_await probeHealth() == HealthState::ours;
}

// Probes at least once, even with a startWait of zero. The limit is tested between probes, so the
// whole wait can exceed startWait by one retry delay and one probe.
QCoro::Task<bool> AafServerService::waitForHealth() {
    QElapsedTimer waited;
    waited.start();
    while (true) {
        if (co_await checkHealth())
            co_return true;
        if (waited.elapsed() >= config_.startWait.count())
            co_return false;
        co_await QCoro::sleepFor(config_.healthRetryDelay);
    }
}

// True means that the service has answered with its identity, whether it was launched here or
// found running. One that was found running leaves pid_ untouched, so a later stop() does not end
// it on that account.
QCoro::Task<bool> AafServerService::start() {
    const PrintFn& print = config_.print;
    const HealthState state = co_await probeHealth();
    if (state == HealthState::ours) {
        print(QStringLiteral("REZ Adirad already running"));
        co_return true;
    }
    if (state == HealthState::stranger) {
        // Starting ours would only fail to bind; and the stranger must not get AAF paths.
        print(QStringLiteral("Another program answers on %1:%2 and is not REZ Adirad; it is not "
                             "used")
                  .arg(config_.host)
                  .arg(config_.port));
        co_return false;
    }

    print(QStringLiteral("Starting REZ Adirad..."));
    const QString path = config_.programPath;
    print(QStringLiteral("Server path: ") + path);
    const QFileInfo program(path);
    if (path.isEmpty() || !program.isFile()) {
        print(QStringLiteral("ERROR: Server executable not found at ") + path);
        co_return false;
    }
    // A copy that lost its permission bits (unpacked from an archive, say) must still run;
    // when this fails the start below says why.
    if (!program.isExecutable())
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup |
                                        QFile::ExeOther);

    QProcess process;
    // Absolute, because a relative program path could be resolved against the working directory
    // set below.
    process.setProgram(program.absoluteFilePath());
    process.setArguments(config_.programArguments);
    process.setWorkingDirectory(program.absolutePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, so the service runs in a UTF-8 locale
    // whatever the user's own is. The rest of the environment is handed on unchanged.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    // Success here means only that the process was launched; whether it serves requests shows in
    // waitForHealth().
    if (!process.startDetached(&pid)) {
        print(QStringLiteral("Failed to start REZ Adirad: ") + process.errorString());
        co_return false;
    }
    // Stored before the wait, as stop() needs it when the service does not come up in time.
    pid_ = pid;
    print(QStringLiteral("Server process started with PID: ") + QString::number(pid));

    if (co_await waitForHealth()) {
        print(QStringLiteral("REZ Adirad started successfully"));
        co_return true;
    }
    print(QStringLiteral("REZ Adirad failed to start within timeout"));
    // Left running, the process could still take the port after the caller has been told that the
    // start failed.
    stop();
    co_return false;
}

// Asks the process to end and does not wait until it has. The number is forgotten at once, so a
// second call does nothing and cannot signal an unrelated process that was given the same PID
// later.
void AafServerService::stop() {
    if (!pid_)
        return;
    config_.print(QStringLiteral("Stopping REZ Adirad (PID: %1)...").arg(*pid_));
    ::kill(static_cast<pid_t>(*pid_), SIGTERM);
    pid_.reset();
}

namespace {

Json pathBody(const char* key, const QString& path) {
    Json body = Json::object();
    body[key] = toJsonText(path);
    return body;
}

} // namespace

// An answer that must be a JSON object; valid JSON of another kind is none without a line,
// as the callers show their own text for it.
QCoro::Task<std::optional<Json>> AafServerService::fetchObject(const char* op, QString route,
                                                               QString aafPath,
                                                               milliseconds timeout) {
    const Answer answer = co_await send(route, pathBody("aaf_path", aafPath), timeout);
    if (answer.ok()) {
        auto json = parseJson(answer.body);
        if (!json) {
            config_.print(
                QStringLiteral("[AAF] %1 error: the answer is not JSON").arg(QLatin1String(op)));
            co_return std::nullopt;
        }
        if (!json->is_object())
            co_return std::nullopt;
        co_return json;
    }
    printFailure(config_.print, op, answer);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> AafServerService::fetchAafInfo(QString aafPath) {
    co_return co_await fetchObject("info", QStringLiteral("/api/aaf/info"), std::move(aafPath),
                                   config_.infoTimeout);
}

// The answer is handed on as text without being parsed, which is why this call does not go through
// fetchObject().
QCoro::Task<std::optional<QString>> AafServerService::fetchAafExtract(QString aafPath) {
    const Answer answer = co_await send(QStringLiteral("/api/aaf/extract"),
                                        pathBody("aaf_path", aafPath), config_.extractTimeout);
    if (answer.ok())
        co_return bodyText(answer.body);
    printFailure(config_.print, "extract", answer);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> AafServerService::fetchAafCheck(QString aafPath) {
    co_return co_await fetchObject("check", QStringLiteral("/api/aaf/check"), std::move(aafPath),
                                   config_.checkTimeout);
}

QCoro::Task<std::optional<QString>> AafServerService::convertAudio(QString filePath) {
    const Answer answer = co_await send(QStringLiteral("/api/convert/audio"),
                                        pathBody("file_path", filePath), config_.convertTimeout);
    if (answer.ok()) {
        const auto json = parseJson(answer.body);
        if (!json || !json->is_object()) {
            config_.print(QStringLiteral("[AAF] convert error: the answer is not a JSON object"));
            co_return std::nullopt;
        }
        const auto it = json->find("converted_path");
        // An absent or null path gives none without a line; a value of another type breaks the
        // expected form and is printed.
        if (it == json->end() || it->is_null())
            co_return std::nullopt;
        if (!it->is_string()) {
            config_.print(QStringLiteral("[AAF] convert error: converted_path is not a text"));
            co_return std::nullopt;
        }
        co_return fromJsonText(it->get_ref<const std::string&>());
    }
    printFailure(config_.print, "convert", answer);
    co_return std::nullopt;
}

// None means that the folder of the AAF can be written, and the request then names no output
// folder. Creating a file is the test because permission bits alone do not show a read-only mount
// or an access list.
std::optional<QString> AafServerService::rewriteOutputDir(const QString& aafPath) const {
    const QString folder = QFileInfo(aafPath).absolutePath();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    QFile probe(
        QDir(folder).filePath(QStringLiteral(".mirel_write_test_") + QString::number(micros)));
    // NewOnly: a file that happens to carry the name is never truncated or removed.
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        probe.close();
        // A folder where the file can be created but not removed counts as not writable and goes
        // on to the fallback.
        if (probe.remove())
            return std::nullopt;
    }

    QString fallback = config_.fallbackRenameDir.isEmpty()
                           ? QDir(QDir::tempPath()).filePath(QStringLiteral("mirel-aaf"))
                           : config_.fallbackRenameDir;
    const QFileInfo existing(fallback);
    if (existing.exists() &&
        (existing.isSymLink() || !existing.isDir() || existing.ownerId() != ::getuid())) {
        // The shared temporary folder is open to every user; a folder of that name that is
        // not ours could hand our copy to someone else. Use a fresh private one instead.
        QTemporaryDir fresh(fallback + QStringLiteral("-XXXXXX"));
        // The folder must outlive this function, since the service writes into it only after the
        // request is sent.
        fresh.setAutoRemove(false);
        if (fresh.isValid())
            fallback = fresh.path();
    } else if (!existing.exists() && QDir().mkpath(fallback)) {
        // Owner-only access, as the temporary folder may be shared with other users.
        QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    config_.print(QStringLiteral("[AAF] source dir not writable \u2014 writing temp AAF to ") +
                  fallback);
    return fallback;
}

// The result holds either an error text or the path of the rewritten AAF. The checks run from the
// outside in: transport, status, the form of the answer, the timecode shift and last the path.
QCoro::Task<RenameResult>
AafServerService::renameTracksForImport(QString aafPath, QMap<QString, QString> trackRenames,
                                        int tcShiftFrames, int tcShiftFps) {
    const PrintFn& print = config_.print;
    // For errors whose printed line and returned text are the same; the branches that word the two
    // differently build their result themselves.
    const auto failure = [&](QString error) {
        print(QStringLiteral("[AAF] rename-tracks error: ") + error);
        return RenameResult{std::move(error), std::nullopt};
    };

    Json body = pathBody("aaf_path", aafPath);
    // Made an object up front, so that an empty map is sent as {} and not as null.
    Json renames = Json::object();
    for (auto it = trackRenames.cbegin(); it != trackRenames.cend(); ++it)
        renames[toJsonText(it.key())] = toJsonText(it.value());
    body["track_renames"] = std::move(renames);
    if (const auto folder = rewriteOutputDir(aafPath))
        body["output_dir"] = toJsonText(*folder);
    // The rate has a meaning only together with a shift, so both go out or neither does.
    if (tcShiftFrames != 0) {
        body["tc_shift_frames"] = tcShiftFrames;
        body["tc_shift_fps"] = tcShiftFps;
    }

    const Answer answer = co_await send(QStringLiteral("/api/aaf/rename-tracks"), std::move(body),
                                        config_.renameTimeout);
    if (answer.kind == Answer::Kind::timedOut) {
        print(QStringLiteral("[AAF] rename-tracks timed out"));
        co_return RenameResult{QStringLiteral("the AAF server did not answer within 2 minutes "
                                              "(very large or embedded-media AAF?)"),
                               std::nullopt};
    }
    if (answer.kind == Answer::Kind::failed)
        co_return failure(answer.error);
    if (answer.status != 200) {
        const QString shown = shortBody(bodyText(answer.body));
        print(QStringLiteral("[AAF] rename-tracks failed: %1 %2").arg(answer.status).arg(shown));
        co_return RenameResult{
            QStringLiteral("AAF server HTTP %1: %2").arg(answer.status).arg(shown), std::nullopt};
    }

    const auto json = parseJson(answer.body);
    if (!json || !json->is_object())
        co_return failure(QStringLiteral("the AAF server's answer is not a JSON object"));
    // Folds absent and null into one null pointer. The pointers lead into `json` and hold as long
    // as it does.
    const auto field = [&](const char* key) -> const Json* {
        const auto it = json->find(key);
        return it == json->end() || it->is_null() ? nullptr : &*it;
    };
    const Json* tempPath = field("temp_aaf_path");
    if (tempPath && !tempPath->is_string())
        co_return failure(QStringLiteral("temp_aaf_path in the AAF server's answer is not a text"));
    const Json* shiftedValue = field("tc_components_shifted");
    if (shiftedValue && !shiftedValue->is_number())
        co_return failure(
            QStringLiteral("tc_components_shifted in the AAF server's answer is not a number"));
    // Read as a double so that whole and fractional numbers both pass; it is only compared with 0.
    const double shifted = shiftedValue ? shiftedValue->get<double>() : 0.0;
    const QString path =
        tempPath ? fromJsonText(tempPath->get_ref<const std::string&>()) : QString();

    print(QStringLiteral("[AAF] Renamed %1 tracks, TC components shifted: %2 \u2192 %3")
              .arg(jsonValueText(field("tracks_renamed")),
                   shiftedValue ? jsonValueText(shiftedValue) : QStringLiteral("0"),
                   tempPath ? path : QStringLiteral("null")));
    // A file without the requested shift would place its clips at the wrong time. With
    // tcShiftFrames at 48 and no tc_components_shifted in the answer, `shifted` is 0 and the call
    // fails even though a path came back.
    if (tcShiftFrames != 0 && shifted == 0) {
        print(QStringLiteral("[AAF] rename-tracks: TC shift requested but none applied \u2014 "
                             "treating as failure"));
        co_return RenameResult{
            QStringLiteral("the AAF server accepted the request but applied no timecode shift "
                           "\u2014 an older weaver is probably still running on port 5999 (quit "
                           "Mirel, run \"pkill -f weaver\" in Terminal, relaunch)"),
            std::nullopt};
    }
    // An absent, a null and an empty temp_aaf_path all end here.
    if (path.isEmpty())
        co_return RenameResult{QStringLiteral("the AAF server returned no file path"),
                               std::nullopt};
    co_return RenameResult{std::nullopt, path};
}

} // namespace mirelo
