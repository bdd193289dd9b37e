// The Pro Tools service aimed at the stand-in in this process, for the tests of its operations:
// every log line kept, the short waits recorded instead of slept through, and the user-interface
// actions performed on the stand-in directly (StandinUi). A test that needs other settings
// changes those of standinSettings() and configures a service with them.
#pragma once

#include "services/protools/pstl_service.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "standin_ui.h"
#include "support.h"
#include "wait.h"

namespace mirelo::test {

class PstlStandinTest : public standin::test::StandinTest {
protected:
    // The service under test; configure() replaces it.
    std::unique_ptr<PstlService> pstl;
    std::vector<std::string> logLines;
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> onPause;
    // How long a call waits for its answer (none: its nominal limit); an import (nominal limit
    // 300 s), whose weaver read can take long on a loaded machine, waits `importLimit` when one
    // is given. Read whenever the service makes its client, so a test may change them after SetUp.
    std::optional<std::chrono::milliseconds> callLimit = std::chrono::milliseconds(5000);
    std::optional<std::chrono::milliseconds> importLimit;
    // The client's own diagnostic lines go to logLines too.
    bool keepClientLog = false;

    void SetUp() override {
        StandinTest::SetUp();
        configure(standinSettings());
    }

    PstlService::Settings standinSettings() {
        PstlService::Settings s;
        s.clientOptions = [this] {
            PtslClientOptions o;
            o.port = standin_->port();
            o.log = [this](std::string_view line) {
                if (keepClientLog)
                    logLines.emplace_back(line);
            };
            o.waitFor = [this](std::chrono::seconds nominal) {
                if (importLimit && nominal >= std::chrono::seconds(300))
                    return *importLimit;
                return callLimit.value_or(std::chrono::milliseconds(nominal));
            };
            return o;
        };
        s.log = [this](std::string_view line) { logLines.emplace_back(line); };
        s.ui = std::make_shared<StandinUi>(*standin_);
        s.roundWait = []() -> QCoro::Task<void> { co_return; };
        s.pause = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            pauses.push_back(wait);
            if (onPause)
                onPause();
            co_return;
        };
        return s;
    }
    // A service with `settings` in place of the one before, which closes its connection.
    void configure(PstlService::Settings settings) {
        pstl.reset();
        pstl = std::make_unique<PstlService>(std::move(settings));
    }

    // The index of the first line that holds `text`; the number of lines when none does.
    std::size_t firstLineWith(std::string_view text) const {
        return static_cast<std::size_t>(
            std::find_if(logLines.begin(), logLines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
            logLines.begin());
    }
    // Whether a line holds `text`, or is `line` exactly.
    bool logged(std::string_view text) const { return firstLineWith(text) < logLines.size(); }
    bool loggedLine(std::string_view line) const {
        return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
    }
    std::string allLines() const {
        std::string all;
        for (const auto& l : logLines)
            all += l + "\n";
        return all;
    }

    std::vector<std::string> trackNames() {
        std::vector<std::string> names;
        for (const auto& t : tracks())
            names.push_back(t["name"]);
        return names;
    }
    // The session's track names that are in `names`, in session order.
    std::vector<std::string> orderOf(const std::vector<std::string>& names) {
        std::vector<std::string> order;
        for (const auto& n : trackNames())
            if (std::find(names.begin(), names.end(), n) != names.end())
                order.push_back(n);
        return order;
    }
    // "channel:name@start-end" of every clip on the track, by channel and start.
    std::vector<std::string> clipsOn(const std::string& name) {
        std::vector<std::tuple<int, std::int64_t, std::string>> rows;
        const nlohmann::json clips = track(name)["clips"];
        for (const auto& c : clips)
            rows.emplace_back(c["channel"].get<int>(), c["start"].get<std::int64_t>(),
                              c["name"].get<std::string>() + "@" +
                                  std::to_string(c["start"].get<std::int64_t>()) + "-" +
                                  std::to_string(c["end"].get<std::int64_t>()));
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (const auto& [channel, start, text] : rows)
            out.push_back(std::to_string(channel) + ":" + text);
        return out;
    }
    // The stand-in answers `command` as `fault` says (an error, no answer, a number of times).
    void fault(const std::string& command, nlohmann::json fault) {
        control({{"action", "set_fault"}, {"command", command}, {"fault", std::move(fault)}});
    }
    // The user-interface actions performed on the stand-in, in order.
    std::vector<std::string> uiActions() {
        std::vector<std::string> names;
        const nlohmann::json log = control({{"action", "ui_log"}});
        for (const auto& a : log["actions"])
            names.push_back(a["name"]);
        return names;
    }
};

} // namespace mirelo::test
