// User-interface automation that acts on an in-process Pro Tools stand-in directly, one action
// per call, without scripts: for tests of the Pro Tools operations that are about their PTSL
// work. Tests of the scripts themselves go through ScriptAction and the osascript stand-in.
#pragma once

#include "ui_automation.h"
#include "standin.h"

#include <string>
#include <utility>
#include <vector>

namespace mirelo::test {

class StandinUi final : public UiAutomation {
public:
    explicit StandinUi(standin::Standin& standin) : standin_(standin) {}

    // The answer word of one action.
    std::string act(const std::string& name, nlohmann::json args = nlohmann::json::array()) {
        auto reply = standin_.control({{"action", "ui"}, {"name", name}, {"args", std::move(args)}});
        return reply.value("output", "");
    }

    QCoro::Task<ScriptRun> runAppleScript(std::string, std::vector<std::string>,
                                          std::chrono::milliseconds) override {
        co_return ScriptRun{1, "", "StandinUi runs no scripts"};
    }
    QCoro::Task<void> dismissAutomationMismatch() override {
        act("dismissAutomationMismatch");
        co_return;
    }
    QCoro::Task<void> prepareProTools() override {
        act("prepareProTools");
        co_return;
    }
    QCoro::Task<void> deleteTrack() override {
        act("deleteTrack");
        co_return;
    }
    QCoro::Task<void> skipMissingFiles() override {
        act("skipMissingFiles");
        co_return;
    }
    QCoro::Task<std::string> dismissFrameRateAlert() override {
        auto word = act("dismissFrameRateAlert");
        co_return word.find("dismissed") != std::string::npos ? "dismissed" : "not_found";
    }
    QCoro::Task<void> tabToNextClipBoundary() override {
        act("tabToNextClipBoundary");
        co_return;
    }
    QCoro::Task<void> closeVideoWindow() override {
        act("closeVideoWindow");
        co_return;
    }
    QCoro::Task<void> closeColorPaletteProTools() override {
        act("closeColorPaletteProTools");
        co_return;
    }
    QCoro::Task<void> colorTrackProTools(int row, int column) override {
        act("colorTrackProTools", {row, column});
        co_return;
    }
    QCoro::Task<void> setTrackHeight(int channelWidth) override {
        act("setTrackHeight", {channelWidth});
        co_return;
    }
    QCoro::Task<void> duplicateTrack(int count) override {
        act("duplicateTrack", {count});
        co_return;
    }

private:
    standin::Standin& standin_;
};

} // namespace mirelo::test
