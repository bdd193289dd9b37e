// The daemon and its clients as the application meets them: real processes with the shipped
// model, each test with a socket folder of its own.
#include "fixtures.hpp"
#include "local_socket.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

namespace ambro {
namespace {

namespace fs = std::filesystem;
using test::DaemonHome;
using test::RunOptions;
using test::RunResult;
using test::TempDir;
using test::waitUntil;
using Env = std::map<std::string, std::string>;

// Opens of one file, counted by inotify: the model's manifest is read once per model load.
// Closes are watched too, since inotify merges an event with an identical one queued last.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!fd_ || inotify_add_watch(fd_.get(), file.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            throw std::runtime_error("cannot watch " + file.string());
        }
    }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, sizeof(buffer));
            if (n <= 0) {
                return count_;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count_ += (event->mask & IN_OPEN) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    UniqueFd fd_;
    int count_ = 0;
};

RunOptions within(double seconds, const fs::path& workingFolder = {}) {
    RunOptions options;
    options.timeoutSeconds = seconds;
    options.workingFolder = workingFolder;
    return options;
}

// A copy of the program with the shipped model beside it, whose model loads are counted.
class Installed {
public:
    Installed()
        : program_(test::copyProgram(dir_.path(), true)),
          loads_(dir_ / test::builtModelFolder().filename().string() / "manifest.json") {}

    const fs::path& program() const { return program_; }
    const fs::path& folder() const { return dir_.path(); }
    RunResult operator()(const std::vector<std::string>& args, const Env& env,
                         const RunOptions& options = within(60)) const {
        std::vector<std::string> all = {program_.string()};
        all.insert(all.end(), args.begin(), args.end());
        return test::run(program_, all, env, options);
    }
    int modelLoads() { return loads_.count(); }

private:
    TempDir dir_;
    fs::path program_;
    OpenCounter loads_;
};

// Everything the peer sends until it closes; nothing when it has not closed in time.
std::optional<std::string> readToEnd(int fd, double seconds) {
    std::string all;
    const Deadline until = deadlineIn(seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            all.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return all;
        }
    }
}

UniqueFd rawConnect(const fs::path& socket) {
    auto c = connectToDaemon(socket.string());
    return c.status == ConnectStatus::connected ? std::move(c.fd) : UniqueFd();
}

// Sends bytes on a connection of its own and gives what comes back before the daemon closes.
std::optional<std::string> exchange(const fs::path& socket, const std::string& bytes,
                                    bool closeAfter = false) {
    const UniqueFd fd = rawConnect(socket);
    if (!fd || !writeAll(fd.get(), bytes, deadlineIn(10))) {
        return std::nullopt;
    }
    if (closeAfter) {
        ::shutdown(fd.get(), SHUT_WR);
    }
    return readToEnd(fd.get(), 30);
}

std::string answer(const std::string& body, int code) {
    return "AMB1 OK " + std::to_string(code) + " " + std::to_string(body.size()) + "\n" + body;
}

double modificationTime(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

std::string shortest(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return std::string(buffer, end);
}

void setModificationTime(const fs::path& file, double seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class Daemon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        audio = new TempDir;
        std::vector<float> stereo;
        for (float v : test::sine(48000 * 4, 330.0, 0.5, 48000.0)) {
            stereo.push_back(v);
            stereo.push_back(v * 0.5f);
        }
        test::writeWav(*audio / "tone.wav", stereo, 48000, 2);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.2f);
        std::vector<float> hiss(44100 * 3);
        for (float& v : hiss) {
            v = noise(random);
        }
        test::writeWav(*audio / "noise.wav", hiss, 44100);
        std::vector<float> sweep(32000 * 12);
        for (std::size_t i = 0; i < sweep.size(); ++i) {
            const double t = static_cast<double>(i) / 32000.0;
            sweep[i] =
                static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * (100.0 + 80.0 * t) * t));
        }
        test::writeWav(*audio / "sweep.wav", sweep, 32000);
        test::writeWav(*audio / "zero.wav", std::vector<float>(16000), 16000);
        std::ofstream(*audio / "notes.txt") << "words, not audio\n";
    }
    static void TearDownTestSuite() {
        delete audio;
        audio = nullptr;
        expectedRuns.clear();
    }
    static std::string file(const char* name) { return (*audio / name).string(); }

    // The output of an in-process run of the program as built.
    static const RunResult& expected(const std::vector<std::string>& args) {
        static std::mutex lock;
        const std::lock_guard guard(lock);
        auto it = expectedRuns.find(args);
        if (it == expectedRuns.end()) {
            std::vector<std::string> all = {test::builtProgram().string()};
            all.insert(all.end(), args.begin(), args.end());
            it = expectedRuns
                     .emplace(args, test::run(test::builtProgram(), all, {{"AMBRO_NO_DAEMON", ""}}))
                     .first;
        }
        return it->second;
    }

    static void expectSame(const RunResult& r, const std::vector<std::string>& args) {
        const RunResult& want = expected(args);
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(r.exitCode, want.exitCode);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(r.timedOut);
    }

    static TempDir* audio;
    static std::map<std::vector<std::string>, RunResult> expectedRuns;
};
TempDir* Daemon::audio = nullptr;
std::map<std::vector<std::string>, RunResult> Daemon::expectedRuns;

TEST_F(Daemon, FirstRunStartsItAndLaterRunsReuseIt) {
    Installed ambro;
    const DaemonHome home;
    // Two folders with a clip of the same name: a relative path means the run's own folder,
    // not the one the daemon was started from.
    TempDir quiet;
    TempDir loud;
    fs::copy_file(file("zero.wav"), quiet / "clip.wav");
    fs::copy_file(file("tone.wav"), loud / "clip.wav");
    expectSame(ambro({"clip.wav"}, home.env(), within(60, quiet.path())), {file("zero.wav")});
    const auto first = home.daemons();
    ASSERT_EQ(first.size(), 1u);
    expectSame(ambro({"clip.wav"}, home.env(), within(60, loud.path())), {file("tone.wav")});

    const std::vector<std::vector<std::string>> runs = {
        {file("noise.wav")},
        {file("sweep.wav")},
        {file("sweep.wav"), "--start", "2", "--end", "5"},
        {file("tone.wav"), "--start", "48000", "--samples"},
        {file("notes.txt")}, // an error line with code 1, from the daemon
        {file("tone.wav")},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args.front());
        expectSame(ambro(args, home.env()), args);
        EXPECT_EQ(home.daemons(), first);
    }
    EXPECT_EQ(ambro.modelLoads(), 1);
    EXPECT_EQ(expected({file("notes.txt")}).exitCode, 1);
}

TEST_F(Daemon, EndsWhenIdle) {
    Installed ambro;
    const DaemonHome home;
    Env env = home.env();
    env["AMBRO_IDLE_SECONDS"] = "0"; // still serves the run that started it
    expectSame(ambro({file("tone.wav")}, env), {file("tone.wav")});
    EXPECT_TRUE(
        waitUntil([&] { return home.daemons().empty() && !fs::exists(home.socket()); }, 20.0));
    // The next run starts a new one.
    expectSame(ambro({file("noise.wav")}, env), {file("noise.wav")});
    EXPECT_EQ(ambro.modelLoads(), 2);
}

TEST_F(Daemon, RestartsWhenTheProgramFileChanges) {
    Installed ambro;
    const DaemonHome home;
    expectSame(ambro({file("tone.wav")}, home.env()), {file("tone.wav")});
    const auto before = home.daemons();
    ASSERT_EQ(before.size(), 1u);
    const double then = modificationTime(ambro.program());

    // Replaced by a new file, as an update does it.
    const fs::path fresh = ambro.folder() / "AmbroLight.new";
    fs::copy_file(ambro.program(), fresh);
    setModificationTime(fresh, then + 100);
    fs::rename(fresh, ambro.program());
    expectSame(ambro({file("noise.wav")}, home.env()), {file("noise.wav")});
    std::vector<int> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = home.daemons();
            return after.size() == 1 && after != before;
        },
        10.0));

    // Touched in place.
    setModificationTime(ambro.program(), then + 200);
    expectSame(ambro({file("sweep.wav")}, home.env()), {file("sweep.wav")});
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto now = home.daemons();
            return now.size() == 1 && now != after && now != before;
        },
        10.0));
    EXPECT_EQ(ambro.modelLoads(), 3);
}

TEST_F(Daemon, EightClientsAtOnceAllGetTheirOwnAnswers) {
    Installed ambro;
    const DaemonHome home;
    const std::vector<std::vector<std::string>> runs = {
        {file("tone.wav")},  {file("noise.wav")},
        {file("sweep.wav")}, {file("zero.wav")},
        {file("notes.txt")}, {file("tone.wav"), "--end", "1"},
        {file("noise.wav")}, {file("sweep.wav"), "--start", "10"},
    };
    for (const auto& args : runs) {
        expected(args); // before the clock starts
    }
    // None finds a daemon, so each starts one; the lock lets only one of them serve.
    std::vector<RunResult> results(runs.size());
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        clients.emplace_back([&, i] { results[i] = ambro(runs[i], home.env()); });
    }
    for (auto& c : clients) {
        c.join();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        expectSame(results[i], runs[i]);
    }
    EXPECT_TRUE(waitUntil([&] { return home.daemons().size() == 1; }, 10.0));
    EXPECT_EQ(ambro.modelLoads(), 1); // every answer came from the one daemon
}

TEST_F(Daemon, StalledClientsDoNotHoldUpTheNext) {
    Installed ambro;
    const DaemonHome home;
    expectSame(ambro({file("tone.wav")}, home.env()), {file("tone.wav")});
    // Six connections that send nothing, or half a request. Taken one after the other, each
    // would hold the daemon for its whole request time: a minute in all, far past the
    // client's wait for an answer (after which it works in process) and this run's limit.
    std::vector<UniqueFd> stalled;
    for (int i = 0; i < 6; ++i) {
        stalled.push_back(rawConnect(home.socket()));
        ASSERT_TRUE(stalled.back());
        if (i % 2 == 1) {
            ASSERT_TRUE(
                writeAll(stalled.back().get(), "{\"path\": \"" + file("tone.wav"), deadlineIn(5)));
        }
    }
    expectSame(ambro({file("noise.wav")}, home.env(), within(40)), {file("noise.wav")});
    EXPECT_EQ(ambro.modelLoads(), 1); // answered by the daemon
    // The daemon gives up on them in time, closing them unanswered.
    for (const auto& fd : stalled) {
        EXPECT_EQ(readToEnd(fd.get(), 60), "");
    }
}

TEST_F(Daemon, RawProtocol) {
    Installed ambro;
    const DaemonHome home;
    const std::string tone = file("tone.wav");
    expectSame(ambro({tone}, home.env()), {tone});
    const std::string mtime = shortest(modificationTime(ambro.program()));
    const std::string whole = answer(expected({tone}).out, 0);
    std::string longest = R"({"path":")" + tone + "\"";
    longest += std::string(4095 - longest.size() - 1, ' ') + "}";
    ASSERT_EQ(longest.size(), 4095u);

    struct Case {
        const char* name;
        std::string sent;
        std::string reply;
        bool closeAfter = false;
    };
    const Case cases[] = {
        {"without mtime",
         R"({"path":")" + tone +
             R"(","samples":false})"
             "\n",
         whole},
        {"own program time", R"({"mtime":)" + mtime + R"(,"path":")" + tone + "\"}\n", whole},
        {"seconds",
         R"({"path":")" + tone +
             R"(","start":1,"end":3})"
             "\n",
         answer(expected({tone, "--start", "1", "--end", "3"}).out, 0)},
        {"frames", R"({"end":144000,"samples":true,"start":48000,"path":")" + tone + "\"}\n",
         answer(expected({tone, "--start", "48000", "--end", "144000", "--samples"}).out, 0)},
        {"start as text is absent",
         R"({"path":")" + tone +
             R"(","start":"2"})"
             "\n",
         whole},
        {"samples not a boolean is false",
         R"({"path":")" + tone +
             R"(","start":48000,"samples":"yes"})"
             "\n",
         // 48000 seconds: past the end of the file, an error.
         answer(expected({tone, "--start", "48000"}).out, 1)},
        {"other keys are ignored",
         R"({"path":")" + tone +
             R"(","x":[1,{}]})"
             "\n",
         whole},
        {"4095 bytes before the line feed", longest + "\n", whole},
        {"file gone",
         R"({"path":"/nonexistent/gone.wav"})"
         "\n",
         answer("Error: File not found at path: /nonexistent/gone.wav\n", 1)},
        {"not audio", R"({"path":")" + file("notes.txt") + "\"}\n",
         answer(expected({file("notes.txt")}).out, 1)},
        {"relative path",
         R"({"path":"tone.wav"})"
         "\n",
         ""},
        {"no path",
         R"({"samples":true})"
         "\n",
         ""},
        {"path not text",
         R"({"path":5})"
         "\n",
         ""},
        {"not an object", "[\"" + tone + "\"]\n", ""},
        {"not JSON", "hello\n", ""},
        {"not UTF-8", "{\"path\":\"/tmp/\xff.wav\"}\n", ""},
        {"4096 bytes without a line feed", std::string(4096, ' '), ""},
        {"closed before the line feed", R"({"path":")" + tone + "\"}", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(home.socket(), c.sent, c.closeAfter), c.reply);
    }
    // Nothing of that ended the daemon or loaded the model again.
    EXPECT_EQ(home.daemons().size(), 1u);
    EXPECT_EQ(ambro.modelLoads(), 1);

    // Another program time: the restart reply, then the daemon ends and removes its socket.
    const std::string other = shortest(modificationTime(ambro.program()) + 1.0);
    EXPECT_EQ(exchange(home.socket(), R"({"mtime":)" + other + R"(,"path":")" + tone + "\"}\n"),
              "AMB1 RESTART 0 0\n");
    EXPECT_TRUE(
        waitUntil([&] { return home.daemons().empty() && !fs::exists(home.socket()); }, 10.0));
}

// A stand-in daemon of this user that answers every connection as the case says.
class FakeDaemon {
public:
    explicit FakeDaemon(const fs::path& socket) {
        const auto address = makeSocketAddress(socket.string());
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!address || !listener_ ||
            ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*address),
                   sizeof(*address)) != 0 ||
            ::listen(listener_.get(), 16) != 0) {
            throw std::runtime_error("cannot listen at " + socket.string());
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeDaemon() {
        stop_ = true;
        thread_.join();
    }
    // nullopt: read the request and never answer.
    void reply(std::optional<std::string> bytes) {
        const std::lock_guard guard(lock_);
        reply_ = std::move(bytes);
        held_.clear();
    }
    std::vector<std::string> requests() {
        const std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!fd) {
                continue;
            }
            const auto line = readLine(fd.get(), 4096, deadlineIn(5));
            const std::lock_guard guard(lock_);
            requests_.push_back(line.value.value_or("(none)"));
            if (!reply_) {
                held_.push_back(std::move(fd));
                continue;
            }
            writeAll(fd.get(), *reply_, deadlineIn(5));
        }
    }

    UniqueFd listener_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::mutex lock_;
    std::optional<std::string> reply_;
    std::vector<UniqueFd> held_;
    std::vector<std::string> requests_;
};

TEST_F(Daemon, ClientTakesOnlyWellFormedAnswersAndNeverWaitsForEver) {
    Installed ambro;
    const DaemonHome home;
    FakeDaemon fake(home.socket());
    const std::string tone = file("tone.wav");
    const RunResult& inProcess = expected({tone});
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        std::string out;
        int code;
    };
    const Case cases[] = {
        {"answer", "AMB1 OK 3 6\nhello\n", "hello\n", 3},
        {"empty body", "AMB1 OK 0 0\n", "", 0},
        {"largest body", "AMB1 OK 0 1000000\n" + std::string(1000000, 'a'),
         std::string(1000000, 'a'), 0},
        {"wrong tag", "HTTP/1.1 200 OK\r\n\r\n", inProcess.out, 0},
        {"body too long", "AMB1 OK 0 1000001\n" + std::string(1000001, 'a'), inProcess.out, 0},
        {"short body", "AMB1 OK 0 50\nshort", inProcess.out, 0},
        {"body not UTF-8", "AMB1 OK 0 2\n\xff\xfe", inProcess.out, 0},
        {"closed unanswered", "", inProcess.out, 0},
        {"restart every time", "AMB1 RESTART 0 0\n", inProcess.out, 0},
        {"never answers", std::nullopt, inProcess.out, 0},
    };
    // Under the address sanitizer, the leak checker's own tracer crashes at the exit of these
    // fall-back runs (it reports no leak, only its failure); the other daemon tests check the
    // same in-process path for leaks.
    Env env = home.env();
    env["LSAN_OPTIONS"] = "detect_leaks=0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.reply(c.reply);
        // A relative path, sent as the absolute path it means here.
        const RunResult r = ambro({"tone.wav"}, env, within(90, audio->path()));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
    }
    for (const auto& request : fake.requests()) {
        EXPECT_NE(request.find("\"path\":\"" + tone + "\""), std::string::npos) << request;
        EXPECT_NE(request.find("\"mtime\":"), std::string::npos) << request;
    }
    // The stand-in answered every connection, so no daemon was started.
    EXPECT_TRUE(home.daemons().empty());
}

TEST_F(Daemon, UnusableSocketFolderMeansWorkingInProcess) {
    Installed ambro;
    struct Case {
        const char* name;
        std::function<Env(const DaemonHome&)> setUp;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"folder open to others",
         [](const DaemonHome& h) {
             ::chmod(h.folder().c_str(), 0755);
             return h.env();
         }},
        {"folder of another user",
         [](const DaemonHome& h) {
             if (::chown(h.folder().c_str(), 65534, 65534) != 0) {
                 ADD_FAILURE() << "chown";
             }
             return h.env();
         },
         true},
        {"folder is a link",
         [](const DaemonHome& h) {
             const fs::path real = h.folder() / "real";
             fs::create_directory(real);
             fs::permissions(real, fs::perms::owner_all);
             fs::create_directory_symlink(real, h.folder() / "link");
             Env env = h.env();
             env["XDG_RUNTIME_DIR"] = (h.folder() / "link").string();
             return env;
         }},
        {"socket path too long",
         [](const DaemonHome& h) {
             Env env = h.env();
             env["AMBRO_SOCKET"] = (h.folder() / std::string(120, 's')).string();
             return env;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        const DaemonHome home;
        const RunResult r = ambro({file("tone.wav")}, c.setUp(home));
        expectSame(r, {file("tone.wav")});
        EXPECT_TRUE(home.daemons().empty());
        EXPECT_FALSE(fs::exists(home.socket()));
        ::chown(home.folder().c_str(), 0, 0);
        ::chmod(home.folder().c_str(), 0700);
    }
}

TEST_F(Daemon, LockFileThatIsALinkIsRefused) {
    Installed ambro;
    const DaemonHome home;
    TempDir elsewhere;
    const fs::path target = elsewhere / "target";
    fs::create_symlink(target, home.folder() / "ambrolight.sock.lock");
    const RunResult r = ambro({"--daemon"}, home.env(), within(30));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(home.socket()));
}

// Another user id on either end of the socket is refused. Needs root, to take that user id.
TEST_F(Daemon, StrangersAreRefusedOnBothSides) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    constexpr uid_t kStranger = 65534;
    Installed ambro;
    {
        // A listener of another user at our socket path: its answer is not taken.
        const DaemonHome home;
        const auto address = makeSocketAddress(home.socket().string());
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(address && listener);
        ASSERT_EQ(
            ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)),
            0);
        // The peer credentials are those of the process when it starts listening.
        ASSERT_EQ(::seteuid(kStranger), 0);
        const int listening = ::listen(listener.get(), 8);
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(listening, 0);
        std::atomic<bool> stop = false;
        std::thread stranger([&] {
            while (!stop) {
                pollfd p{listener.get(), POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    const UniqueFd fd(::accept(listener.get(), nullptr, nullptr));
                    writeAll(fd.get(), "AMB1 OK 0 6\nfake!\n", deadlineIn(5));
                }
            }
        });
        // The run falls back to working in process; as in the protocol table below, the leak
        // checker's tracer can crash at the exit of such a run, so it is off for this child.
        Env env = home.env();
        env["LSAN_OPTIONS"] = "detect_leaks=0";
        const RunResult r = ambro({file("tone.wav")}, env);
        stop = true;
        stranger.join();
        expectSame(r, {file("tone.wav")});
        EXPECT_TRUE(home.daemons().empty());
    }
    {
        // A connection of another user to our daemon: closed unanswered.
        const DaemonHome home;
        expectSame(ambro({file("tone.wav")}, home.env()), {file("tone.wav")});
        ASSERT_EQ(::chmod(home.folder().c_str(), 0711), 0);
        ASSERT_EQ(::chmod(home.socket().c_str(), 0666), 0);
        ASSERT_EQ(::seteuid(kStranger), 0);
        const UniqueFd fd = rawConnect(home.socket());
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_TRUE(fd);
        // The daemon may close before the request is written, so only the answer is checked.
        (void)writeAll(fd.get(), R"({"path":")" + file("tone.wav") + "\"}\n", deadlineIn(5));
        EXPECT_EQ(readToEnd(fd.get(), 30), "");
        ASSERT_EQ(::chmod(home.folder().c_str(), 0700), 0);
        ASSERT_EQ(::chmod(home.socket().c_str(), 0600), 0);
        // Its own user is still served by the same daemon.
        expectSame(ambro({file("noise.wav")}, home.env()), {file("noise.wav")});
        EXPECT_EQ(home.daemons().size(), 1u);
    }
    EXPECT_EQ(ambro.modelLoads(), 2); // once in process above, once in the daemon
}

} // namespace
} // namespace ambro
