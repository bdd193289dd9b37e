/*
 * Works out rows, pill, bars and issue lists from the arguments alone: the functions keep no
 * state, so they can be called in any order and again for every new set of inputs. JSON is read
 * through pointers that are null where a value is absent, which lets nested lookups run without
 * checks in between. With several AAFs the pill is folded from the light of each page, and a
 * single session is passed on to computeSessionStatus. The two bars read the same phase, error and
 * progress label, so a phase change has to be followed through both.
 */
#include "ui/analysing/analyzing_dialog_model.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace mirelo {
namespace {

// The result points into `object` and is valid only while that JSON lives unchanged. A null
// parent, a parent that is no object, a missing key and a JSON null all give null, so lookups
// chain: without "aaf_metadata", `tier1` is null and so is its "type".
const Json* member(const Json* object, const char* key) {
    if (!object || !object->is_object())
        return nullptr;
    const auto it = object->find(key);
    if (it == object->end() || it->is_null())
        return nullptr;
    return &*it;
}

// A value of the description as text: strings as they are, numbers and flags as JSON writes them.
QString text(const Json& value) {
    // Strings are taken out directly because dump() would put them in quotes; the number 48000
    // dumps as "48000".
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString frameRateText(const Json& value) {
    if (!value.is_number())
        return text(value);
    const double rate = value.get<double>();
    // Whole rates lose their decimals and others get exactly three: 25.0 gives "25", 29.97 gives
    // "29.970". The finite test comes first because infinity equals its own floor and must not
    // reach the integer cast.
    if (std::isfinite(rate) && rate == std::floor(rate))
        return QString::number(qint64(rate));
    return QString::number(rate, 'f', 3);
}

} // namespace

QList<MetaRow> buildMetadataRows(const Json& metadata) {
    QList<MetaRow> rows;
    const Json* session = member(&metadata, "session_info");
    const Json* aaf = member(&metadata, "aaf_metadata");
    const Json* tier1 = member(aaf, "tier_1");
    const Json* tier2 = member(aaf, "tier_2");
    const Json* tier3 = member(aaf, "tier_3");
    const Json* summary = member(&metadata, "summary");
    // A null value adds no row, so the calls below need no checks, and their order is the order on
    // the card.
    const auto add = [&rows](const char* label, const Json* value, const QString& suffix = {}) {
        if (value)
            rows.append({QString::fromLatin1(label), text(*value) + suffix});
    };

    add("Sample rate", member(session, "sample_rate"), QStringLiteral(" Hz"));
    add("Bit depth", member(session, "bit_depth"), QStringLiteral("-bit"));
    if (const Json* fps = member(session, "timeline_fps"))
        rows.append({QStringLiteral("Frame rate"), frameRateText(*fps) + QStringLiteral(" fps")});
    add("Start TC", member(session, "timecode_start"));
    add("Duration", member(session, "duration_timecode"));
    add("Type", member(tier1, "type"));
    add("Media", member(tier1, "media_status"));
    if (const Json* software = member(tier2, "source_software")) {
        // The version is optional: without it the joined text ends in a space, which trimmed()
        // removes.
        const Json* version = member(tier2, "source_software_version");
        rows.append({QStringLiteral("Source"),
                     (text(*software) + QLatin1Char(' ') + (version ? text(*version) : QString()))
                         .trimmed()});
    }
    add("Format", member(tier3, "version_format"));
    add("Created", member(tier3, "creation_date"));
    add("Audio tracks", member(summary, "total_audio_tracks"));
    add("Clips", member(summary, "total_clips"));
    return rows;
}

std::optional<AafCheckLight> pageLight(const AnalyzingPage& page) {
    if (!page.checkResult)
        return std::nullopt;
    return computeAafCheckVerdict(*page.checkResult).light;
}

// With pages the worst finding wins, so the order of the tests below is the ranking: workflow
// error, failed page, page to review, ready, still analyzing.
SessionStatus analyzingStatus(const AnalyzingDialogInputs& inputs) {
    if (!inputs.paged())
        return computeSessionStatus(inputs.metadata, inputs.checkResult, inputs.error,
                                    inputs.checkProgress);
    if (inputs.error)
        return {SessionStatusLevel::error, QStringLiteral("Cannot import")};
    // A page without a result has an empty light, which equals no value and so never matches. One
    // failed page therefore turns the pill red while others are still being checked.
    const auto any = [&](AafCheckLight light) {
        return std::any_of(inputs.pages->begin(), inputs.pages->end(),
                           [light](const AnalyzingPage& page) { return pageLight(page) == light; });
    };
    if (any(AafCheckLight::fail))
        return {SessionStatusLevel::error, QStringLiteral("Critical issues")};
    if (any(AafCheckLight::warn))
        return {SessionStatusLevel::warning, QStringLiteral("Needs review")};
    // An empty list would pass all_of, but paged() has already ruled that out. Results alone are
    // not enough: while the phase is still classifying, the pill stays at "Analyzing".
    const bool allChecked =
        std::all_of(inputs.pages->begin(), inputs.pages->end(),
                    [](const AnalyzingPage& page) { return page.checkResult.has_value(); });
    if (allChecked && inputs.phase == QLatin1String(analysis_phase::done))
        return {SessionStatusLevel::ok, QStringLiteral("Ready to import")};
    return {SessionStatusLevel::loading, QStringLiteral("Analyzing")};
}

BarView parsingBar(const AnalyzingDialogInputs& inputs) {
    // A session that was parsed stays parsed when a later step fails: the error belongs to
    // that step, not to the parsing.
    if (inputs.phase == QLatin1String(analysis_phase::classifying) ||
        inputs.phase == QLatin1String(analysis_phase::done))
        return {BarIcon::check, QStringLiteral("Done"), 1.0, BarColour::green, false};
    if (inputs.error)
        return {BarIcon::cross, QStringLiteral("Failed"), 0.0, BarColour::red, false};
    // The progress label is shared with the classifying bar, so it is used here only in the
    // parsing phase; earlier phases show the fixed text.
    const bool labelled = inputs.phase == QLatin1String(analysis_phase::parsing) &&
                          inputs.progressLabel && !inputs.progressLabel->isEmpty();
    return {BarIcon::spinner, labelled ? *inputs.progressLabel : QStringLiteral("Reading…"),
            std::nullopt, BarColour::accent, false};
}

BarView classifyingBar(const AnalyzingDialogInputs& inputs) {
    // A classification that failed without failing the workflow: the project stays shown
    // unclassified, which the bar must not present as finished.
    if (inputs.classificationFailed && !inputs.error)
        return {BarIcon::cross, QStringLiteral("Failed"), 0.0, BarColour::faint, true};
    const bool active = inputs.phase == QLatin1String(analysis_phase::classifying);
    const bool finished = inputs.phase == QLatin1String(analysis_phase::done);
    const bool failed = inputs.error.has_value();
    const bool waiting = !active && !finished;
    // No fraction exists without a total, which also avoids dividing by zero. The cast comes
    // before the division to keep the decimals, and the clamp holds the bar at full if `done`
    // exceeds `total`.
    const std::optional<double> fraction =
        inputs.total > 0 ? std::optional(std::clamp(double(inputs.done) / inputs.total, 0.0, 1.0))
                         : std::nullopt;

    BarView bar;
    if (failed || waiting) {
        bar.status = QStringLiteral("Waiting…");
    } else if (finished) {
        bar.status = inputs.total > 0 ? QStringLiteral("%1 clips").arg(inputs.total)
                                      : QStringLiteral("Done");
    } else if (inputs.progressLabel && !inputs.progressLabel->isEmpty()) {
        bar.status = *inputs.progressLabel;
    } else if (fraction) {
        // With 3 of 8 clips the fraction is 0.375 and the text "3 / 8 · 38%". The counts are
        // printed as given; only the percentage comes from the clamped fraction.
        bar.status = QStringLiteral("%1 / %2 · %3%")
                         .arg(inputs.done)
                         .arg(inputs.total)
                         .arg(qRound(*fraction * 100));
    } else {
        bar.status = QStringLiteral("Starting…");
    }

    bar.icon = finished && !failed ? BarIcon::check
               : active && !failed ? BarIcon::spinner
                                   : BarIcon::ring;
    // An active run with no total leaves the fill empty, which means running without a known
    // fraction, unlike 0.0 for a bar that has not started.
    if (finished)
        bar.fill = 1.0;
    else if (failed || waiting)
        bar.fill = 0.0;
    else
        bar.fill = fraction;
    bar.colour = failed ? BarColour::faint : finished ? BarColour::green : BarColour::accent;
    bar.dimmed = waiting || failed;
    return bar;
}

// The workflow's entries are appended behind the check's own in each list, and nothing is merged,
// so equal entries appear twice.
IssuesView issuesOf(const std::optional<AafCheckResult>& check,
                    const QList<CheckEntry>& workflowIssues) {
    IssuesView view;
    if (check) {
        const AafCheckVerdict verdict = computeAafCheckVerdict(*check);
        view.fails = verdict.fails;
        view.reviews = verdict.reviews;
    }
    // Any status other than fail counts as a line to review.
    for (const CheckEntry& entry : workflowIssues)
        (entry.status == CheckStatus::fail ? view.fails : view.reviews).append(entry);
    return view;
}

bool shownIssueValue(const QString& value) {
    return !value.isEmpty() && value != QStringLiteral("\u2014");
}

int clampPageIndex(int index, qsizetype count) {
    // The early return keeps std::clamp from getting an upper bound of -1 below its lower bound of
    // 0, which is undefined. With 3 pages, index 5 becomes 2 and -1 becomes 0.
    if (count <= 0)
        return 0;
    return std::clamp(index, 0, int(count) - 1);
}

} // namespace mirelo
