#pragma once

#include "core/support/json_fields.h"
#include "core/support/result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirelo {

// How one line of the AAF check report came out.
enum class CheckStatus { pass, warn, info, fail };

// "pass", "fail", "warn"/"warning"/"review"; anything else, absent included, is information.
CheckStatus checkStatusFromString(const std::optional<QString>& status);

// One line of the AAF check report.
struct CheckEntry {
    QString key;
    QString label;
    // The item's value as text whatever its kind; an absent value shows as a dash.
    QString value = QStringLiteral("\u2014");
    CheckStatus status = CheckStatus::info;
    // Only the lines the application adds itself carry one; the service never sends it.
    std::optional<QString> explanation;
    std::optional<QString> action;
    // The linked files the check could not find (its detail lists the first of them) and how
    // many are missing in all, so that the report can name them.
    QStringList missingFiles;
    qsizetype missingCount = 0;

    bool operator==(const CheckEntry&) const = default;
};

// The application's reading of the service's check report. The report's own verdict is not
// kept: the application derives its verdict from the lines.
struct AafCheckResult {
    QList<CheckEntry> summary;  // the critical checks
    QList<CheckEntry> fileInfo; // file information, never counted as an issue
    QList<CheckEntry> advisory; // optional checks

    // Items that are not objects are dropped; a value of the wrong kind (a label that is a
    // number, an `overall` status that is not text) is an error.
    static Result<AafCheckResult> fromJson(const Json& report);
};

// Completes the service's check report in place with what only the info description of the
// same AAF knows: the video rate, the session's bit depth, the start and end timecodes and the
// advisory on a start at zero. With drop-frame timecode the composition length becomes a
// drop-frame label too, so that start, length and end count alike. Wrong kinds of values in the
// report are an error.
Result<void> mergeCheckTimecodes(Json& report, const Json& info);

enum class AafCheckLight { pass, warn, fail };

struct AafCheckVerdict {
    AafCheckLight light = AafCheckLight::pass;
    QList<CheckEntry> fails;
    QList<CheckEntry> reviews;
    QString message;

    // The failures, then the lines that need review.
    QList<CheckEntry> issues() const { return fails + reviews; }
};

AafCheckVerdict computeAafCheckVerdict(const AafCheckResult& result);

// "<n> <one>" or "<n> <many>".
QString pluralise(qsizetype count, const QString& one, const QString& many);

enum class SessionStatusLevel { loading, ok, warning, error };

// The short status shown in the analysing dialog's pill.
struct SessionStatus {
    SessionStatusLevel level = SessionStatusLevel::loading;
    QString text;

    bool operator==(const SessionStatus&) const = default;
};

// Where the AAF check stands while a session is analysed: a check that has not answered yet
// must not read like one that failed, and a failed one must not read like a clean one.
enum class AafCheckProgress { pending, failed };

// `check` is the result once it is back; `progress` tells, while there is none, whether it is
// still on its way or failed.
SessionStatus computeSessionStatus(const std::optional<Json>& info,
                                   const std::optional<AafCheckResult>& check,
                                   const std::optional<QString>& error,
                                   AafCheckProgress progress = AafCheckProgress::pending);

} // namespace mirelo
