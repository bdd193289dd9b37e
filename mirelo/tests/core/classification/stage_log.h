// What a classification stage prints, for the tests of the stages.
#pragma once

#include "core/support/print.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mirelo::testing_support {

// Keeps the lines a stage prints.
struct Recorder {
    QStringList lines;
    PrintFn fn() {
        return [this](const QString& line) { lines.append(line); };
    }
};

// Runs `stage(json, print)` and expects it to change nothing and print nothing.
template <class Stage> void expectLeftAlone(nlohmann::ordered_json& json, Stage&& stage) {
    const nlohmann::ordered_json before = json;
    Recorder log;
    stage(json, log.fn());
    EXPECT_EQ(json, before);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace mirelo::testing_support
