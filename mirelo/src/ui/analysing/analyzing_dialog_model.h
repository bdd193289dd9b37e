// What the analysing dialog shows, worked out from its inputs without any widget: the session
// rows, the status pill, the two progress bars and the issue rows. The dialog only draws these.
#pragma once

#include "core/model/aaf_check_result.h"
#include "core/support/json_fields.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mirelo {

// Phases of a workflow as the dialog reads them.
namespace analysis_phase {
inline constexpr auto reading = "reading";
inline constexpr auto metadata = "metadata";
inline constexpr auto parsing = "parsing";
inline constexpr auto classifying = "classifying";
inline constexpr auto done = "done";
} // namespace analysis_phase

// One line of the session information.
struct MetaRow {
    QString label;
    QString value;

    bool operator==(const MetaRow&) const = default;
};

// The rows of the session information of an info description (`session_info`, `aaf_metadata`
// and `summary`), each only when its source value is there.
QList<MetaRow> buildMetadataRows(const Json& metadata);

// One AAF of several, as the pager shows it.
struct AnalyzingPage {
    std::optional<AafCheckResult> checkResult;
    std::optional<Json> metadata;
    QString name;
};

// The result of an export: the path of the saved report, none when the user cancelled, or
// why it failed.
using ExportOutcome = Result<std::optional<QString>>;
using ExportAction = std::function<QCoro::Task<ExportOutcome>()>;

// Everything the dialog shows; the home page hands in a new set at every step.
struct AnalyzingDialogInputs {
    QString phase = QString::fromLatin1(analysis_phase::reading);
    bool fromAaf = true;
    std::optional<Json> metadata;
    int done = 0;
    int total = 0;
    std::optional<QString> error;
    std::optional<AafCheckResult> checkResult;
    // Whether a missing check result is still on its way or failed.
    AafCheckProgress checkProgress = AafCheckProgress::pending;
    // What the workflow found itself (clips without extracted audio, a classification that
    // failed), listed with the check's issues.
    QList<CheckEntry> workflowIssues;
    // The classification ended without a classified project.
    bool classificationFailed = false;
    ExportAction exportAction;
    std::function<void()> closeAction;
    std::optional<QList<AnalyzingPage>> pages;
    std::optional<QString> progressLabel;

    bool paged() const { return pages && !pages->isEmpty(); }
};

// The pill: the paged status with several AAFs, else the one session's.
SessionStatus analyzingStatus(const AnalyzingDialogInputs& inputs);

// The light of one page's check result; none while it has not answered.
std::optional<AafCheckLight> pageLight(const AnalyzingPage& page);

enum class BarIcon { spinner, check, cross, ring };
enum class BarColour { accent, green, red, faint };

// One progress bar as drawn: icon, status text, fill (none: running without a known
// fraction), colour and whether title and status are dimmed.
struct BarView {
    BarIcon icon = BarIcon::ring;
    QString status;
    std::optional<double> fill;
    BarColour colour = BarColour::accent;
    bool dimmed = false;

    bool operator==(const BarView&) const = default;
};

BarView parsingBar(const AnalyzingDialogInputs& inputs);
BarView classifyingBar(const AnalyzingDialogInputs& inputs);

// The issues panel: the failures first, then the lines to review; the check's and the
// workflow's own.
struct IssuesView {
    QList<CheckEntry> fails;
    QList<CheckEntry> reviews;

    bool empty() const { return fails.isEmpty() && reviews.isEmpty(); }
    QList<CheckEntry> rows() const { return fails + reviews; }
};

IssuesView issuesOf(const std::optional<AafCheckResult>& check,
                    const QList<CheckEntry>& workflowIssues = {});

// A value worth showing beside an issue's label: not empty and not the dash of no value.
bool shownIssueValue(const QString& value);

// The page index kept within a list of `count` pages.
int clampPageIndex(int index, qsizetype count);

} // namespace mirelo
