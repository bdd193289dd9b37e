// What a split run is given and what it reports: the eight steps every pass goes through, the
// update the run sends about one step of one pass, and the inputs of one run.
#pragma once

#include "core/model/clip_movement.h"
#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/model/session_data.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/splitter/output_session.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace mirelo {

enum class SplitStepStatus { running, done, error };

// One report about one step of one pass of a run.
struct SplitStepUpdate {
    int sessionIndex = 0; // the pass, from 0
    int sessionCount = 0; // passes of the run; a fork run has one more than it has outputs
    QString outputFilename;
    int stepIndex = 0; // into splitSteps
    SplitStepStatus status = SplitStepStatus::running;
    std::optional<QString> detail = std::nullopt; // a note when done, the error text on error
};

struct SplitStep {
    const char* name;
    const char* description;
};

// The steps of one pass; their indices are fixed.
inline constexpr std::array<SplitStep, 8> splitSteps{{
    {"Opening session", "Creating or opening the output session"},
    {"Preparing tracks", "Matching tracks to Pro Tools session"},
    {"Importing", "Importing session data into Pro Tools"},
    {"Applying movements", "Moving clips to target tracks"},
    {"Combining stereo", "Merging L/R mono pairs into stereo tracks"},
    {"Cleaning up tracks", "Removing out-of-scope tracks and reordering"},
    {"Template matching", "Moving clips into template tracks"},
    {"Coloring tracks", "Coloring tracks in Pro Tools"},
}};

// Everything one run reads, taken at the moment it starts.
struct SplitInputs {
    QStringList originalTrackNames; // the AAF's audio track names, by AAF track index
    std::optional<MultiAafManifest> manifest;
    QList<ClipMovement> movements;
    std::function<void(const QString&)> onProgress;
    std::function<void(const SplitStepUpdate&)> onStep;
    QList<OutputSession> outputs;
    Project project;
    std::optional<QString> templatePath;
    SessionData sessionData;
    ImportSettings settings;
    bool fromAaf = true;
    QString sourcePath; // the AAF, or the .ptx of the session open when the split began
};

// One split run: the error texts it met, empty when every pass succeeded.
using SplitFunction = std::function<QCoro::Task<QStringList>(SplitInputs)>;

} // namespace mirelo
