// Pro Tools as a process for the tests: the macOS command stand-ins first on PATH, recording
// every call; the stand-in either in this process (with its run file, so pgrep finds it) or
// started as a program by the `open` stand-in; the Pro Tools service aimed at whichever runs.
#pragma once

#include "common/build_paths.hpp"
#include "services/protools/pstl_service.h"
#include "services/protools/script_action.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/temp_dir.hpp"
#include "standin.h"
#include "standin_session.h"
#include "support.h"

namespace mirelo::test {

using nlohmann::json;

class ProToolsProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray(MACOS_STANDINS_DIR) + ":" + savedPath_);
        qputenv("MACOS_STANDIN_LOG", callLog().string().c_str());
        qputenv("PT_STANDIN_RUNFILE", runfile().string().c_str());
        qputenv("PT_STANDIN_PROGRAM", PT_STANDIN_PROGRAM);
        qputenv("PT_STANDIN_ARGS",
                json::array({"--port", "0", "--control-port", "0", "--home", dir_.path().string()})
                    .dump()
                    .c_str());

        PstlService::Settings s;
        // Whichever stand-in runs now: its run file names the port.
        s.clientOptions = [file = runfile()] {
            std::ifstream in(file);
            const json info = json::parse(in, nullptr, false);
            if (!info.is_object() || !info.contains("port"))
                throw std::runtime_error("Pro Tools is not running");
            PtslClientOptions o;
            o.port = info["port"];
            o.log = [](std::string_view) {};
            o.waitFor = [](std::chrono::seconds) { return std::chrono::milliseconds(3000); };
            return o;
        };
        s.log = [this](std::string_view line) { logLines.emplace_back(line); };
        s.pause = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        // The Python stand-ins start slowly on a loaded machine: scripts get ample time.
        ScriptAction::Settings scripts;
        scripts.allowance = [](std::chrono::milliseconds limit) {
            return std::max<std::chrono::milliseconds>(limit, std::chrono::seconds(120));
        };
        s.ui = std::make_shared<ScriptAction>(std::move(scripts));
        pstl = std::make_unique<PstlService>(std::move(s));
    }
    void TearDown() override {
        stopProgram();
        standin_.reset();
        QCoro::waitFor(pstl->resetConnection());
        qputenv("PATH", savedPath_);
        for (const char* name :
             {"MACOS_STANDIN_LOG", "PT_STANDIN_RUNFILE", "PT_STANDIN_PROGRAM", "PT_STANDIN_ARGS"})
            qunsetenv(name);
    }

    std::filesystem::path callLog() const { return dir_.path() / "calls.jsonl"; }
    std::filesystem::path runfile() const { return dir_.path() / "protools.json"; }
    std::filesystem::path sessionFile(const std::string& name) const {
        return dir_.path() / name / (name + ".ptx");
    }

    // The argument lists `command` was run with, in order.
    std::vector<std::vector<std::string>> calls(const std::string& command) const {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(callLog());
        for (std::string line; std::getline(in, line);) {
            const json call = json::parse(line);
            if (call["command"] == command)
                out.push_back(call["args"]);
        }
        return out;
    }

    // The calls once there are `count` of them (a started command logs when it gets to it).
    std::vector<std::vector<std::string>> waitForCalls(const std::string& command,
                                                       std::size_t count) const {
        for (int i = 0; i < 200 && calls(command).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return calls(command);
    }

    // The stand-in in this process, with a session `name` open (none for an empty name).
    void startInProcess(const std::string& name = "Test") {
        standin_ =
            std::make_unique<standin::Standin>(standinReachedByRunFile(dir_.path(), runfile()));
        client_ = std::make_unique<standin::test::Client>(standin_->port());
        if (!name.empty())
            createSession(name);
    }
    void createSession(const std::string& name) {
        auto r = client_->call(ptsl::CreateSession,
                               standin::test::create_session_body(name, dir_.path()));
        ASSERT_FALSE(r.failed()) << r.error_text;
    }
    void call(ptsl::CommandId command, const json& body) {
        auto r = client_->call(command, body);
        ASSERT_FALSE(r.failed()) << r.error_text;
    }

    // The stand-in program that the `open` stand-in started, by the run file's pid.
    int programPid() const {
        std::ifstream in(runfile());
        const json info = json::parse(in, nullptr, false);
        return info.is_object() ? info.value("pid", 0) : 0;
    }
    // A client of the stand-in program, to change its session.
    void connectToProgram() {
        std::ifstream in(runfile());
        client_ = std::make_unique<standin::test::Client>(json::parse(in)["port"].get<int>());
    }
    // Pro Tools dies: its run file stays behind, naming a process that is gone.
    void killProgram() {
        if (standin_ || killed_)
            return;
        if (const int pid = programPid(); pid > 0 && pid != ::getpid())
            ::kill(pid, SIGKILL);
        killed_ = true;
    }
    void stopProgram() {
        killProgram();
        std::filesystem::remove(runfile());
    }

    common::TempDir dir_{"protools-process"};
    // The service aimed at whichever stand-in runs.
    std::unique_ptr<PstlService> pstl;
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<standin::test::Client> client_;
    std::vector<std::string> logLines;

private:
    QByteArray savedPath_;
    bool killed_ = false;
};

} // namespace mirelo::test
