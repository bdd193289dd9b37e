#pragma once

#include "common/result.hpp"
#include "core/model/categories.h"
#include "core/support/print.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

namespace mirelo {

// What the clip classifier program made of one clip.
struct ClassifierResult {
    Category category = Category::unknown;
    std::optional<double> confidence;
    std::optional<std::map<Category, double>> stemMasses;
    std::optional<QString> subId;

    bool operator==(const ClassifierResult&) const = default;
};

// A verdict, or the error of a run whose text starts with a line break and "Critical error in
// clipClassification:", then names the clip and the cause. Failures are returned, not
// thrown: nothing escapes an awaited call.
using ClipClassification = common::BasicResult<ClassifierResult, QString>;

// Environment variable naming an AmbroLight program to run in place of the one beside the
// application (for working on the classifier). Only an absolute path to a file is taken.
inline constexpr auto ambroLightOverrideVariable = "MIRELO_AMBROLIGHT_PATH";

// The override when it names an existing file by an absolute path, else
// "<folder of the application's executable>/../lib/mirelo/AmbroLight", which holds for an
// installed application and for a build tree alike. Never a path relative to the working
// folder: that would run whatever program sits there.
QString ambroLightProgramPath(const QString& applicationDir, const QString& overridePath);

// One of the classifier model's own labels and the catalogue entry it stands for.
struct ModelLabel {
    const char* label;
    const char* subId;
};

// The model's labels other than "silence", which stands for no entry.
std::span<const ModelLabel> modelLabels();

// Label of the classifier -> (category, catalogue sub-category id when the label is one of
// the model's own labels).
std::pair<Category, std::optional<QString>> classifyModelLabel(const QString& label);

// Readers of the program's output block; each takes the first match in the whole text.
std::optional<QString> parseAmbroLabel(const QString& output);
std::optional<QString> parseAmbroStem(const QString& output);
std::optional<double> parseAmbroConfidence(const QString& output);
std::optional<std::map<Category, double>> parseAmbroStemMasses(const QString& output);

// The category of one of the four stem words ("dialogue", "music", "effects", "silence").
std::optional<Category> stemCategory(const QString& word);

// The verdict of a whole output block, as clipClassification builds it; throws
// std::runtime_error when the block has no label.
ClassifierResult resultFromAmbroOutput(const QString& output);

struct ClipClassifierConfig {
    QString programPath;
    // A run still going after this long is killed with SIGKILL.
    std::chrono::milliseconds timeout{30000};
    // Output beyond this (both channels together) is not the verdict block: the run is
    // killed and fails instead of filling memory.
    qint64 maxOutputBytes = qint64(4) << 20;
    PrintFn print = printToStdout;
};

// The application's settings: the program beside the executable (or the override).
ClipClassifierConfig defaultClipClassifierConfig();

// Runs AmbroLight on clips and keeps every successful verdict for the run. Calls run on
// the UI thread and may overlap; each owns its child process.
class ClipClassifier {
public:
    explicit ClipClassifier(ClipClassifierConfig config);

    // The verdict for the file, or for samples start..end of it. A verdict is reused only while the
    // file keeps its size and modification time, so a file replaced under the same name is
    // classified again.
    QCoro::Task<ClipClassification> classify(QString path, std::optional<std::int64_t> start = {},
                                             std::optional<std::int64_t> end = {});

    // How many times a program start was attempted (cache hits start none), and how many of
    // those found no program to run.
    int processStarts() const { return processStarts_; }
    int startFailures() const { return startFailures_; }
    const ClipClassifierConfig& config() const { return config_; }

private:
    // The verdict, or the cause of the failure.
    QCoro::Task<common::BasicResult<ClassifierResult, QString>>
    run(QString path, std::optional<std::int64_t> start, std::optional<std::int64_t> end);

    ClipClassifierConfig config_;
    std::map<QString, ClassifierResult> cache_;
    int processStarts_ = 0;
    int startFailures_ = 0;
};

} // namespace mirelo
