// The Pro Tools service against a stand-in that the macOS command stand-ins reach through its
// run file: the application's own scripts run by the osascript stand-in, and the track moves
// click with the cliclick beside the application, as in the installed layout.
#pragma once

#include "common/build_paths.hpp"
#include "services/protools/script_action.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pstl_standin_test.h"
#include "standin_session.h"

namespace mirelo::test {

class ScriptedStandinTest : public PstlStandinTest {
protected:
    std::filesystem::path appDir, commandLog;
    std::vector<std::chrono::milliseconds> limits; // of every script run

    void SetUp() override {
        standin::Config config = standinReachedByRunFile(dir_.path(), dir_.path() / "protools.run");
#ifdef WEAVER_PROGRAM
        config.weaver = WEAVER_PROGRAM;
#endif
        standin_ = std::make_unique<standin::Standin>(config);
        client_ = std::make_unique<standin::test::Client>(standin_->port());
        ok(client_->call(ptsl::CreateSession,
                         standin::test::create_session_body("Test", dir_.path())));

        appDir = dir_.path() / "app" / "bin";
        const auto tools = dir_.path() / "app" / "lib" / "mirelo" / "weaver.dist" / "bin";
        std::filesystem::create_directories(appDir);
        std::filesystem::create_directories(tools);
        std::filesystem::create_symlink(std::filesystem::path(MACOS_STANDINS_DIR) / "cliclick",
                                        tools / "cliclick");
        commandLog = dir_.path() / "commands.jsonl";
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray(MACOS_STANDINS_DIR) + ":" + savedPath_);
        qputenv("PT_STANDIN_RUNFILE", QByteArray::fromStdString(config.runfile.string()));
        qputenv("MACOS_STANDIN_LOG", QByteArray::fromStdString(commandLog.string()));
        configure(scripts(), appDir.string());
    }
    void TearDown() override {
        qputenv("PATH", savedPath_);
        qunsetenv("PT_STANDIN_RUNFILE");
        qunsetenv("MACOS_STANDIN_LOG");
    }
    // A service with these scripts and application folder.
    void configure(std::shared_ptr<UiAutomation> ui, std::string applicationDir = {}) {
        PstlService::Settings s = standinSettings();
        s.ui = std::move(ui);
        s.applicationDir = std::move(applicationDir);
        PstlStandinTest::configure(std::move(s));
    }
    // The application's scripts, with their limits noted and their failures kept.
    std::shared_ptr<ScriptAction> scripts() {
        ScriptAction::Settings settings;
        // The Python stand-ins start slowly on a loaded machine: scripts get ample time.
        settings.allowance = [this](std::chrono::milliseconds limit) {
            limits.push_back(limit);
            return std::max<std::chrono::milliseconds>(limit, std::chrono::seconds(120));
        };
        settings.print = [this](std::string_view line) { logLines.emplace_back(line); };
        // The stand-in answers at once: the waits between a script's attempts are not slept.
        settings.pause = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        return std::make_shared<ScriptAction>(std::move(settings));
    }
    // The calls of one command stand-in, in order.
    std::vector<nlohmann::json> commands(const std::string& which) {
        std::vector<nlohmann::json> out;
        std::ifstream in(commandLog);
        for (std::string line; std::getline(in, line);)
            if (nlohmann::json call = nlohmann::json::parse(line); call["command"] == which)
                out.push_back(call);
        return out;
    }

private:
    QByteArray savedPath_;
};

} // namespace mirelo::test
