#pragma once

#include "core/model/aaf_check_result.h"
#include "io/file_dialogs.h"
#include "core/support/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace mirelo {

// What the report needs besides the check: where our logo is, the maker's web address shown
// and linked in the header and footer, and the typeface (installed with the application; the
// report is drawn offline).
struct PdfReportSettings {
    QString logoPath;
    QString makerAddress = QStringLiteral("https://tarvo.example");
    QString fontFamily = QStringLiteral("Inter");
};

// The logo as installed beside the application ("<bin>/../share/mirelo/assets/logo/..."); the
// build tree has the same layout.
PdfReportSettings defaultPdfReportSettings(const QString& applicationDir);

// The AAF check as an A4 PDF report: verdict, warnings and failures with their explanations,
// the summary checks and the file information, with header and footer on every page.
// Keeps no state between exports.
class AafCheckPdfExport {
public:
    // Builds the report, then asks for a file ("Save AAF report", offering
    // "aaf-report-<stem>-YYYYMMDD-HHMMSS.pdf") and writes it there. The path written, or none
    // when the user cancelled; an error when building or writing failed (nothing is written
    // then, and when building failed no dialog was opened).
    static Result<std::optional<QString>>
    exportAndSave(qint64 analysisMs, const AafCheckResult& result, const QString& aafName,
                  FileDialogs& dialogs, const PdfReportSettings& settings);
    // The PDF's bytes; `now` is the generation time shown in the header.
    static Result<QByteArray> build(qint64 analysisMs, const AafCheckResult& result,
                                    const QString& aafName, const PdfReportSettings& settings,
                                    const QDateTime& now = QDateTime::currentDateTime());

    // The default file name's stem: the name without its last extension, every run of
    // characters outside A-Z a-z 0-9 . _ - as one "_", after "aaf-report-".
    static QString safeFilename(const QString& aafName);
    static QString defaultFileName(const QString& aafName, const QDateTime& now);
    static QString pad2(int value);
    static QString plural(qsizetype count, const QString& one, const QString& many);
};

} // namespace mirelo
