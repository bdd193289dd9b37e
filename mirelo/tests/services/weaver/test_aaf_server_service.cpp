// The AAF service client against a small fake service on the loopback interface (answers,
// error bodies, silence, strangers) and against the real weaver.
#include "common/build_paths.hpp"
#include "common/free_port.hpp"
#include "core/operations/temp_aaf_copies.h"
#include "fake_http_service.h"
#include "io/session_description_parser.h"
#include "project_invariants.h"
#include "real_weaver.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace mirelo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

using testing_support::FakeService;
using testing_support::Reply;
using testing_support::Request;

// A reply with this body and status 200 counts as our own service. The health test sends the same
// body with 503 and gets a stranger, so both the identity and the status have to be right.
const QByteArray ourHealth = R"({"service": "REZ Udizoredu RIZ", "status": "ok"})";

// Pairs a service with the lines it prints, so a test can compare the whole log with what it
// expects. The print callback holds this object's address, so a Client has to stay where it was
// built; moved elsewhere, it would still write to the old object's lines.
struct Client {
    QStringList lines;
    // Declared after lines, so it is destroyed first and anything it prints on its way out still
    // finds a living list.
    std::unique_ptr<AafServerService> service;

    // Starts from waits short enough for the silence cases to end within a fraction of a second.
    // The adjust callback runs after these values are set and before the service takes the config,
    // so a test can override any of them.
    explicit Client(quint16 port, std::function<void(AafServiceConfig&)> adjust = {}) {
        AafServiceConfig config;
        config.port = port;
        config.healthTimeout = milliseconds(500);
        // The expected log lines spell this value out as "0.4 s". If it changes, the texts in the
        // failure, in-flight and silence cases have to change with it.
        config.infoTimeout = config.extractTimeout = config.checkTimeout = config.convertTimeout =
            config.renameTimeout = milliseconds(400);
        // Bounds the whole of start() when a launched program never answers. With a retry delay of
        // 100 ms there is room for several health probes before it gives up.
        config.startWait = milliseconds(1500);
        config.healthRetryDelay = milliseconds(100);
        config.print = [this](const QString& line) { lines.append(line); };
        // Most tests pass no callback, and calling an empty std::function would throw.
        if (adjust)
            adjust(config);
        service = std::make_unique<AafServerService>(std::move(config));
    }
};

// Bodies are compared as parsed JSON, so the spacing the client happens to write does not matter
// to a test.
Json bodyOf(const Request& request) {
    return Json::parse(request.body.toStdString());
}

// The four calls that share one pattern, each with the route it posts to.
struct RouteCall {
    // The name the client puts into its log lines, as in "[AAF] info failed: ...". The tests also
    // use it to look up the expected answer of a call.
    const char* op;
    const char* route;
    // The field of the request body that carries the path: file_path for the conversion, aaf_path
    // for the other three.
    const char* key;
    // Runs the call; the result as text, or none.
    std::function<std::optional<QString>(AafServerService&)> run;
};

// The table is built on the first call and then shared by reference, so begin() and end() from two
// separate calls belong to the same vector. Each entry asks for the same path, /a/b.aaf, which is
// what the body check expects.
const std::vector<RouteCall>& routeCalls() {
    static const std::vector<RouteCall> calls = {
        {"info", "/api/aaf/info", "aaf_path",
         [](AafServerService& s) -> std::optional<QString> {
             auto json = QCoro::waitFor(s.fetchAafInfo(QStringLiteral("/a/b.aaf")));
             if (!json)
                 return std::nullopt;
             // Info and check give JSON, extract and convert give text. Dumping the JSON brings
             // all four to one result type, and because dump() writes no spaces, the reply
             // {"name":"b"} comes back letter for letter.
             return QString::fromStdString(json->dump());
         }},
        {"extract", "/api/aaf/extract", "aaf_path",
         [](AafServerService& s) { return QCoro::waitFor(s.fetchAafExtract("/a/b.aaf")); }},
        {"check", "/api/aaf/check", "aaf_path",
         [](AafServerService& s) -> std::optional<QString> {
             auto json = QCoro::waitFor(s.fetchAafCheck(QStringLiteral("/a/b.aaf")));
             if (!json)
                 return std::nullopt;
             return QString::fromStdString(json->dump());
         }},
        {"convert", "/api/convert/audio", "file_path",
         [](AafServerService& s) { return QCoro::waitFor(s.convertAudio("/a/b.aaf")); }},
    };
    return calls;
}

TEST(AafServerService, EachRouteGetsItsBodyAndGivesItsAnswer) {
    // Only the conversion answer is unwrapped, to the path inside it. The other routes are
    // expected to hand back the description they were sent.
    FakeService fake([](const Request& r) {
        if (r.path == "/api/convert/audio")
            return Reply{200, R"({"converted_path": "/cache/b.wav"})"};
        return Reply{200, R"({"name":"b"})"};
    });
    Client client(fake.port());
    const QHash<QString, QString> expected = {{"info", R"({"name":"b"})"},
                                              {"extract", R"({"name":"b"})"},
                                              {"check", R"({"name":"b"})"},
                                              {"convert", "/cache/b.wav"}};
    for (const RouteCall& call : routeCalls()) {
        // An op without an entry in the hash would be compared with an empty string, so a route
        // added to routeCalls() needs its expected answer here as well.
        EXPECT_EQ(call.run(*client.service), expected.value(call.op)) << call.op;
        // Each call is waited for before the next one starts, so the last recorded request is the
        // one this call sent.
        const Request& sent = fake.requests().back();
        EXPECT_EQ(sent.method, "POST") << call.op;
        EXPECT_EQ(sent.path, call.route) << call.op;
        EXPECT_EQ(sent.headers.value("content-type"), "application/json") << call.op;
        EXPECT_EQ(bodyOf(sent), Json({{call.key, "/a/b.aaf"}})) << call.op;
    }
    EXPECT_TRUE(client.lines.isEmpty()) << client.lines.join('\n').toStdString();
}

// Runs each failure through each route. An answer with an error status is logged as "failed:" with
// the status and the body, while a missing answer is logged as "error:" with a reason.
TEST(AafServerService, FailuresGiveNoneAndATaggedLine) {
    const struct {
        const char* what;
        Reply reply;
        const char* line; // "%1" stands for the op
    } cases[] = {
        {"error status", Reply{500, "Failed to create output directory: denied"},
         "[AAF] %1 failed: 500 Failed to create output directory: denied"},
        {"refusal of a bad AAF", Reply{400, R"({"error_code":"AAF_INVALID","message":"bad"})"},
         R"([AAF] %1 failed: 400 {"error_code":"AAF_INVALID","message":"bad"})"},
        {"silence", Reply{200, "", true}, "[AAF] %1 error: no answer within 0.4 s"},
    };
    for (const auto& c : cases) {
        FakeService fake([&](const Request&) { return c.reply; });
        for (const RouteCall& call : routeCalls()) {
            // A fresh client for each call, so that its log can be compared as exactly one line.
            Client client(fake.port());
            EXPECT_FALSE(call.run(*client.service)) << c.what << ' ' << call.op;
            // For the silence case and the op "info" the template becomes "[AAF] info error: no
            // answer within 0.4 s".
            EXPECT_EQ(client.lines, QStringList{QString::fromUtf8(c.line).arg(call.op)})
                << c.what << ' ' << call.op;
        }
    }
    // Nothing listening.
    for (const RouteCall& call : routeCalls()) {
        Client client(common::free_loopback_port());
        EXPECT_FALSE(call.run(*client.service)) << call.op;
        // Stops the test before lines[0] is read from an empty list.
        ASSERT_EQ(client.lines.size(), 1) << call.op;
        // Only the tag is compared, because the reason after it is the connection error's own
        // wording.
        EXPECT_THAT(client.lines[0].toStdString(),
                    HasSubstr(QStringLiteral("[AAF] %1 error: ").arg(call.op).toStdString()));
    }
}

// Status 200 with a body the client cannot use. Some of these give none without a word and others
// add a line, so both the result and the log are part of each case. Extract hands its text on
// without parsing it, which is why "not json" is a good answer there.
TEST(AafServerService, AnswersOfTheWrongShape) {
    const struct {
        QByteArray body;
        const char* op;
        std::optional<QString> result;
        QStringList lines;
    } cases[] = {
        // An array is not a description; only a line-less none.
        {"[1, 2]", "info", std::nullopt, {}},
        {"not json", "info", std::nullopt, {"[AAF] info error: the answer is not JSON"}},
        {"[1]", "check", std::nullopt, {}},
        {"not json", "extract", QStringLiteral("not json"), {}},
        {R"({"other": 1})", "convert", std::nullopt, {}},
        {R"({"converted_path": 3})",
         "convert",
         std::nullopt,
         {"[AAF] convert error: converted_path is not a text"}},
        {"[]", "convert", std::nullopt, {"[AAF] convert error: the answer is not a JSON object"}},
    };
    for (const auto& c : cases) {
        FakeService fake([&](const Request&) { return Reply{200, c.body}; });
        Client client(fake.port());
        // The ops are C strings, so one side is turned into a std::string; comparing the pointers
        // would compare addresses. The iterator is used without a check against end(), so each
        // case has to name an op from routeCalls().
        const auto call =
            std::find_if(routeCalls().begin(), routeCalls().end(),
                         [&](const RouteCall& r) { return std::string(r.op) == c.op; });
        EXPECT_EQ(call->run(*client.service), c.result) << c.op << ' ' << c.body.toStdString();
        EXPECT_EQ(client.lines, c.lines) << c.op << ' ' << c.body.toStdString();
    }
}

TEST(AafServerService, CallsInFlightTogetherKeepTheirOwnAnswers) {
    // Info is left unanswered while check is answered at once, so the two calls end at different
    // times and in different ways.
    FakeService fake([](const Request& r) {
        if (r.path == "/api/aaf/info")
            return Reply{200, "", true};
        return Reply{200, R"({"verdict": "fine"})"};
    });
    Client client(fake.port());
    auto info = client.service->fetchAafInfo(QStringLiteral("/a.aaf"));
    auto check = client.service->fetchAafCheck(QStringLiteral("/a.aaf"));
    // Check is awaited first although info was asked first. If the calls shared a reply or a
    // timer, the silent info call would hold up or spoil this answer.
    const auto checked = QCoro::waitFor(check);
    ASSERT_TRUE(checked);
    EXPECT_EQ((*checked)["verdict"], "fine");
    EXPECT_FALSE(QCoro::waitFor(info));
    // A single line shows that the timeout was charged to info alone and that check logged
    // nothing.
    EXPECT_EQ(client.lines, QStringList{"[AAF] info error: no answer within 0.4 s"});
}

TEST(AafServerService, AnswerLargerThanTheLimitIsRefused) {
    // The body is 4096 spaces and "{}", 4098 bytes in all. Leading spaces are valid JSON, so
    // without the limit of 1024 this would parse as an empty object and the call would succeed;
    // only the size can make it fail.
    FakeService fake([](const Request&) { return Reply{200, QByteArray(4096, ' ') + "{}"}; });
    Client client(fake.port(), [](AafServiceConfig& c) { c.maxAnswerBytes = 1024; });
    EXPECT_FALSE(QCoro::waitFor(client.service->fetchAafInfo(QStringLiteral("/a.aaf"))));
    EXPECT_EQ(client.lines, QStringList{"[AAF] info error: the answer is larger than 1024 bytes"});
}

TEST(AafServerService, RenameRequestsAndTheirResults) {
    // The folder is real because the client tries to write a probe file beside the AAF before it
    // posts. show.aaf itself is never created, which lets the end of the test expect an empty
    // folder.
    QTemporaryDir aafFolder;
    const QString aaf = aafFolder.filePath(QStringLiteral("show.aaf"));
    // Longer than the 300 characters the error message keeps, so the expected text is the first
    // 300 followed by an ellipsis.
    const QString longBody(1000, QLatin1Char('e'));
    const struct {
        const char* what;
        Reply reply;
        // With 0 the request carries no shift fields and the reply needs no shift count. With any
        // other value the reply has to report at least one shifted component: 3 is accepted, while
        // 0 turns a reply that does hold a path into an error.
        int shiftFrames;
        // The error comes first and the path second; in each case exactly one of them is set.
        RenameResult expected;
    } cases[] = {
        {"renamed",
         Reply{200, R"({"temp_aaf_path": "/o/r.aaf", "tracks_renamed": 2})"},
         0,
         {std::nullopt, QStringLiteral("/o/r.aaf")}},
        {"shifted",
         Reply{200, R"({"temp_aaf_path": "/o/r.aaf", "tc_components_shifted": 3})"},
         25,
         {std::nullopt, QStringLiteral("/o/r.aaf")}},
        {"shift ignored",
         Reply{200, R"({"temp_aaf_path": "/o/r.aaf", "tc_components_shifted": 0})"},
         25,
         {QStringLiteral("the AAF server accepted the request but applied no timecode shift "
                         "\u2014 an older weaver is probably still running on port 5999 (quit "
                         "Mirel, run \"pkill -f weaver\" in Terminal, relaunch)"),
          std::nullopt}},
        {"no path",
         Reply{200, R"({"tracks_renamed": 2})"},
         0,
         {QStringLiteral("the AAF server returned no file path"), std::nullopt}},
        {"long error body",
         Reply{500, longBody.toUtf8()},
         0,
         {QStringLiteral("AAF server HTTP 500: ") + longBody.left(300) + QChar(0x2026),
          std::nullopt}},
        {"not an object",
         Reply{200, "[]"},
         0,
         {QStringLiteral("the AAF server's answer is not a JSON object"), std::nullopt}},
        {"silence",
         Reply{200, "", true},
         0,
         {QStringLiteral("the AAF server did not answer within 2 minutes (very large or "
                         "embedded-media AAF?)"),
          std::nullopt}},
    };
    for (const auto& c : cases) {
        FakeService fake([&](const Request&) { return c.reply; });
        // The silence case ends after the 400 ms that Client sets for renaming; the two minutes in
        // its message are fixed text.
        Client client(fake.port());
        const RenameResult result = QCoro::waitFor(
            client.service->renameTracksForImport(aaf,
                                                  {{QStringLiteral("0"), QStringLiteral("DX")},
                                                   {QStringLiteral("3"), QStringLiteral("FX")}},
                                                  c.shiftFrames, 25));
        EXPECT_EQ(result.error, c.expected.error) << c.what;
        EXPECT_EQ(result.path, c.expected.path) << c.what;
        // Guards the index below, and shows that a failed rename is not sent a second time.
        ASSERT_EQ(fake.requests().size(), 1) << c.what;
        const Json sent = bodyOf(fake.requests()[0]);
        // The inner braces become an object, because each element is a pair that starts with a
        // string: {"0": "DX", "3": "FX"}. The keys are track indexes written as text. Since the
        // whole body is compared, this also shows that no output_dir is sent when the AAF's own
        // folder can be written.
        Json expected = {{"aaf_path", aaf.toStdString()},
                         {"track_renames", {{"0", "DX"}, {"3", "FX"}}}};
        // The frame rate of 25 is passed in each case, but it means something only together with a
        // shift, so both fields appear or neither does.
        if (c.shiftFrames != 0) {
            expected["tc_shift_frames"] = c.shiftFrames;
            expected["tc_shift_fps"] = 25;
        }
        EXPECT_EQ(sent, expected) << c.what;
    }
    // The folder stays as it was: the write probe is gone.
    EXPECT_TRUE(QDir(aafFolder.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST(AafServerService, RenamedCopyOfAnUnwritableFolderGoesToTheFallback) {
    FakeService fake([](const Request&) { return Reply{200, R"({"temp_aaf_path": "/o/r.aaf"})"}; });
    QTemporaryDir temp;
    // Neither level of this path exists yet, so the client has to create the parent folder too.
    const QString fallback = temp.filePath(QStringLiteral("nested/mirel-aaf"));
    Client client(fake.port(), [&](AafServiceConfig& c) { c.fallbackRenameDir = fallback; });
    // A folder that does not exist cannot take the probe file, like a read-only volume.
    const QString aaf = temp.filePath(QStringLiteral("gone/show.aaf"));
    // The renames are empty and the shift is left at its default: only the choice of folder is
    // tested here.
    const RenameResult result = QCoro::waitFor(client.service->renameTracksForImport(aaf, {}));
    EXPECT_EQ(result.path, "/o/r.aaf");
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    ASSERT_EQ(fake.requests().size(), 1);
    // The service writes the copy, not the client, so the fallback only takes effect if the
    // request names it.
    EXPECT_EQ(bodyOf(fake.requests()[0])["output_dir"], fallback.toStdString());
    EXPECT_THAT(
        client.lines,
        Contains(QStringLiteral("[AAF] source dir not writable \u2014 writing temp AAF to ") +
                 fallback));

    // A fallback name taken by something that is not our folder is not used.
    QFile taken(temp.filePath(QStringLiteral("taken")));
    // Opening for writing creates an ordinary file under the fallback's name, so no folder can be
    // made there.
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    Client second(fake.port(),
                  [&](AafServiceConfig& c) { c.fallbackRenameDir = taken.fileName(); });
    // Asking for the folder directly tests the choice without another rename. The AAF's own folder
    // is still missing, so a folder has to be found elsewhere.
    const auto folder = second.service->rewriteOutputDir(aaf);
    ASSERT_TRUE(folder);
    // Which other folder is chosen is left open; it only has to exist and differ from the taken
    // name.
    EXPECT_NE(*folder, taken.fileName());
    EXPECT_TRUE(QFileInfo(*folder).isDir());
}

// A stranger is something that answers without the right name or status, and none means that
// nothing answered in time. start() relies on the difference: it may launch a program when the
// port is silent, but not when a stranger holds it.
TEST(AafServerService, HealthTellsOursFromAStranger) {
    const struct {
        const char* what;
        Reply reply;
        HealthState state;
    } cases[] = {
        {"ours", Reply{200, ourHealth}, HealthState::ours},
        {"no identity", Reply{200, R"({"status": "ok"})"}, HealthState::stranger},
        {"another name", Reply{200, R"({"service": "other", "status": "ok"})"},
         HealthState::stranger},
        {"error status", Reply{503, ourHealth}, HealthState::stranger},
        {"silence", Reply{200, "", true}, HealthState::none},
    };
    for (const auto& c : cases) {
        FakeService fake([&](const Request&) { return c.reply; });
        Client client(fake.port());
        EXPECT_EQ(QCoro::waitFor(client.service->probeHealth()), c.state) << c.what;
        // value(0) gives an empty request when none arrived, so a missing probe fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(fake.requests().value(0).method, "GET") << c.what;
        EXPECT_EQ(fake.requests().value(0).path, "/health") << c.what;
    }
    // A closed port and a service that stays silent lead to the same state.
    Client nobody(common::free_loopback_port());
    EXPECT_EQ(QCoro::waitFor(nobody.service->probeHealth()), HealthState::none);
}

// A program that writes a mark when it runs and then waits, answering nothing.
QString silentProgram(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("silent"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The mark is put beside the script, so a test can tell whether the program was run at all.
    // Through exec the sleep takes over the shell's process, so the PID that start() reports is
    // the one that has to end, with no child left behind. The 60 seconds limit how long a
    // forgotten process could linger.
    file.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexec sleep 60\n");
    file.close();
    // Left without execute bits: start() must give them.
    return path;
}

// Reads the state letter from Linux's /proc. A killed child stays listed as a zombie, state Z,
// until its parent collects it, so a zombie counts as gone.
bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The program's name stands in brackets and may itself hold spaces or brackets, so the last
    // closing one is looked for. In "123 (sleep) S 1" it is at index 10, and the state letter
    // follows two places later, at 12.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

TEST(AafServerService, StartReusesOnlyOurService) {
    QTemporaryDir dir;
    const QString program = silentProgram(dir);

    FakeService ours([](const Request&) { return Reply{200, ourHealth}; });
    // There is no program at this path, so start() can only succeed by using the service that
    // already answers.
    Client reuse(ours.port(), [](AafServiceConfig& c) { c.programPath = "/nowhere/weaver"; });
    EXPECT_TRUE(QCoro::waitFor(reuse.service->start()));
    EXPECT_EQ(reuse.lines, QStringList{"REZ Adirad already running"});
    // A service that was found running has no PID here, as this client did not start it.
    EXPECT_FALSE(reuse.service->startedPid());

    FakeService stranger([](const Request&) { return Reply{200, R"({"status": "ok"})"}; });
    // This program does exist and would leave its mark if it were run, so the missing mark below
    // proves that nothing was launched.
    Client refuse(stranger.port(), [&](AafServiceConfig& c) { c.programPath = program; });
    EXPECT_FALSE(QCoro::waitFor(refuse.service->start()));
    EXPECT_THAT(refuse.lines.join('\n').toStdString(), HasSubstr("is not REZ Adirad"));
    EXPECT_FALSE(refuse.service->startedPid());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
    // Nor is it sent an AAF path afterwards.
    EXPECT_FALSE(QCoro::waitFor(refuse.service->fetchAafInfo(QStringLiteral("/secret/show.aaf"))));
    // The one request is the health probe made by start(). The info call was turned down inside
    // the client, so the path never reached the stranger.
    EXPECT_EQ(stranger.requests().size(), 1);
    EXPECT_EQ(refuse.lines.last(), QStringLiteral("[AAF] info error: another program answers on "
                                                  "127.0.0.1:%1; it is not the AAF service")
                                       .arg(stranger.port()));
}

TEST(AafServerService, StartWithoutAProgram) {
    Client client(common::free_loopback_port(),
                  [](AafServiceConfig& c) { c.programPath = "/nowhere/weaver"; });
    EXPECT_FALSE(QCoro::waitFor(client.service->start()));
    // The missing program is noticed before any waiting, so there is no timeout line and no PID
    // line.
    EXPECT_EQ(client.lines, (QStringList{"Starting REZ Adirad...", "Server path: /nowhere/weaver",
                                         "ERROR: Server executable not found at /nowhere/weaver"}));
}

TEST(AafServerService, AServiceThatNeverAnswersIsStopped) {
    QTemporaryDir dir;
    const QString program = silentProgram(dir);
    Client client(common::free_loopback_port(),
                  [&](AafServiceConfig& c) { c.programPath = program; });
    // Nothing answers on the port, so the program is launched, probed until the 1500 ms of
    // startWait have passed, and then stopped.
    EXPECT_FALSE(QCoro::waitFor(client.service->start()));
    // silentProgram() leaves the script without execute bits, so they can only have come from
    // start().
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
    EXPECT_FALSE(client.service->startedPid());
    // Keeps lines[2] in range; the comparison of mid(3) further down then requires exactly five
    // lines.
    ASSERT_GE(client.lines.size(), 5);
    EXPECT_EQ(client.lines.mid(0, 2),
              (QStringList{"Starting REZ Adirad...", "Server path: " + program}));
    EXPECT_TRUE(client.lines[2].startsWith("Server process started with PID: "));
    // Takes the last word of the line: "Server process started with PID: 4242" gives 4242.
    const qint64 pid = client.lines[2].section(' ', -1).toLongLong();
    EXPECT_EQ(client.lines.mid(3),
              (QStringList{"REZ Adirad failed to start within timeout",
                           QStringLiteral("Stopping REZ Adirad (PID: %1)...").arg(pid)}));
    // The signal is delivered at once; the process may take a moment to go.
    for (int i = 0; i < 100 && processAlive(pid); ++i)
        QThread::msleep(50);
    // The loop looks up to 100 times with 50 ms between, so a process that survives about five
    // seconds fails here.
    EXPECT_FALSE(processAlive(pid));
}

TEST(AafServiceProgramPath, BesideTheApplicationOrTheOverride) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("weaver"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is empty and not executable. An absolute override is accepted because it exists;
    // whether it can run is not asked here.
    file.close();
    // The default is found from the application's folder: one step up from bin, then down into
    // lib. No such folder is made for the test.
    EXPECT_EQ(aafServiceProgramPath("/opt/app/bin", ""), "/opt/app/lib/mirelo/weaver.dist/weaver");
    EXPECT_EQ(aafServiceProgramPath("/opt/app/bin", program), program);
    EXPECT_EQ(aafServiceProgramPath("/opt/app/bin", dir.filePath("missing")),
              "/opt/app/lib/mirelo/weaver.dist/weaver");
    // The application's own settings look beside its executable, never in the current folder.
    const AafServiceConfig defaults = defaultAafServiceConfig();
    EXPECT_EQ(defaults.port, 5999);
    EXPECT_TRUE(defaults.programArguments.isEmpty());
    // A developer may have the override set in the environment, and then the default path would
    // not be the one in use.
    if (qEnvironmentVariableIsEmpty(aafServiceOverrideVariable)) {
        EXPECT_EQ(defaults.programPath, QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                        "/../lib/mirelo/weaver.dist/weaver"));
    }
    // A relative override would mean the folder the application happened to start in.
    QDir::setCurrent(dir.path());
    // The current folder does hold a file called weaver, so the name would be found if it were
    // looked up. It is passed over because it is relative, not because it is missing.
    EXPECT_EQ(aafServiceProgramPath("/opt/app/bin", "weaver"),
              "/opt/app/lib/mirelo/weaver.dist/weaver");
}

#if defined(WEAVER_EXE)
using testing_support::RealWeaver;

TEST_F(RealWeaver, InfoBecomesAProjectOfTheFixturesTracksAndClips) {
    EXPECT_TRUE(QCoro::waitFor(service->checkHealth()));
    const auto info = QCoro::waitFor(
        service->fetchAafInfo(fixture("LibAAF/test/aaf/PT_WAV_External_same_directory.aaf")));
    ASSERT_TRUE(info) << said();
    auto project = parseExtractedAAFData(*info, [](const QString&) {});
    ASSERT_TRUE(project) << project.error().toStdString();
    EXPECT_EQ(project->name(), "PT_WAV_External_same_directory");
    ASSERT_EQ(project->tracks().size(), 1);
    EXPECT_EQ(project->tracks()[0].name(), "Audio 1");
    ASSERT_EQ(project->tracks()[0].clips().size(), 1);
    // Positions count at the rate of the file's audio, 32 kHz: its slots give only the video rate.
    EXPECT_EQ(project->tracks()[0].clips()[0].timelineStartSamples, 115200000);
    const auto clip = project->getClip(project->tracks()[0].clips()[0].clipId);
    EXPECT_EQ(clip->clipName(), "1000hz-18dbs16b44.1k-01");
    // At 32000 samples a second this is two seconds. The timeline start above is counted the same
    // way: 3600 s times 32000 is 115200000, one hour.
    EXPECT_EQ(clip->durationSamples(), 64000);
    EXPECT_EQ(clip->originator(), "Pro Tools");
    EXPECT_EQ(clip->sourceInSamples(), 0);
    EXPECT_EQ(clip->sourceOutSamples(), 64000);

    // A missing AAF is the service's refusal, not a crash of either side.
    EXPECT_FALSE(QCoro::waitFor(service->fetchAafInfo(fixture("no/such.aaf"))));
    // Info refuses a missing AAF with 404, while the check route answers 400 for the same path, so
    // the two tests expect different lines.
    EXPECT_TRUE(lines.last().startsWith("[AAF] info failed: 404")) << said();
}

// The renamed and shifted copy is written beside the AAF and reads back with the new name
// and start.
TEST_F(RealWeaver, RenamedCopyReadsBackRenamedAndShifted) {
    // The service writes its copy beside the AAF it is given, so the fixture is copied first and
    // its own folder stays untouched.
    QTemporaryDir folder;
    const QString aaf = folder.filePath(QStringLiteral("show.aaf"));
    ASSERT_TRUE(QFile::copy(fixture("LibAAF/test/aaf/PT_WAV_External_same_directory.aaf"), aaf));
    const RenameResult renamed = QCoro::waitFor(service->renameTracksForImport(
        aaf, {{QStringLiteral("0"), QStringLiteral("DX Renamed")}}, 30, 30));
    // contains() compares whole lines. A route the weaver lacks gives an empty 404, so its line
    // ends right after "404 ", while a 404 with a text would not match and would fail the test
    // below.
    if (lines.contains(QStringLiteral("[AAF] rename-tracks failed: 404 ")))
        GTEST_SKIP() << "this weaver has no rename route yet";
    ASSERT_TRUE(renamed.path) << renamed.error.value_or("").toStdString();
    EXPECT_FALSE(renamed.error);
    EXPECT_EQ(QFileInfo(*renamed.path).absolutePath(), QFileInfo(aaf).absolutePath());

    const auto info = QCoro::waitFor(service->fetchAafInfo(*renamed.path));
    ASSERT_TRUE(info) << said();
    auto project = parseExtractedAAFData(*info, [](const QString&) {});
    ASSERT_TRUE(project) << project.error().toStdString();
    ASSERT_EQ(project->tracks().size(), 1);
    EXPECT_EQ(project->tracks()[0].name(), "DX Renamed");
    // The shift was 30 frames at 30 frames a second, which is the one second seen here.
    EXPECT_EQ(project->timecodeStart(), "00:00:01:00");

    // A track index that is not a number is the service's refusal, given as an error.
    const RenameResult refused = QCoro::waitFor(
        service->renameTracksForImport(aaf, {{QStringLiteral("first"), QStringLiteral("DX")}}));
    EXPECT_FALSE(refused.path);
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->startsWith("AAF server HTTP 400: ")) << refused.error->toStdString();
}

// The copies the service writes are the ones an import run deletes when it ends; the AAF
// they were made from stays.
TEST_F(RealWeaver, AnImportDeletesTheServicesCopyAndKeepsTheSource) {
    QTemporaryDir folder;
    const QString aaf = folder.filePath(QStringLiteral("show.aaf"));
    // The test ends in a real deletion, so it works on a copy of the fixture.
    ASSERT_TRUE(QFile::copy(fixture("LibAAF/test/aaf/PT_WAV_External_same_directory.aaf"), aaf));
    const RenameResult renamed = QCoro::waitFor(
        service->renameTracksForImport(aaf, {{QStringLiteral("0"), QStringLiteral("DX")}}));
    if (lines.contains(QStringLiteral("[AAF] rename-tracks failed: 404 ")))
        GTEST_SKIP() << "this weaver has no rename route yet";
    ASSERT_TRUE(renamed.path) << renamed.error.value_or("").toStdString();
    // The deletion depends on this recognition, so it is checked by itself first; a failure then
    // shows which of the two steps went wrong.
    EXPECT_TRUE(isServiceAafCopy(*renamed.path, aaf)) << renamed.path->toStdString();

    QStringList printed;
    // The source is put on the list of files to delete on purpose: it has to survive because it is
    // recognised as the source, not because nobody named it.
    deleteTempAafs({*renamed.path, aaf}, aaf, AudioMediaOption::copyFromSource,
                   QStringLiteral("[Import]"), [&](const QString& l) { printed << l; });
    EXPECT_FALSE(QFile::exists(*renamed.path));
    EXPECT_TRUE(QFile::exists(aaf));
    EXPECT_TRUE(printed.contains(QStringLiteral("[Import] Deleted temp AAF: ") + *renamed.path));
}

TEST_F(RealWeaver, CheckReportOrRefusal) {
    const auto report = QCoro::waitFor(
        service->fetchAafCheck(fixture("LibAAF/test/aaf/PT_WAV_External_same_directory.aaf")));
    if (lines.contains(QStringLiteral("[AAF] check failed: 404 ")))
        GTEST_SKIP() << "this weaver has no check route yet";
    ASSERT_TRUE(report) << said();
    EXPECT_TRUE(report->is_object());
    // An AAF that cannot be read is refused with the service's own error body.
    EXPECT_FALSE(QCoro::waitFor(service->fetchAafCheck(fixture("no/such.aaf"))));
    // The refusal carries a text after its status, which sets it apart from the bare 404 of a
    // missing route.
    EXPECT_THAT(lines.last().toStdString(), HasSubstr("[AAF] check failed: 400 "));
    EXPECT_THAT(lines.last().toStdString(), HasSubstr("AAF_INVALID"));
}

TEST_F(RealWeaver, ConvertedAudioIsAFileThatExists) {
    const auto converted = QCoro::waitFor(
        service->convertAudio(fixture("LibAAF/test/aaf/PT_WAV_ExtehcrfPFTBxvdzJCBB.wav")));
    if (lines.contains(QStringLiteral("[AAF] convert failed: 404 ")))
        GTEST_SKIP() << "this weaver has no conversion route yet";
    ASSERT_TRUE(converted) << said();
    EXPECT_TRUE(QFileInfo(*converted).isFile()) << converted->toStdString();
    EXPECT_FALSE(QCoro::waitFor(service->convertAudio(fixture("no/such.wav"))));
    // The status is left out of the comparison; only the refusal itself is required.
    EXPECT_THAT(lines.last().toStdString(), HasSubstr("[AAF] convert failed: "));
}

// A service that takes a while to come up is waited for.
TEST(AafServerServiceWithWeaver, SlowStartIsAwaited) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("slow-weaver"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // For the first second nothing listens, so the early probes fail and start() has to keep
    // trying. exec keeps the PID, so stop() reaches the weaver and not a shell around it, and "$@"
    // passes on the arguments from the config.
    file.write("#!/bin/sh\nsleep 1\nexec '" + QByteArray(WEAVER_EXE) + "' \"$@\"\n");
    // The file object lives until the end of the test, so it has to be closed by hand: the script
    // must be fully written, and Linux refuses to run a file that is still open for writing.
    file.close();
    // Points the state folder into the temporary one. It is declared before the service, so it
    // stays in force until the service is gone.
    testing_support::ScopedEnv state("XDG_STATE_HOME", dir.path().toUtf8());
    QStringList lines;
    AafServiceConfig config =
        testing_support::realWeaverConfig(common::free_loopback_port(), lines);
    config.programPath = program;
    AafServerService service(std::move(config));
    EXPECT_TRUE(QCoro::waitFor(service.start())) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "REZ Adirad started successfully");
    service.stop();
}

// Extraction copies out the WAV beside the AAF, or the audio inside it, and every clip of
// the parsed project plays a file that exists.
TEST_F(RealWeaver, ExtractionGivesClipsWithFilesThatExist) {
    // One fixture links to a WAV beside it and the other carries its audio inside, so both ways of
    // getting at the media are covered.
    for (const char* aaf : {"LibAAF/test/aaf/PT_WAV_External_same_directory.aaf",
                            "LibAAF/test/aaf/PT_PCM_Internal.aaf"}) {
        const auto extracted = QCoro::waitFor(service->fetchAafExtract(fixture(aaf)));
        if (!extracted) {
            // An unknown route is an empty 404; a missing AAF would carry a text.
            if (lines.contains(QStringLiteral("[AAF] extract failed: 404 ")))
                GTEST_SKIP() << "this weaver has no extraction route yet";
            FAIL() << aaf << ": " << said();
        }
        // Extract returns its answer as text, so it is parsed here before it goes to the same
        // project parser that the info answers use.
        const auto description = parseJson(extracted->toUtf8());
        ASSERT_TRUE(description) << aaf;
        auto project = parseExtractedAAFData(*description, [](const QString&) {});
        ASSERT_TRUE(project) << aaf << ": " << project.error().toStdString();
        ASSERT_EQ(project->tracks().size(), 1) << aaf;
        ASSERT_EQ(project->tracks()[0].clips().size(), 1) << aaf;
        for (const auto& made : project->clips()) {
            EXPECT_TRUE(QFileInfo(made->path()).isFile())
                << aaf << ": " << made->path().toStdString();
            // An extracted clip has no source-in, whereas the same clip read through info has a
            // source range of 0 to 64000.
            EXPECT_FALSE(made->sourceInSamples()) << aaf;
        }
        // The helper returns the broken rules it found, so an empty result means that the project
        // is consistent.
        EXPECT_TRUE(testing_support::checkProjectInvariants(*project).isEmpty()) << aaf;
    }
}
#endif

} // namespace
} // namespace mirelo
