// The service through a real socket: routes, common answers, limits, decodings, request log,
// connection handling and stopping.
#include "common/build_paths.hpp"
#include "server/app.hpp"
#include "server/content_decoding.hpp"
#include "server/logging.hpp"
#include "server/routes.hpp"
#include "server/server.hpp"
#include "support.hpp"
#include "json/session_json.hpp"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <limits>

namespace weaver::server {
namespace {

using test::Connection;
using test::request;
using test::round_trip;

// The window bits choose the wrapping as well as the window: 15 gives a zlib stream, 31 (15 + 16)
// a gzip file, and -15 bare deflate data with no header or checksum.
std::string zlib_compress(const std::string& in, int window_bits) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialized stream, because its answer depends on the settings and
    // the wrapping. With room for the worst case, the single deflate call with Z_FINISH can take
    // in all the input and finish.
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}
std::string gzip(const std::string& in) {
    return zlib_compress(in, 31);
}
std::string brotli(const std::string& in) {
    // The size is used both ways: it goes into the encoder as the room available and comes back as
    // the number of bytes written, which the string is then cut to.
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(),
                          reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}
std::string zstd(const std::string& in) {
    std::string out(ZSTD_compressBound(in.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
    return out;
}

// Each test runs a real server on a thread of its own, with the log in a private state folder. A
// test calls start once and then talks to port_ through sockets; TearDown stops the server and
// waits for the thread before the members are destroyed.
class WeaverService : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", logs_.path().c_str(), 1);
        ::unsetenv(log::filter_variable);
        // The state folder must be set before this call so that weaver.log is made in the test's
        // own folder. The filter variable is cleared as well, or a level set in the caller's
        // environment would change which lines appear.
        auto guard = log::init_logging();
        ASSERT_TRUE(guard.ok());
        guard_.emplace(std::move(guard).value());
    }

    void start(
        Server::AppFactory factory = [] { return configure_app(AppConfig{}); },
        ServerSettings settings = {}, bool signals = false) {
        // A test that leaves the worker count at 0 gets two, so results do not depend on the
        // number of cores of the machine.
        if (settings.workers == 0)
            settings.workers = 2;
        server_ = std::make_unique<Server>(settings, std::move(factory));
        // Port 0 lets the system pick a free port, so tests can run side by side. Binding happens
        // before the thread starts, which makes the port known and lets clients connect even if
        // run has not got going yet.
        auto bound = server_->bind("127.0.0.1", 0);
        ASSERT_TRUE(bound.ok()) << bound.error().message();
        port_ = server_->local_ports().at(0);
        // The async policy forces a separate thread; the default policy could put run off until
        // someone waits for it. The future also lets a test see when run has returned.
        runner_ = std::async(std::launch::async, [this, signals] { server_->run(signals); });
    }

    void TearDown() override {
        // There may be no server, since TearDown also runs when SetUp fails.
        if (server_) {
            server_->stop(StopMode::immediate);
            runner_.wait();
        }
    }

    std::filesystem::path log_path() const { return logs_.path() / "weaver.log"; }

    // The log once every line written so far has reached the file.
    std::string settled_log() {
        // Lines reach the file some time after they are logged. A numbered marker is logged last
        // and the file is polled until it shows up; all that was logged before it is then there
        // too. The number keeps a marker from an earlier call from ending the wait too soon.
        // Checks that something is absent from the log depend on this.
        const std::string sentinel = "sentinel " + std::to_string(++sentinels_);
        log::info("weaver::test", sentinel);
        // At most 500 rounds of 10 ms, so about 5 seconds before the test is failed.
        for (int i = 0; i < 500; ++i) {
            auto text = test::read_file(log_path());
            if (text.find(sentinel) != std::string::npos)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "log writer did not catch up";
        return {};
    }

    test::Reply post(const std::string& path, const std::string& body,
                     const std::vector<std::string>& headers = {"Content-Type: application/json"}) {
        return round_trip(port_, request("POST", path, body, headers));
    }
    // At the default level a body failure leaves no line beyond the request log.
    void post_and_expect_no_debug_line() {
        // This helper starts the server itself, so a test that uses it must not call start as
        // well.
        start();
        EXPECT_EQ(post("/api/aaf/info", "{}").status, 400u);
        auto log = settled_log();
        EXPECT_EQ(log.find("Failed to deserialize"), std::string::npos);
        EXPECT_NE(log.find("POST /api/aaf/info -> 400 ("), std::string::npos);
    }

    test::Reply get(const std::string& target) {
        return round_trip(port_, request("GET", target, {}, {}));
    }

    test::TempDir logs_;
    test::TempDir files_;
    std::optional<log::WriterGuard> guard_;
    std::unique_ptr<Server> server_;
    // A future made by std::async blocks in its destructor until the thread is done, so the server
    // has to be stopped before this member goes.
    std::future<void> runner_;
    std::uint16_t port_ = 0;
    int sentinels_ = 0;
};

TEST_F(WeaverService, HealthAnswersCompactSortedJsonAndIsNotLogged) {
    start();
    auto r = get("/health");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.body, R"({"service":"REZ Udizoredu RIZ","status":"ok"})");
    get("/health?probe=1");
    // The query form is asked for as well, since it must not bring the path into the log either.
    auto log = settled_log();
    EXPECT_EQ(log.find("/health"), std::string::npos) << log;
}

TEST_F(WeaverService, UnmatchedMethodOrPathIsAnEmpty404AndLogged) {
    start();
    // Paths must match exactly, including case and a trailing slash, and a known path with the
    // wrong method is a 404, not a 405. HEAD is not taken as a GET.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GET", "/api/aaf/info"}, {"POST", "/health"},       {"GET", "/healthz"},
        {"GET", "/health/"},      {"GET", "/Health"},        {"HEAD", "/health"},
        {"OPTIONS", "/health"},   {"GET", "/api/aaf/check"}, {"GET", "/logsx"},
        {"GET", "/nope?x=1"},
    };
    for (const auto& [method, target] : cases) {
        SCOPED_TRACE(method + " " + target);
        Connection c(port_);
        c.send(request(method, target, {}, {}));
        auto r = c.receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404u);
        EXPECT_EQ(r->body, "");
    }
    auto log = settled_log();
    // The text searched for ends at the opening parenthesis, so what comes after it may vary from
    // run to run.
    EXPECT_NE(log.find(" INFO weaver::server: GET /api/aaf/info -> 404 ("), std::string::npos)
        << log;
    EXPECT_EQ(log.find("POST /health"), std::string::npos) << "the path /health is never logged";
    EXPECT_NE(log.find("GET /health/ -> 404 ("), std::string::npos);
    EXPECT_NE(log.find("GET /nope -> 404 ("), std::string::npos) << "the query is never logged";
    EXPECT_EQ(log.find("x=1"), std::string::npos);
    // The two exceptions from the log differ: /health is left out only as the exact path, as
    // /health/ above is logged, but /logsx is left out although it is no route.
    EXPECT_EQ(log.find("/logsx"), std::string::npos);
}

TEST_F(WeaverService, ContentTypeMustBeJson) {
    start();
    const std::string body = R"({"aaf_path":"/no/such.aaf"})";
    // The file in the body does not exist, so a 404 is the sign of success here: the content type
    // was accepted and the handler got as far as looking for the file. Parameters and types ending
    // in +json are accepted; a missing type is not.
    const std::vector<std::pair<std::vector<std::string>, unsigned>> cases = {
        {{}, 400},
        {{"Content-Type: text/plain"}, 400},
        {{"Content-Type: application/x-www-form-urlencoded"}, 400},
        {{"Content-Type: application/json"}, 404},
        {{"Content-Type: application/json; charset=utf-8"}, 404},
        {{"Content-Type: application/vnd.example+json"}, 404},
        {{"Content-Type: text/json"}, 404},
    };
    for (const auto& [headers, status] : cases) {
        SCOPED_TRACE(headers.empty() ? "(none)" : headers[0]);
        auto r = post("/api/aaf/info", body, headers);
        EXPECT_EQ(r.status, status);
        if (status == 400) {
            EXPECT_EQ(r.body, "Content type error");
            EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        }
    }
}

TEST_F(WeaverService, UnreadableBodiesAre400WithTheReadersText) {
    start();
    // The column is that of the last character read. In the duplicate case the second key's
    // closing quote is the 26th character: 1 for the brace, 10 for the first key, 1 for the colon,
    // 3 for "a", 1 for the comma and 10 for the second key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "Json deserialize error: missing field `aaf_path` at line 1 column 2"},
        {R"({"aaf_path":"a","aaf_path":"b"})",
         "Json deserialize error: duplicate field `aaf_path` at line 1 column 26"},
        {"[]", "Json deserialize error: invalid length 0, expected struct AafPathRequest with 1 "
               "element at line 1 column 2"},
        {"7", "Json deserialize error: invalid type: integer `7`, expected struct AafPathRequest "
              "at line 1 column 1"},
        {"{", "Json deserialize error: EOF while parsing an object at line 1 column 1"},
    };
    // Both routes must give the same text for the same body.
    for (const char* route : {"/api/aaf/info", "/api/aaf/tracks"}) {
        for (const auto& [body, text] : cases) {
            SCOPED_TRACE(std::string(route) + " " + body);
            auto r = post(route, body);
            EXPECT_EQ(r.status, 400u);
            EXPECT_EQ(r.body, text);
            EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        }
    }
}

TEST_F(WeaverService, BodyFailuresWriteADebugLineWhenDebugIsOn) {
    post_and_expect_no_debug_line();
    ::setenv(log::filter_variable, "debug", 1);
    // The first logger's guard is released before the second is made, so that only one writer has
    // the file. The server keeps running across the change; the new level applies to the next
    // requests.
    guard_.reset();
    auto guard = log::init_logging();
    ASSERT_TRUE(guard.ok());
    guard_.emplace(std::move(guard).value());
    EXPECT_EQ(post("/api/aaf/info", "{}").status, 400u);
    // This body is refused for its content type, not its JSON, and must still leave the same kind
    // of debug line.
    EXPECT_EQ(post("/api/aaf/tracks", "{}", {"Content-Type: text/plain"}).status, 400u);
    auto log = settled_log();
    EXPECT_NE(
        log.find("DEBUG weaver::server: Failed to deserialize Json from payload. Request path: "
                 "/api/aaf/info\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Request path: /api/aaf/tracks\n"), std::string::npos);
    ::unsetenv(log::filter_variable);
}

TEST_F(WeaverService, PositionalArrayAndUnknownKeysAreRead) {
    start();
    // The unknown key stands once after the known one and once before it, with a nested value and
    // with a null. The path in the 404 shows that it was read correctly each time.
    for (const char* body :
         {R"(["/no/such.aaf"])", R"({"aaf_path":"/no/such.aaf","extra":[{"a":null}]})",
          R"({"extra":null,"aaf_path":"/no/such.aaf"})"}) {
        SCOPED_TRACE(body);
        auto r = post("/api/aaf/tracks", body);
        EXPECT_EQ(r.status, 404u);
        EXPECT_EQ(r.body, R"({"error":"AAF file not found: /no/such.aaf"})");
    }
}

TEST_F(WeaverService, DeclaredLengthOverTheLimitIsRefusedBeforeTheBody) {
    start();
    Connection c(port_);
    // Only the head is sent: the answer must not wait for 600 MB.
    c.send("POST /api/aaf/info HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: 600000000\r\n\r\n");
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413u);
    EXPECT_EQ(r->body,
              "JSON payload (600000000 bytes) is larger than allowed (limit: 4194304 bytes).");
    // The rest of the declared body will never be read, so the connection cannot serve another
    // request and has to end.
    EXPECT_TRUE(c.closed_by_peer());

    // A client already sending its body still gets to read the answer: the connection is not
    // reset under it.
    Connection sending(port_);
    sending.send(
        "POST /api/aaf/info HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 600000000\r\n\r\n" +
        std::string(4 << 20, ' '));
    // Closing a socket that still holds unread data makes TCP send a reset, which can throw away
    // an answer the client has not read yet. The 4 MiB of spaces put the server in that position.
    auto answer = sending.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413u);
}

// Each route's bodies are small by nature: one a little over its cap is refused from the head
// alone, one sent without a length when it grows past the cap, and one packed small whose
// unpacked form passes the cap.
TEST_F(WeaverService, EachRouteCapsItsBody) {
    start();
    const std::string cap = std::to_string(default_body_limit);
    Connection declared(port_);
    // One byte over the limit is declared and none is sent, so only the length in the head can
    // cause the refusal.
    declared.send("POST /api/aaf/rename-tracks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                  "application/json\r\nContent-Length: " +
                  std::to_string(default_body_limit + 1) + "\r\n\r\n");
    auto r = declared.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413u);
    EXPECT_EQ(r->body, "JSON payload (" + std::to_string(default_body_limit + 1) +
                           " bytes) is larger than allowed (limit: " + cap + " bytes).");

    Connection chunked(port_, std::chrono::seconds(10));
    chunked.send("POST /api/aaf/info HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                 "application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string piece(1 << 20, ' ');
    char size[16];
    // A chunk starts with its size in hex: 1 << 20 bytes is written as 100000.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    // Five chunks of 1 MiB make 5242880 bytes against a limit of 4194304, so the limit falls
    // within the run. The sending is done in the condition: try_send tells when the server has
    // stopped taking data, which ends the loop early.
    for (int i = 0; i < 5 && chunked.try_send(size + piece + "\r\n"); ++i) {
    }
    auto grown = chunked.receive();
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->status, 413u);
    // Unlike the answer to a declared length, this text names no body size, because the total is
    // not known when the limit is passed.
    EXPECT_EQ(grown->body, "JSON payload has exceeded limit (" + cap + " bytes).");

    // Letters that pack to about half their size: within the ratio that marks a bomb.
    std::string letters(5 << 20, 'a');
    // A fixed seed gives the same letters on each run. The first step yields 1103527590; shifted
    // right by 16 that is 16838, whose remainder by 26 is 16, the letter q. The upper bits are
    // used because the low bits of such a generator repeat after short cycles.
    std::uint32_t seed = 1;
    for (char& c : letters) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    // A random letter carries about 4.7 bits, so the 5 MiB pack to roughly 3 MiB. That is under
    // the limit, so the declared length passes and only the unpacked size can be refused.
    const std::string packed = gzip(R"({"aaf_path": ")" + letters + "\"}");
    auto unpacked =
        post("/api/aaf/info", packed, {"Content-Type: application/json", "Content-Encoding: gzip"});
    EXPECT_EQ(unpacked.status, 413u);
    EXPECT_EQ(unpacked.body, "JSON payload has exceeded limit (" + cap + " bytes).");
}

// A handler that waits (on a child process, a FIFO, a slow disk) holds no one else up: with a
// single worker, other requests are answered while it waits.
TEST_F(WeaverService, HandlersRunOffTheWorkersLoop) {
    // If a check fails and the test returns early, the promise is destroyed and that too makes the
    // future ready. The waiting handlers then finish and TearDown is not held up.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto app = [released] {
        std::vector<Route> routes;
        Route health_route{"GET", "/health", false, [](const Request&) { return health(); }};
        // This route is marked to run on the worker's loop itself. The other two keep the default,
        // so the test covers an answer given on the loop and one given off it.
        health_route.on_loop = true;
        routes.push_back(std::move(health_route));
        routes.push_back({"GET", "/wait", false, [released](const Request&) {
                              released.wait();
                              return Response::text(200, "waited");
                          }});
        routes.push_back(
            {"GET", "/quick", false, [](const Request&) { return Response::text(200, "quick"); }});
        return App(AppConfig{}, std::move(routes));
    };
    ServerSettings settings;
    settings.workers = 1;
    start(app, settings);
    std::vector<std::unique_ptr<Connection>> waiting;
    // Three requests wait at once on one worker, so even a spare thread or two would not hide a
    // handler that blocks the loop.
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<Connection>(port_, std::chrono::seconds(10)));
        waiting.back()->send(request("GET", "/wait", {}, {}));
    }
    for (const char* path : {"/health", "/quick"}) {
        // The 5 second limit is what turns a blocked loop into a failure, because the waiting
        // handlers are not released until after these answers.
        Connection other(port_, std::chrono::seconds(5));
        other.send(request("GET", path, {}, {}));
        auto r = other.receive();
        ASSERT_TRUE(r) << path << " was not answered while another request waited";
        EXPECT_EQ(r->status, 200u);
    }
    // The release has to come before the waiting answers are read, or those reads could only time
    // out.
    release->set_value();
    for (auto& c : waiting) {
        auto r = c->receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "waited");
    }
}

// Clients that open connections and send their heads slowly, as many as the cap allows: the
// one that has waited longest makes room, so a new client is answered long before the head
// time-out would free a place.
TEST_F(WeaverService, SlowSendersMakeRoomForNewClients) {
    ServerSettings settings;
    // Twelve unfinished heads compete for eight places. The head time-out is 60 seconds and the
    // new client waits 10 at most, so an answer can only come from a place being cleared early.
    settings.max_connections = 8;
    settings.head_timeout = std::chrono::seconds(60);
    start([] { return configure_app(AppConfig{}); }, settings);
    std::vector<std::unique_ptr<Connection>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<Connection>(port_, std::chrono::seconds(1)));
        // The blank line that ends a head is missing, so the server goes on waiting for more.
        slow.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // Gives the server time to take in the slow connections before the new one arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Connection fresh(port_, std::chrono::seconds(10));
    fresh.send(request("GET", "/health", {}, {}));
    auto r = fresh.receive();
    ASSERT_TRUE(r) << "no answer while slow senders hold every place";
    EXPECT_EQ(r->status, 200u);
}

TEST_F(WeaverService, ClientsThatAskBeforeSendingTheBodyAreToldToGoOn) {
    start();
    Connection c(port_);
    const std::string body = R"({"aaf_path":"/no/such.aaf"})";
    c.send("POST /api/aaf/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Expect: 100-continue\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n");
    // The interim 100 must arrive while no byte of the body has been sent. The real answer follows
    // on the same connection once the body is in.
    auto go_on = c.receive();
    ASSERT_TRUE(go_on);
    EXPECT_EQ(go_on->status, 100u);
    c.send(body);
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404u);
}

TEST(WeaverAppAnswers, BodyGrownPastTheLimit) {
    // An application without routes and a route without a handler are enough here: the answer is
    // made from the limit alone and nothing is called.
    App app(AppConfig{}, {});
    Request req;
    req.path = "/api/aaf/info";
    Route route{"POST", "/api/aaf/info", true, nullptr};
    auto r = app.body_too_large(route, req);
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.body, "JSON payload has exceeded limit (4194304 bytes).");
}

TEST(WeaverContentDecoding, DecodedSizeIsCapped) {
    const std::string zeros(10000, '\0');
    for (auto [name, packed] :
         std::vector<std::pair<std::string, std::string>>{{"gzip", gzip(zeros)},
                                                          {"br", brotli(zeros)},
                                                          {"zstd", zstd(zeros)},
                                                          {"deflate", zlib_compress(zeros, 15)}}) {
        SCOPED_TRACE(name);
        // The limit is inclusive: 10000 decoded bytes fail a limit of 9999 and pass one of 10000.
        // All four packed forms are far smaller than either limit, so it is the decoded size that
        // is measured.
        EXPECT_TRUE(std::holds_alternative<DecodedTooLarge>(
            decode_content(packed, name, DecodeLimits{9999})));
        auto ok = decode_content(packed, name, DecodeLimits{10000});
        ASSERT_TRUE(std::holds_alternative<std::string>(ok));
        EXPECT_EQ(std::get<std::string>(ok), zeros);
    }
    // A body that is not encoded is held to the same limit, here 11 bytes against 10.
    EXPECT_TRUE(std::holds_alternative<DecodedTooLarge>(
        decode_content(std::string(11, 'x'), "identity", DecodeLimits{10})));
}

TEST_F(WeaverService, EncodedBodiesAreDecoded) {
    start();
    const std::string body = R"({"aaf_path":"/no/such.aaf"})";
    // "deflate" is tried with the zlib wrapping and as bare data, because clients send both under
    // that name. Encodings are listed in the order they were applied, so for "gzip, br" the body
    // is packed with gzip first and brotli is the outer layer that must come off first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"gzip", gzip(body)},
        {"deflate", zlib_compress(body, 15)},
        {"deflate", zlib_compress(body, -15)},
        {"br", brotli(body)},
        {"zstd", zstd(body)},
        {"gzip, br", brotli(gzip(body))},
        {"identity", body},
    };
    for (const auto& [encoding, packed] : cases) {
        SCOPED_TRACE(encoding);
        auto r = post("/api/aaf/info", packed,
                      {"Content-Type: application/json", "Content-Encoding: " + encoding});
        EXPECT_EQ(r.status, 404u);
        EXPECT_EQ(r.body, R"({"error":"AAF file not found: /no/such.aaf"})");
    }
    // Two kinds of failure share one answer: data that is cut short or is not what its name says,
    // and an encoding that is not supported at all. For "compress" the body is plain JSON, so only
    // the name can be at fault.
    for (const auto& [encoding, packed] :
         std::vector<std::pair<std::string, std::string>>{{"gzip", gzip(body).substr(0, 12)},
                                                          {"br", "not brotli"},
                                                          {"zstd", "\x28\xb5\x2f\xfd junk"},
                                                          {"compress", body}}) {
        SCOPED_TRACE(encoding);
        auto r = post("/api/aaf/info", packed,
                      {"Content-Type: application/json", "Content-Encoding: " + encoding});
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.body.rfind("Error that occur during reading payload: ", 0), 0u) << r.body;
    }
}

TEST_F(WeaverService, MissingFilesAre404WithTheExactBody) {
    start();
    for (const char* route : {"/api/aaf/info", "/api/aaf/tracks"}) {
        SCOPED_TRACE(route);
        auto r = post(route, R"({"aaf_path":"/no/such dir/x.aaf"})");
        EXPECT_EQ(r.status, 404u);
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.body, R"({"error":"AAF file not found: /no/such dir/x.aaf"})");
        // An empty path is treated as a missing file, with nothing after the colon in the message.
        auto empty = post(route, R"({"aaf_path":""})");
        EXPECT_EQ(empty.status, 404u);
        EXPECT_EQ(empty.body, R"({"error":"AAF file not found: "})");
    }
    auto log = settled_log();
    EXPECT_NE(log.find(" INFO weaver::server::routes: info requested: /no/such dir/x.aaf\n"),
              std::string::npos);
    // A missing file is an ordinary answer and must not be logged as a failure; the line for the
    // request itself is still written.
    EXPECT_EQ(log.find("info failed"), std::string::npos);
    EXPECT_NE(log.find("POST /api/aaf/info -> 404 ("), std::string::npos);
}

// A file that is there but cannot be read as an AAF (not a compound file, a folder, a FIFO) is
// input that cannot be used: the parser's own message, and the whole chain in the log.
TEST_F(WeaverService, FilesThatAreNotAafAreRefusedWithTheParsersMessage) {
    start();
    const auto text_file = files_.path() / "notes.txt";
    test::write_file(text_file, "just text, not a compound file\n");
    const auto fifo = files_.path() / "pipe.aaf";
    // Opening a FIFO to read normally blocks until someone writes to it, and no one does here. The
    // path must therefore be refused for its type before such an open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Bytes that are not an AAF fail the parse (500); a folder or a FIFO is no file to read (400).
    const struct {
        std::filesystem::path path;
        ErrorKind kind;
        unsigned status;
    } cases[] = {{text_file, ErrorKind::bad_input, 500u},
                 {files_.path(), ErrorKind::invalid_path, 400u},
                 {fifo, ErrorKind::invalid_path, 400u}};
    for (const auto& [path, kind, status] : cases) {
        SCOPED_TRACE(path);
        // The expected error is made by running the parser directly on the same path. It may come
        // from create or from parse, so both are covered, and the server's answer is compared with
        // it word for word.
        auto expected = [&] {
            auto parser = aaf::AafParser::create(path.string());
            if (!parser)
                return parser.error();
            auto parsed = parser->parse();
            EXPECT_FALSE(parsed.ok());
            return parsed.ok() ? Error("") : parsed.error();
        }();
        EXPECT_EQ(expected.kind(), kind);
        const std::string body = nlohmann::json{{"aaf_path", path.string()}}.dump();
        for (const char* route : {"/api/aaf/info", "/api/aaf/tracks"}) {
            auto r = post(route, body);
            EXPECT_EQ(r.status, status);
            // The client gets the message only. The chain, with the causes beneath it, is looked
            // for in the log below.
            EXPECT_EQ(r.body, nlohmann::json({{"error", expected.message()}}).dump());
        }
        auto log = settled_log();
        EXPECT_NE(log.find("ERROR weaver::server::routes: info failed for " + path.string() + ": " +
                           expected.chain() + "\n"),
                  std::string::npos)
            << log;
    }
}

// The answer's status comes from the parser's error, not from a look at the file beforehand: a
// file that goes between the parser's creation and its opening is still missing, not a failure.
TEST(WeaverFailureStatus, FollowsTheKindOfTheError) {
    EXPECT_EQ(status_of(ErrorKind::not_found), 404u);
    EXPECT_EQ(status_of(ErrorKind::invalid_path), 400u);
    EXPECT_EQ(status_of(ErrorKind::bad_input), 500u);
    EXPECT_EQ(status_of(ErrorKind::failure), 500u);
    test::TempDir dir;
    const auto path = dir.path() / "gone.aaf";
    test::write_file(path, "soon gone");
    // Creation must succeed while the file still exists; the removal after it puts the failure
    // into the later opening. A check made beforehand would have found the file and could not have
    // given the 404.
    auto parser = aaf::AafParser::create(path.string());
    ASSERT_TRUE(parser.ok());
    std::filesystem::remove(path);
    auto info = info_session_json(std::move(parser).value());
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(status_of(info.error().kind()), 404u) << info.error().chain();
}

// Eight requests naming a FIFO at once, more than there are workers: each is refused at once
// and the service goes on answering.
TEST_F(WeaverService, FifosNeverHoldAWorker) {
    ServerSettings settings;
    settings.workers = 2;
    start([] { return configure_app(AppConfig{}); }, settings);
    const auto fifo = files_.path() / "pipe.aaf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string body = nlohmann::json{{"aaf_path", fifo.string()}}.dump();
    std::vector<std::unique_ptr<Connection>> in_flight;
    // Eight requests go out before any answer is read, split over both routes. Were each to hold
    // one of the two workers, the later ones would get nothing within their 3 seconds.
    for (int i = 0; i < 8; ++i) {
        in_flight.push_back(std::make_unique<Connection>(port_, std::chrono::seconds(3)));
        in_flight.back()->send(request("POST", i % 2 ? "/api/aaf/info" : "/api/aaf/tracks", body));
    }
    for (auto& c : in_flight) {
        auto r = c->receive();
        ASSERT_TRUE(r) << "a request naming a FIFO got no answer";
        EXPECT_EQ(r->status, 400u) << r->body;
    }
    EXPECT_EQ(get("/health").status, 200u);
}

// Everything but the clock reading of the description.
nlohmann::json masked(nlohmann::json doc) {
    // The document was passed by value, so the caller's copy stays as it is. The contains checks
    // come first because operator[] would add a missing key and make two different documents look
    // alike.
    if (doc.contains("session_info") && doc["session_info"].contains("extraction_date"))
        doc["session_info"]["extraction_date"] = "masked";
    return doc;
}

TEST_F(WeaverService, InfoAndTracksOfRealFilesMatchTheParser) {
    auto fixtures = test::aaf_fixtures(6);
    if (fixtures.empty())
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    start();
    for (const auto& path : fixtures) {
        SCOPED_TRACE(path);
        // The same file is parsed here in the test, and that result is the reference for both
        // routes, so no expected values are stored per fixture.
        auto parser = aaf::AafParser::create(path.string());
        ASSERT_TRUE(parser.ok());
        auto parsed = parser->parse();
        ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
        const std::string body = nlohmann::json{{"aaf_path", path.string()}}.dump();

        auto info = post("/api/aaf/info", body);
        ASSERT_EQ(info.status, 200u) << info.body;
        EXPECT_EQ(info.header("content-type"), "application/json");
        auto doc = nlohmann::json::parse(info.body);
        // The JSON library keeps object keys in sorted order and dump writes no white space, so a
        // body that comes back unchanged from parse and dump was both sorted and compact.
        EXPECT_EQ(doc.dump(), info.body) << "not compact or not sorted";
        EXPECT_EQ(masked(doc), masked(build_session_json(*parser, nullptr, nullptr)));

        auto tracks = post("/api/aaf/tracks", body);
        ASSERT_EQ(tracks.status, 200u) << tracks.body;
        auto list = nlohmann::json::parse(tracks.body);
        // The sizes are asserted before the loop because it indexes the array by the parser's
        // count; indexing past the end would add null entries to the list.
        ASSERT_EQ(list["track_count"], parser->tracks.size());
        ASSERT_EQ(list["tracks"].size(), parser->tracks.size());
        for (std::size_t i = 0; i < parser->tracks.size(); ++i) {
            const auto& t = parser->tracks[i];
            // Tracks must keep the parser's order, and track_number is the index the track has in
            // the AAF, not its place in this list.
            EXPECT_EQ(list["tracks"][i],
                      nlohmann::json({{"channel_count", t.track_channels},
                                      {"clip_count", t.clips.size()},
                                      {"name", t.name},
                                      {"track_number", t.original_aaf_index},
                                      {"type", t.is_video ? "video" : "audio"}}));
        }
    }
    auto log = settled_log();
    EXPECT_NE(log.find("info: parsed "), std::string::npos);
}

TEST_F(WeaverService, ConnectionsStayOpenUnlessAskedToClose) {
    start();
    {
        Connection c(port_);
        for (int i = 0; i < 3; ++i) {
            c.send(request("GET", "/health", {}, {}));
            auto r = c.receive();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200u);
            EXPECT_TRUE(r->keep_alive);
        }
        // Two requests in one write are answered in order.
        c.send(request("GET", "/health", {}, {}) + request("GET", "/nope", {}, {}));
        // The second request is already in the server's buffer while the first is answered. It
        // must be neither dropped nor answered first, which the differing statuses make visible.
        EXPECT_EQ(c.receive()->status, 200u);
        EXPECT_EQ(c.receive()->status, 404u);
    }
    {
        Connection c(port_);
        c.send("GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(c.receive()->status, 200u);
        EXPECT_TRUE(c.closed_by_peer());
    }
    {
        Connection c(port_);
        // HTTP/1.0 closes by default, so no Connection header is needed to end this one.
        c.send("GET /health HTTP/1.0\r\nHost: localhost\r\n\r\n");
        EXPECT_EQ(c.receive()->status, 200u);
        EXPECT_TRUE(c.closed_by_peer());
    }
    {
        Connection c(port_);
        // After a head that cannot be read there is no telling where the next request starts, so
        // the connection has to close after the 400.
        c.send("GARBAGE\r\n\r\n");
        auto r = c.receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400u);
        EXPECT_TRUE(c.closed_by_peer());
    }
}

TEST_F(WeaverService, SlowHeadsGet408AndIdleConnectionsClose) {
    ServerSettings settings;
    // Both times are short but guard different states: the first covers a head that has begun and
    // not ended, which earns a 408, the second a connection with no request under way, which is
    // closed in silence.
    settings.head_timeout = std::chrono::milliseconds(300);
    settings.keep_alive = std::chrono::milliseconds(300);
    start([] { return configure_app(AppConfig{}); }, settings);
    {
        Connection c(port_);
        c.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // the head never ends
        auto r = c.receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 408u);
        EXPECT_TRUE(c.closed_by_peer());
    }
    {
        Connection c(port_);
        c.send(request("GET", "/health", {}, {}));
        ASSERT_TRUE(c.receive());
        // Idle past the keep-alive time: closed without an answer.
        EXPECT_TRUE(c.closed_by_peer());
    }
}

TEST_F(WeaverService, HostHeaderMustNameThisMachine) {
    start();
    // The port is ignored and letter case does not matter, but the name must match as a whole.
    // 127.0.0.1.evil.example begins with an allowed name and must still be refused.
    const std::vector<std::pair<std::string, unsigned>> cases = {
        {"Host: 127.0.0.1", 200},         {"Host: 127.0.0.1:5999", 200},
        {"Host: localhost:80", 200},      {"Host: LOCALHOST", 200},
        {"Host: [::1]:5999", 200},        {"Host: evil.example", 403},
        {"Host: evil.example:5999", 403}, {"Host: 127.0.0.1.evil.example", 403},
        {"Host: localhost.evil", 403},    {"Host: 10.0.0.1", 403},
    };
    for (const auto& [host, status] : cases) {
        SCOPED_TRACE(host);
        Connection c(port_);
        c.send("GET /health HTTP/1.1\r\n" + host + "\r\n\r\n");
        auto r = c.receive();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status);
    }
    Connection c(port_);
    // HTTP/1.0 is used because in HTTP/1.1 a request without Host is malformed, which would test a
    // different refusal.
    c.send("GET /health HTTP/1.0\r\n\r\n"); // no Host at all
    EXPECT_EQ(c.receive()->status, 403u);
    // The second argument is the host the service was set up with, and it is allowed next to the
    // local names. An IPv6 address is given there without the brackets it has in the header.
    EXPECT_TRUE(host_allowed("myhost:5999", "myhost"));
    EXPECT_TRUE(host_allowed("[::1]", "::1"));
    EXPECT_FALSE(host_allowed("", "127.0.0.1"));
}

TEST_F(WeaverService, LogRoutesShowDownloadAndClearTheFile) {
    start();
    log::info("weaver::test", "a<b>&c");
    // Called for its wait alone: the line has to be in the file before the page is asked for.
    settled_log();
    auto page = get("/logs");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("a&lt;b&gt;&amp;c"), std::string::npos);
    // The size is read after the page was made. The two agree only because requests to the log
    // routes add no line of their own; the same holds for the download below.
    auto size = std::filesystem::file_size(log_path());
    EXPECT_NE(page.body.find(" &middot; " + std::to_string(size) + " bytes"), std::string::npos);

    auto download = get("/logs/download");
    EXPECT_EQ(download.status, 200u);
    EXPECT_EQ(download.body, test::read_file(log_path()));
    auto disposition = download.header("content-disposition").value_or("");
    EXPECT_EQ(disposition.rfind("attachment; filename=\"weaver-log-", 0), 0u) << disposition;
    // The text up to and including "weaver-log-" is 33 characters long, so the time in seconds
    // starts at index 33. stoll stops at the first character that is not a digit, which drops the
    // rest of the name.
    auto secs = std::stoll(disposition.substr(33));
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    EXPECT_LE(std::llabs(now.count() - secs), 5);

    auto cleared = round_trip(port_, request("POST", "/logs/clear", {}, {}));
    // A 303 makes the browser fetch /logs with a GET, so reloading the page does not send the
    // clearing again.
    EXPECT_EQ(cleared.status, 303u);
    EXPECT_EQ(cleared.header("location"), "/logs");
    EXPECT_EQ(cleared.body, "");
    // Exactly zero bytes, so the clearing request must not log itself either.
    EXPECT_EQ(std::filesystem::file_size(log_path()), 0u);
    EXPECT_NE(get("/logs").body.find("<pre>(no logs yet)</pre>"), std::string::npos);
    // The writer goes on at the start of the emptied file.
    auto after = settled_log();
    EXPECT_EQ(after.find("a<b>&c"), std::string::npos);
    // The match must be at offset 28, counted from the start of the file: a time stamp of 27
    // characters such as 2025-01-01T00:00:00.000000Z, one space, then the level padded to five. A
    // writer that kept its old offset would leave a gap of zero bytes in front and push the line
    // further on.
    EXPECT_EQ(after.find(" INFO weaver::test: sentinel"), 28u) << after;
}

TEST_F(WeaverService, LogRoutesWithoutALogFile) {
    start();
    test::TempDir empty;
    ::setenv("XDG_STATE_HOME", empty.path().c_str(), 1);
    // The variable was changed while the server runs, so this works only because the log routes
    // look the folder up on each request. The logger keeps writing to the file it opened at the
    // start.
    auto page = get("/logs");
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find(" &middot; 0 bytes"), std::string::npos);
    EXPECT_NE(page.body.find("(no logs yet)"), std::string::npos);
    auto download = get("/logs/download");
    EXPECT_EQ(download.status, 404u);
    EXPECT_EQ(download.body, "No log file yet");
    EXPECT_FALSE(download.header("content-type"));
    // Clearing when there is no file creates an empty one, and the download that was a 404 a
    // moment ago then succeeds.
    EXPECT_EQ(round_trip(port_, request("POST", "/logs/clear", {}, {})).status, 303u);
    EXPECT_TRUE(std::filesystem::exists(empty.path() / "weaver.log"));
    EXPECT_EQ(get("/logs/download").status, 200u);

    ::setenv("XDG_STATE_HOME", (empty.path() / "missing" / "folder").c_str(), 1);
    // The parent folder does not exist, so the file cannot be created. The system's own error text
    // goes into the answer, and the folder is not made on the way.
    auto failed = round_trip(port_, request("POST", "/logs/clear", {}, {}));
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(failed.body, "Failed to clear log: No such file or directory (os error 2)");
    ::setenv("XDG_STATE_HOME", logs_.path().c_str(), 1);
}

TEST_F(WeaverService, ClearingFromAnotherOriginIsRefused) {
    start();
    log::info("weaver::test", "keep me");
    settled_log();
    // The Host header carries the real port here, because the origin is compared with it.
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    auto cross = round_trip(
        port_, request("POST", "/logs/clear", {}, {"Origin: http://evil.example"}, host));
    EXPECT_EQ(cross.status, 403u);
    // "null" is what browsers send for an origin they will not name, such as a sandboxed page. It
    // matches no host and is refused like a foreign one.
    auto opaque = round_trip(port_, request("POST", "/logs/clear", {}, {"Origin: null"}, host));
    EXPECT_EQ(opaque.status, 403u);
    // A refusal must come before the file is touched, so the earlier line has to be there still.
    EXPECT_NE(test::read_file(log_path()).find("keep me"), std::string::npos);
    auto same =
        round_trip(port_, request("POST", "/logs/clear", {}, {"Origin: http://" + host}, host));
    EXPECT_EQ(same.status, 303u);
    EXPECT_EQ(test::read_file(log_path()).find("keep me"), std::string::npos);
}

TEST_F(WeaverService, AFailingHandlerIsReportedAndTheServiceGoesOn) {
    start([] {
        auto app = configure_app(AppConfig{});
        std::vector<Route> routes = {
            {"GET", "/boom", false,
             [](const Request&) -> Response { throw std::runtime_error("forced failure"); }},
            {"GET", "/health", false, [](const Request&) { return health(); }}};
        return App(AppConfig{}, std::move(routes));
    });
    Connection c(port_);
    c.send(request("GET", "/boom", {}, {}));
    // The connection ends without a status. The next request on a new connection then shows that
    // the exception took down neither the worker nor the service.
    EXPECT_FALSE(c.receive()) << "the failed request must get no answer";
    EXPECT_EQ(get("/health").status, 200u);
    // The file is read at once, without the marker that settled_log waits for, so the report has
    // to be on disk by now and not in a queue.
    auto log = test::read_file(log_path());
    EXPECT_NE(log.find("=== weaver PANIC ===\n"), std::string::npos);
    EXPECT_NE(log.find("GET /boom: forced failure\nbacktrace:\n"), std::string::npos) << log;
}

TEST_F(WeaverService, SigtermLetsTheRequestInProgressFinish) {
    // Tells the test that the handler is running. It can be set only once, so this route must be
    // called a single time.
    std::promise<void> entered;
    auto entered_future = entered.get_future();
    start(
        [&entered] {
            // The handler still has 400 ms to go when the signal is sent, which is the time in
            // which a stop that dropped requests would show.
            return App(AppConfig{},
                       {{"GET", "/slow", false, [&entered](const Request&) {
                             entered.set_value();
                             std::this_thread::sleep_for(std::chrono::milliseconds(400));
                             return Response::text(200, "done");
                         }}});
        },
        [] {
            ServerSettings s;
            s.workers = 1;
            return s;
        }(),
        true);
    Connection idle(port_); // a connection with nothing in progress
    Connection c(port_);
    c.send(request("GET", "/slow", {}, {}));
    // Without this wait the signal could arrive before the request had been read, and the server
    // would be free to close the connection with nothing in progress. The last argument to start
    // turned the server's signal handling on; without it SIGTERM would end the whole test process.
    ASSERT_EQ(entered_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ::kill(::getpid(), SIGTERM);
    auto r = c.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
    EXPECT_EQ(r->body, "done");
    // The run call must return on its own: TearDown has not asked for a stop at this point.
    EXPECT_EQ(runner_.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(idle.closed_by_peer());
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket s(ioc);
    boost::system::error_code ec;
    // A connection attempt must now fail, which shows that the listening socket is closed and not
    // merely ignored.
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    EXPECT_TRUE(ec) << "still accepting after the stop";
}

// Requests built to hurt: each gets a plain answer, and the connection is closed after it.
TEST_F(WeaverService, HostileRequestsAreAnswered400) {
    start();
    const std::string chunked_head = "POST /api/aaf/info HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Content-Type: application/json\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n";
    // The length is given by hand, since a string built from the literal alone would stop at the
    // NUL and hold just "/a".
    const std::string path_with_nul = nlohmann::json{{"aaf_path", std::string("/a\0b", 4)}}.dump();
    // The chunk size has more than the sixteen hex digits that fill 64 bits, so it must be refused
    // and not wrapped to a small number. With two Host headers the first is a permitted one, so
    // the refusal must come from there being two.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bad chunk size", chunked_head + "zz\r\n{}\r\n0\r\n\r\n"},
        {"chunk size past 64 bits", chunked_head + "fffffffffffffffffff\r\n{}\r\n0\r\n\r\n"},
        {"oversized trailer",
         chunked_head + "2\r\n{}\r\n0\r\nX-Pad: " + std::string(200000, 'a') + "\r\n\r\n"},
        {"two Host headers",
         "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n"},
        {"NUL inside aaf_path", request("POST", "/api/aaf/info", path_with_nul)},
    };
    for (const auto& [name, raw] : cases) {
        SCOPED_TRACE(name);
        Connection c(port_, std::chrono::seconds(5));
        // The server may answer and close before it has taken all of the data, as with the 200000
        // byte trailer. A send that fails is therefore no fault; what counts is that the answer
        // can still be read.
        c.try_send(raw);
        auto r = c.receive();
        ASSERT_TRUE(r) << "closed without an answer";
        EXPECT_EQ(r->status, 400u) << r->body;
    }
    EXPECT_EQ(post("/api/aaf/info", path_with_nul).body,
              R"({"error":"Invalid AAF path: it contains a NUL character"})");
}

// One request may not add megabytes to the log, nor lines of its own.
TEST_F(WeaverService, LoggedValuesAreCapped) {
    start();
    // The size before the three requests is taken so that only what they add is measured.
    const auto before = settled_log().size();
    const std::string huge(1 << 20, 'p');
    EXPECT_EQ(post("/api/aaf/info", nlohmann::json{{"aaf_path", "/" + huge}}.dump()).status, 404u);
    // The \n is a JSON escape inside a raw string, so the decoded path contains a real line break
    // followed by text shaped like a log line. It must be logged with the break written as \x0a,
    // which keeps it on the line of its own request.
    EXPECT_EQ(
        post("/api/aaf/info", R"({"aaf_path":"/x\n2025-01-01T00:00:00.000000Z ERROR forged"})")
            .status,
        404u);
    EXPECT_EQ(get("/" + std::string(20000, 'q')).status, 404u);
    const auto log = settled_log();
    // More than a million characters of path and a target of 20000 together may add fewer than
    // 8000 bytes.
    EXPECT_LT(log.size() - before, 8000u);
    // The shortened value states its full length: the slash and 1048576 letters make 1048577
    // bytes.
    EXPECT_NE(log.find("... (1048577 bytes)"), std::string::npos);
    EXPECT_EQ(log.find("\n2025-01-01T00:00:00.000000Z ERROR forged"), std::string::npos) << log;
    EXPECT_NE(log.find("/x\\x0a2025"), std::string::npos) << log;
}

// Bodies in flight share one memory budget: a request that would overspend it is told to come
// back (503) while the others are served.
TEST_F(WeaverService, BodiesInFlightShareOneMemoryBudget) {
    ServerSettings settings;
    // One body of a little over 700000 bytes fits into the 1048576 of the budget, but two do not,
    // so the second must be turned away while the first is held.
    settings.body_memory_budget = 1024 * 1024;
    start([] { return configure_app(AppConfig{}); }, settings);
    const std::string body =
        nlohmann::json{{"aaf_path", "/no/such.aaf"}, {"pad", std::string(700000, ' ')}}.dump();
    const std::string raw = request("POST", "/api/aaf/info", body);
    Connection first(port_, std::chrono::seconds(5));
    first.send(raw.substr(0, raw.size() - 1000)); // holds its share while the rest is awaited
    // The first body must have been read and counted before the second arrives, or the second
    // might be the one that is served.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto second = round_trip(port_, raw);
    EXPECT_EQ(second.status, 503u);
    EXPECT_EQ(second.header("retry-after"), "1");
    // The first request completes as usual, so refusing another does not cost it its share.
    first.send(raw.substr(raw.size() - 1000));
    auto r = first.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404u);
    // Given back: the same body is served again.
    EXPECT_EQ(round_trip(port_, raw).status, 404u);
}

TEST(WeaverContentDecoding, RatioAndBudgetStopABomb) {
    const std::string spaces(64 * 1024 * 1024, ' ');
    const auto bomb = gzip(spaces);
    // Guards the premise of the test: 67108864 bytes from fewer than 400000 is a ratio above 167.
    ASSERT_LT(bomb.size(), 400000u);
    // The size limit of 524288000 is well above the 64 MiB of output, so it cannot be what stops
    // the decoding; the description must name the ratio.
    auto r = decode_content(bomb, "gzip", DecodeLimits{524288000});
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(r));
    EXPECT_NE(std::get<DecodeFailure>(r).description.find("times its encoded size"),
              std::string::npos);
    // Without the ratio, the shared budget stops it all the same.
    std::size_t asked = 0;
    // Half of the largest size_t as the ratio can never be reached, which leaves the reserve
    // callback as the only brake. It refuses from 4 MiB on.
    DecodeLimits budgeted{524288000, std::numeric_limits<std::size_t>::max() / 2};
    budgeted.reserve = [&](std::size_t n) {
        asked = n;
        return n < 4 * 1024 * 1024;
    };
    EXPECT_TRUE(std::holds_alternative<BudgetSpent>(decode_content(bomb, "gzip", budgeted)));
    // The last amount asked for stays under 8 MiB, so the memory is claimed in steps as the output
    // grows and not for all 64 MiB at the end.
    EXPECT_LT(asked, 8u * 1024 * 1024);
}

// A body that trickles in, a byte at a time, still ends at the request's deadline.
TEST_F(WeaverService, SlowBodiesEndAtTheRequestDeadline) {
    ServerSettings settings;
    settings.request_deadline = std::chrono::milliseconds(400);
    start([] { return configure_app(AppConfig{}); }, settings);
    Connection c(port_, std::chrono::seconds(5));
    c.send("POST /api/aaf/info HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: 1000\r\n\r\n");
    const auto started = std::chrono::steady_clock::now();
    // Each round sends one byte and waits up to 50 ms, so at most 40 of the 1000 declared bytes
    // are sent, over about 2 seconds. The body never completes, and no single pause is long; only
    // a limit on the whole request can end it.
    for (int i = 0; i < 40 && c.try_send(" "); ++i) {
        ::pollfd p{c.native_handle(), POLLIN, 0};
        // A readable socket means that the answer or a close has arrived. Sending stops at once,
        // because a write to a closed connection can bring a reset that discards the answer.
        if (::poll(&p, 1, 50) > 0)
            break;
    }
    auto r = c.receive();
    ASSERT_TRUE(r) << "closed without an answer";
    EXPECT_EQ(r->status, 408u);
    // The full loop would take about 2000 ms, so finishing within 1800 shows that the deadline
    // ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1800));
}

// At the connection cap the server stops accepting until a connection closes; nothing fails
// and the log says so once.
TEST_F(WeaverService, ConnectionsBeyondTheCapWait) {
    ServerSettings settings;
    settings.max_connections = 3;
    start([] { return configure_app(AppConfig{}); }, settings);
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Connection>(port_, std::chrono::seconds(5)));
        held.back()->send(request("GET", "/health", {}, {}));
        // Reading the answer proves that the server has accepted this connection and counts it.
        // All three then stay open with no request under way and keep their places.
        ASSERT_TRUE(held.back()->receive());
    }
    {
        // Connecting works even at the cap, since the system completes it in the listening queue.
        // What is missing is the server's accept, so the request gets no answer within the 300 ms.
        Connection waiting(port_, std::chrono::milliseconds(300));
        waiting.send(request("GET", "/health", {}, {}));
        EXPECT_FALSE(waiting.receive()) << "answered beyond the cap";
    }
    // This request is sent while the cap is still in force, and only then is one connection let
    // go. The answer shows that a waiting client is picked up without having to connect again.
    Connection later(port_, std::chrono::seconds(5));
    later.send(request("GET", "/health", {}, {}));
    held.pop_back();
    auto r = later.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
    const auto log = settled_log();
    EXPECT_NE(log.find("connection limit of 3 reached"), std::string::npos);
}

TEST(WeaverLogPage, WhiteSpaceCheckStaysInsideItsInput) {
    // U+0085 is white space; cut after its first byte, it is a broken sequence and not.
    const std::string nel = "\xc2\x85";
    EXPECT_TRUE(only_white_space(nel));
    // The view is one byte long, but the byte that would complete the character lies right behind
    // it in memory. A check that read past the end would wrongly say white space.
    EXPECT_FALSE(only_white_space(std::string_view(nel).substr(0, 1)));
    const std::string ideographic = " \xe3\x80\x80";
    // Here the view holds a real space and the first two of the three bytes of U+3000, so a valid
    // start must not hide the broken end.
    EXPECT_FALSE(only_white_space(std::string_view(ideographic).substr(0, 3)));
    // Empty input counts as white space only, having no character that says otherwise.
    EXPECT_TRUE(only_white_space(""));
}

} // namespace
} // namespace weaver::server
