// The PDF report read back with poppler: document information, page size, the texts in
// order, the flow onto further pages, the file name and the save step.
#include "common/build_paths.hpp"
#include "full_disk.h"
#include "pdf_tools.h"
#include "services/pdf/aaf_check_pdf_export.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace mirelo {
namespace {

using ::testing::HasSubstr;

// Needs a QCoreApplication, since the settings are derived from its program folder. The address is
// replaced by a fixed one because the page tests look for exactly that text. The other settings
// keep the application's defaults, so the reports are drawn with its own logo and typeface.
PdfReportSettings testSettings() {
    // The logo as the application finds it: the build tree has the installed layout.
    PdfReportSettings settings = defaultPdfReportSettings(QCoreApplication::applicationDirPath());
    settings.makerAddress = QStringLiteral("https://tarvo.example/aaf");
    return settings;
}

// Sets only these four fields. A test that needs action, missingFiles or missingCount sets them on
// the returned entry.
CheckEntry entry(QString key, QString label, QString value, CheckStatus status) {
    CheckEntry e;
    e.key = std::move(key);
    e.label = std::move(label);
    e.value = std::move(value);
    e.status = status;
    return e;
}

// The order of the summary matters: troubledResult() replaces the entries at 2 and 3, and the
// media card test changes the one at 4. The five summary entries are the 5 in "All 5 critical
// checks passed."; the advisory entry passes too but is not counted there.
AafCheckResult cleanResult() {
    AafCheckResult r;
    r.summary = {entry("frame_rate", "Video rate", "25 fps", CheckStatus::pass),
                 entry("edit_rate_vs_picture", "Edit rate", "25 fps", CheckStatus::pass),
                 entry("sample_rate", "Sample rate", "48 kHz", CheckStatus::pass),
                 entry("bit_depth", "Bit depth", "24-bit", CheckStatus::pass),
                 entry("media_handling", "Media handling", "Embedded", CheckStatus::pass)};
    r.fileInfo = {
        entry("producer", "Producer", "Pro Tools 2023.12", CheckStatus::info),
        entry("composition_length", "Composition length", "00:42:10:05", CheckStatus::info),
        entry("aaf_start", "Start TC", "01:00:00:00", CheckStatus::info),
        entry("aaf_end", "End TC", "01:42:10:05", CheckStatus::info),
        entry("tracks", "Audio tracks", "24", CheckStatus::info)};
    r.advisory = {entry("handle_length", "Handle length", "2.0 s", CheckStatus::pass)};
    return r;
}

// One failure and three warnings, the numbers behind "1 critical issue found" and "3 items need
// review". The three are one summary entry (bit depth) and two advisory ones (zero start,
// duplicate clips), so the count has to cover both lists.
AafCheckResult troubledResult() {
    AafCheckResult r = cleanResult();
    r.summary[2] = entry("sample_rate", "Sample rate", "44.1 kHz", CheckStatus::fail);
    r.summary[3] = entry("bit_depth", "Bit depth", "16-bit", CheckStatus::warn);
    r.advisory.append(
        entry("start_tc_zero", "Start timecode at zero", "00:00:00:00", CheckStatus::warn));
    r.advisory.append(entry("duplicate_clips", "Duplicate clips", "\u2014", CheckStatus::warn));
    return r;
}

// GoogleTest makes a new object for each test, so the folder and the report counter start afresh,
// and the folder is removed with the object.
class PdfReport : public ::testing::Test {
protected:
    // A skip in SetUp() keeps the test body from running, so a machine without the tools shows
    // skipped tests instead of failures.
    void SetUp() override {
        if (!pdf_tools::available())
            GTEST_SKIP() << "poppler's pdfinfo, pdftotext and pdftoppm are not installed";
    }

    // Builds a report and stores it as a file for the poppler tools. Problems are recorded with
    // EXPECT because the ASSERT macros need a function that returns void; a failed build gives an
    // empty path. The default of 12300 ms is what the tests expect to read as "Analysed in 12.3
    // s".
    QString write(const AafCheckResult& result, const QString& name, qint64 ms = 12300) {
        auto bytes = AafCheckPdfExport::build(ms, result, name, testSettings(), now);
        EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().toStdString());
        if (!bytes)
            return {};
        // The counter gives report-1.pdf, report-2.pdf and so on, so a loop over several cases
        // does not overwrite its earlier reports.
        const QString path = dir.filePath(QStringLiteral("report-%1.pdf").arg(++written));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
        // Leaving the function destroys the QFile, which flushes and closes it. The caller's tool
        // therefore reads a complete file.
        return path;
    }

    // Month, day, hour, minute and second all have one digit, so the expected date line also
    // proves the padding with zeros.
    const QDateTime now{QDate(2026, 3, 7), QTime(9, 5, 4)};
    QTemporaryDir dir;
    int written = 0;
};

TEST_F(PdfReport, DocumentInformationAndPage) {
    const QString path = write(cleanResult(), QStringLiteral("Reel 1 (final).aaf"));
    const auto info = pdf_tools::info(path);
    // The title keeps the name as given, with its spaces, brackets and extension, unlike the
    // cleaned name suggested for saving.
    EXPECT_EQ(info.value("Title"), "AAF Report \u2014 Reel 1 (final).aaf");
    EXPECT_EQ(info.value("Author"), "Tarvo AI");
    EXPECT_EQ(info.value("Creator"), "REV Uvedaru");
    // A4 in points: 210 mm / 25.4 * 72 = 595.28 and 297 mm / 25.4 * 72 = 841.89.
    EXPECT_THAT(info.value("Page size").toStdString(), HasSubstr("595.28 x 841.89 pts"));
    EXPECT_EQ(info.value("Pages"), "1");
    EXPECT_FALSE(info.value("CreationDate").isEmpty());
}

TEST_F(PdfReport, TextsInOrder) {
    // The case name is also passed as the name of the checked file, which is why it stands among
    // the expected texts. entry() sets no action, so explanations such as "The standard sample
    // rate" do not come from the test data.
    const struct {
        const char* name;
        AafCheckResult result;
        QStringList texts;
        QStringList absent;
    } cases[] = {
        {"clean",
         cleanResult(),
         {"AAF REPORT", "2026-03-07 09:05:04", "clean", "Analysed in 12.3 s", "Ready to import",
          "All 5 critical checks passed.", "SUMMARY", "Video rate", "25 fps", "PASS",
          "FILE INFORMATION", "Producer", "Pro Tools 2023.12", "TARVO AI", "REV Uvedaru",
          "https://tarvo.example/aaf"},
         {"WARNINGS & FAILURES", "REVIEW", "FAIL"}},
        {"troubled",
         troubledResult(),
         {"AAF REPORT",
          "2026-03-07 09:05:04",
          "troubled",
          "Analysed in 12.3 s",
          "1 critical issue found",
          "May block clean import.",
          "3 items need review",
          "Importable, but review recommended.",
          "WARNINGS & FAILURES",
          "Sample rate",
          "44.1 kHz",
          "FAIL",
          "The standard sample rate",
          "Bit depth",
          "16-bit",
          "REVIEW",
          "Bit depth determines",
          "Start timecode at zero",
          "00:00:00:00",
          "REVIEW",
          "Professional sessions usually",
          "Duplicate clips",
          "SUMMARY",
          "FILE INFORMATION",
          "Start TC",
          "01:00:00:00"},
         {"Ready to import"}},
        {"empty",
         AafCheckResult{},
         {"AAF REPORT", "Analysed in 12.3 s", "Ready to import", "All 0 critical checks passed.",
          "SUMMARY", "No entries.", "FILE INFORMATION"},
         {"WARNINGS & FAILURES"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = pdf_tools::text(write(c.result, QString::fromLatin1(c.name)));
        QString missing;
        // The result is negative when a text is not found after the ones before it, and that text
        // is put in missing. The order lets the troubled case ask for "REVIEW" twice, once for
        // each of two cards.
        EXPECT_GE(pdf_tools::inOrder(text, c.texts, &missing), 0)
            << "missing or out of order: " << missing.toStdString() << "\n"
            << text.toStdString();
        // The comparison is case-sensitive, so only the capital forms used for headings and badges
        // are ruled out.
        for (const QString& t : c.absent)
            EXPECT_FALSE(text.contains(t)) << t.toStdString();
    }
}

// The media card names the missing files the check found, the first ones and how many more,
// below its own explanation; a card without names has no such line.
TEST_F(PdfReport, MediaCardNamesTheMissingFiles) {
    // The count is the total, not the length of the list: 15 missing with 3 named gives "and 12
    // more", while 2 with 2 named gives no such ending. Without names the line is left out even
    // though 4 files are missing.
    const struct {
        const char* name;
        QStringList files;
        qsizetype count;
        QString line; // empty: no line
    } cases[] = {
        {"all listed",
         {"Dialog 01.wav", "FX_door.wav"},
         2,
         "Missing files: Dialog 01.wav, FX_door.wav"},
        {"more than listed",
         {"a.wav", "b.wav", "c.wav"},
         15,
         "Missing files: a.wav, b.wav, c.wav and 12 more"},
        {"none named", {}, 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafCheckResult r = cleanResult();
        // A reference into the summary, so the changes below reach the report. Status fail is what
        // gives the entry a card under "WARNINGS & FAILURES".
        CheckEntry& media = r.summary[4];
        media.value = QStringLiteral("All %1 linked files missing").arg(c.count);
        media.status = CheckStatus::fail;
        media.missingFiles = c.files;
        media.missingCount = c.count;
        // The line may wrap on the page. simplified() turns line breaks and runs of spaces into
        // single spaces, so it can be matched as one string.
        const QString text = pdf_tools::text(write(r, QString::fromLatin1(c.name))).simplified();
        QString missing;
        if (c.line.isEmpty()) {
            EXPECT_FALSE(text.contains("Missing files")) << text.toStdString();
            continue;
        }
        EXPECT_GE(pdf_tools::inOrder(text,
                                     {"WARNINGS & FAILURES", "Media handling",
                                      "The session will only work", c.line, "SUMMARY"},
                                     &missing),
                  0)
            << "missing or out of order: " << missing.toStdString() << "\n"
            << text.toStdString();
    }
}

// An issue whose value is a dash shows its label alone.
TEST_F(PdfReport, DashValueIsNotShown) {
    // Starting from an empty result leaves a single issue, which also checks the singular form "1
    // item needs review".
    AafCheckResult r;
    r.advisory = {entry("duplicate_clips", "Duplicate clips", "\u2014", CheckStatus::warn)};
    const QString text = pdf_tools::text(write(r, QStringLiteral("dash")));
    const qsizetype label = text.indexOf("Duplicate clips");
    ASSERT_GE(label, 0);
    // Searches 40 characters from the start of the label: 15 for "Duplicate clips" and 25 after
    // it, where a value would follow.
    EXPECT_FALSE(text.mid(label, 40).contains(QStringLiteral("\u2014"))) << text.toStdString();
    EXPECT_TRUE(text.contains("1 item needs review"));
}

TEST_F(PdfReport, ManyIssuesRunOntoFurtherPagesWithHeaderAndFooter) {
    AafCheckResult r = troubledResult();
    // Multiples of 3 fail and the rest are warnings: 14 failures (0, 3, ... 39) and 26 warnings.
    // The semicolon ends the number, so a search for "#1;" does not match "#10;".
    for (int i = 0; i < 40; ++i)
        r.advisory.append(entry(
            QStringLiteral("handle_%1").arg(i), QStringLiteral("Handle check #%1;").arg(i),
            QStringLiteral("%1 frames").arg(i), i % 3 ? CheckStatus::warn : CheckStatus::fail));
    for (int i = 0; i < 30; ++i)
        r.fileInfo.append(entry(QStringLiteral("info_%1").arg(i),
                                QStringLiteral("Information line #%1;").arg(i),
                                QStringLiteral("value %1").arg(i), CheckStatus::info));
    const QString path = write(r, QStringLiteral("many"));
    const int pages = pdf_tools::info(path).value("Pages").toInt();
    // Fatal, because with one page the loop below would say nothing about further pages.
    ASSERT_GE(pages, 2);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        // The same number as first and last page limits the text to that page, so a header or
        // footer elsewhere cannot hide a page that lacks one.
        const QString text = pdf_tools::text(path, page, page);
        EXPECT_TRUE(text.contains("AAF REPORT"));
        EXPECT_TRUE(text.contains("2026-03-07 09:05:04"));
        EXPECT_TRUE(text.contains("TARVO AI"));
        EXPECT_TRUE(text.contains("https://tarvo.example/aaf"));
    }
    // Nothing is lost between pages: every issue and every information line is there, in order.
    const QString all = pdf_tools::text(path);
    // The failures are expected in the order they were appended: #0;, #3;, #6; and so on up to
    // #39;. Other texts may stand between them.
    QStringList expected;
    for (int i = 0; i < 40; ++i)
        if (i % 3 == 0)
            expected << QStringLiteral("Handle check #%1;").arg(i);
    QString missing;
    EXPECT_GE(pdf_tools::inOrder(all, expected, &missing), 0) << missing.toStdString();
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(all.contains(QStringLiteral("Information line #%1;").arg(i))) << i;
}

// Outsized texts from the service (a label, a value, an action of thousands of words) give a
// report with its header and footer intact, not a failure.
TEST_F(PdfReport, OutsizedTextsStayInsideThePage) {
    // Two kinds of excess: strings of 300 or 400 letters with no space to break at, and 3000
    // separate words in one action. Label, value, action and file name are covered, in the
    // advisory list and in the summary.
    AafCheckResult r = cleanResult();
    QString words;
    for (int i = 0; i < 3000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    CheckEntry huge = entry("k", QString(400, QLatin1Char('L')), QString(400, QLatin1Char('V')),
                            CheckStatus::fail);
    huge.action = words;
    r.advisory.append(huge);
    r.summary.append(entry("long", QString(300, QLatin1Char('S')), QString(300, QLatin1Char('W')),
                           CheckStatus::warn));
    const QString path = write(r, QString(300, QLatin1Char('N')) + QStringLiteral(".aaf"));
    const int pages = pdf_tools::info(path).value("Pages").toInt();
    // At least one page is required, as otherwise the loop would pass without looking at anything.
    ASSERT_GE(pages, 1);
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdf_tools::text(path, page, page);
        EXPECT_TRUE(text.contains("AAF REPORT")) << page;
        EXPECT_TRUE(text.contains("TARVO AI")) << page;
    }
    // The last section must still be reached after the long texts before it.
    EXPECT_TRUE(pdf_tools::text(path).contains("FILE INFORMATION"));
}

// A plain TEST without the fixture: it needs no PDF tools and so runs where the report tests are
// skipped.
TEST(AafCheckPdfExportNames, SafeFilename) {
    // The final .aaf is dropped, and a run of characters other than ASCII letters, digits, dots,
    // dashes and underscores becomes one underscore. In "Reel 1 (final).mix.aaf" the space and
    // bracket before "final" give a single one, and ".mix" stays. Slashes are replaced too, so the
    // result has no folder part.
    const struct {
        QString name;
        QString stem;
    } cases[] = {
        {"Reel 1 (final).mix.aaf", "aaf-report-Reel_1_final_.mix"},
        {"no extension", "aaf-report-no_extension"},
        {".aaf", "aaf-report-"},
        {"Sc\u00e8ne \u00e9t\u00e9.aaf", "aaf-report-Sc_ne_t_"},
        {"\u00c5\u00c4\u00d6.aaf", "aaf-report-_"},
        {"../../etc/passwd.aaf", "aaf-report-.._.._etc_passwd"},
        {"ok_name-1.aaf", "aaf-report-ok_name-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AafCheckPdfExport::safeFilename(c.name), c.stem) << c.name.toStdString();
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(AafCheckPdfExport::defaultFileName("Reel 1.aaf", when),
              "aaf-report-Reel_1-20260102-030405.pdf");
    // With nothing left of the name, the dash after the prefix and the one before the time stand
    // side by side.
    EXPECT_EQ(AafCheckPdfExport::defaultFileName(".aaf", when), "aaf-report--20260102-030405.pdf");
    EXPECT_EQ(AafCheckPdfExport::pad2(7), "07");
    // Two digits are a minimum width; longer numbers are not cut.
    EXPECT_EQ(AafCheckPdfExport::pad2(123), "123");
    EXPECT_EQ(AafCheckPdfExport::plural(1, "critical issue found", "critical issues found"),
              "1 critical issue found");
    EXPECT_EQ(AafCheckPdfExport::plural(2, "critical issue found", "critical issues found"),
              "2 critical issues found");
}

// Answers the save dialog as told and remembers what it was asked.
class FakeDialogs : public FileDialogs {
public:
    // Empty by default, which stands for a cancelled dialog.
    std::optional<QString> answer;
    int asked = 0;
    QString title, suggested, extension;

    std::optional<QString> saveFile(const QString& t, const QString& s, const QString& e) override {
        ++asked;
        title = t;
        suggested = s;
        extension = e;
        return answer;
    }
    // Answers as if cancelled and is not counted in asked.
    std::optional<QString> openFile(const QString&, const QString&) override {
        return std::nullopt;
    }
};

// The result has three outcomes: an error, success without a path when the user cancels, and
// success with the path that was written.
TEST_F(PdfReport, ExportAndSave) {
    FakeDialogs dialogs;
    // Cancelled: nothing written.
    auto cancelled =
        AafCheckPdfExport::exportAndSave(900, cleanResult(), "Reel 2.aaf", dialogs, testSettings());
    // Cancelling counts as success, so the outer result is checked before the empty path inside
    // it.
    ASSERT_TRUE(cancelled) << cancelled.error().toStdString();
    EXPECT_FALSE(*cancelled);
    EXPECT_EQ(dialogs.title, "Save AAF report");
    EXPECT_EQ(dialogs.extension, "pdf");
    EXPECT_TRUE(dialogs.suggested.startsWith("aaf-report-Reel_2-"))
        << dialogs.suggested.toStdString();
    EXPECT_TRUE(dialogs.suggested.endsWith(".pdf"));
    // The export takes no time from the caller, so the stamp is not known here. The fixed start,
    // the fixed end and the total length are compared instead.
    EXPECT_EQ(dialogs.suggested.size(),
              QStringLiteral("aaf-report-Reel_2-YYYYMMDD-HHMMSS.pdf").size());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // Written unchanged to the chosen path, without an added extension.
    dialogs.answer = dir.filePath("chosen");
    auto saved = AafCheckPdfExport::exportAndSave(900, troubledResult(), "Reel 2.aaf", dialogs,
                                                  testSettings());
    ASSERT_TRUE(saved) << saved.error().toStdString();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, dir.filePath("chosen"));
    EXPECT_EQ(pdf_tools::info(**saved).value("Title"), "AAF Report \u2014 Reel 2.aaf");
    // The chosen file is the only one in the folder, so no visible temporary file was left beside
    // it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chosen"});

    // A path that cannot be written is an error, and an earlier file there stays as it was.
    const QString folder = dir.filePath("a-folder");
    // A folder already has this name, so no file can take its place. The next case fails for
    // another reason: the parent folder does not exist.
    QDir().mkpath(folder);
    dialogs.answer = folder;
    EXPECT_FALSE(
        AafCheckPdfExport::exportAndSave(900, cleanResult(), "x.aaf", dialogs, testSettings()));
    dialogs.answer = dir.filePath("missing-folder/report.pdf");
    EXPECT_FALSE(
        AafCheckPdfExport::exportAndSave(900, cleanResult(), "x.aaf", dialogs, testSettings()));
}

// A disk that fills up during the write: the failure is reported, and the earlier report is
// left whole, never replaced by an empty or cut-off one.
TEST_F(PdfReport, AFullDiskLeavesTheEarlierReport) {
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both cases use the same steps: save a clean report, make space run out, save a different
    // report to the same path, then compare.
    for (const bool tmpfsDisk : {false, true}) {
        SCOPED_TRACE(tmpfsDisk ? "full tmpfs" : "file size limit");
        // Stays empty in the first case. In the second it lives until the end of the loop body, so
        // it outlasts the files used on it.
        std::optional<testing_support::SmallTmpfs> tmpfs;
        if (tmpfsDisk) {
            tmpfs.emplace(folder);
            if (!tmpfs->mounted()) {
                // Mounting usually needs rights that a test run may lack, so this case is passed
                // over with a message rather than failed.
                std::cout << "skipping the tmpfs case: " << tmpfs->why().toStdString() << '\n';
                continue;
            }
        }
        FakeDialogs dialogs;
        dialogs.answer = folder + "/report.pdf";
        auto first = AafCheckPdfExport::exportAndSave(900, cleanResult(), "Reel 2.aaf", dialogs,
                                                      testSettings());
        ASSERT_TRUE(first) << first.error().toStdString();
        QFile report(*dialogs.answer);
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        // The exact bytes are kept, since a cut-off file would still exist under the right name.
        const QByteArray before = report.readAll();
        report.close();

        // Starts as a success without a path, so the check below passes only if the second export
        // really returned an error.
        Result<std::optional<QString>> again = std::optional<QString>();
        if (tmpfs) {
            ASSERT_TRUE(tmpfs->fill());
            again = AafCheckPdfExport::exportAndSave(900, troubledResult(), "Reel 2.aaf", dialogs,
                                                     testSettings());
        } else {
            // The limit holds only inside this block. The second report has to be larger than 4096
            // bytes for the write to fail.
            testing_support::FileSizeLimit limit(4096);
            again = AafCheckPdfExport::exportAndSave(900, troubledResult(), "Reel 2.aaf", dialogs,
                                                     testSettings());
        }
        EXPECT_FALSE(again);
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        EXPECT_EQ(report.readAll(), before);
        report.close();
        // Hidden files are listed as well, so a temporary file with a leading dot would be
        // noticed. The .filler file is set aside before the comparison.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(".filler");
        EXPECT_EQ(left, QStringList{"report.pdf"});
    }
}

// Without the logo or the typeface the report is not built and no dialog opens.
TEST_F(PdfReport, MissingAssetsFailBeforeTheDialog) {
    FakeDialogs dialogs;
    // A usable answer is given on purpose: if the dialog were reached, never.pdf would be written
    // and the last check would fail.
    dialogs.answer = dir.filePath("never.pdf");
    // Each case spoils one setting of a fresh copy, and the error text has to name the asset
    // concerned.
    const struct {
        const char* name;
        std::function<void(PdfReportSettings&)> spoil;
        const char* error;
    } cases[] = {
        {"no logo", [&](PdfReportSettings& s) { s.logoPath = dir.filePath("none.png"); }, "logo"},
        {"logo is a folder", [&](PdfReportSettings& s) { s.logoPath = dir.path(); }, "logo"},
        {"logo is not a PNG",
         [&](PdfReportSettings& s) {
             // The file is closed when the lambda returns, so the bad content is on disk before
             // the export reads it.
             QFile f(dir.filePath("bad.png"));
             f.open(QIODevice::WriteOnly);
             f.write("not a png");
             s.logoPath = f.fileName();
         },
         "logo"},
        {"no typeface", [](PdfReportSettings& s) { s.fontFamily = "No Such Face 42"; }, "typeface"},
    };
    for (const auto& c : cases) {
        PdfReportSettings settings = testSettings();
        c.spoil(settings);
        auto result =
            AafCheckPdfExport::exportAndSave(1, cleanResult(), "x.aaf", dialogs, settings);
        ASSERT_FALSE(result) << c.name;
        EXPECT_THAT(result.error().toStdString(), HasSubstr(c.error)) << c.name;
    }
    // Checked after the loop, so it covers all four cases. The assets have to be tested before the
    // user is asked for a path.
    EXPECT_EQ(dialogs.asked, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("never.pdf")));
}

// Pages of three reports rendered for a person to look at, kept in the build tree.
TEST_F(PdfReport, ReviewImages) {
    QDir review(QString::fromUtf8(REVIEW_DIR));
    // Creates the folder itself, with any parents it needs.
    ASSERT_TRUE(review.mkpath("."));
    AafCheckResult many = troubledResult();
    for (int i = 0; i < 12; ++i)
        many.advisory.append(entry(QStringLiteral("k%1").arg(i),
                                   QStringLiteral("Advisory line %1").arg(i),
                                   QStringLiteral("%1").arg(i), CheckStatus::warn));
    const struct {
        const char* name;
        AafCheckResult result;
    } reports[] = {{"clean", cleanResult()}, {"troubled", troubledResult()}, {"many", many}};
    for (const auto& r : reports) {
        const QString pdf = write(r.result, QString::fromLatin1(r.name));
        // Renders at 80 dpi. The last argument is only a prefix, to which pdftoppm adds the page
        // number and the extension.
        const auto run = pdf_tools::run(
            QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), pdf,
             review.filePath(QStringLiteral("aaf-report-") + QLatin1String(r.name))});
        EXPECT_TRUE(run.ok) << r.name;
    }
}

// The logo is read beside the program, where the application installs it; a program of the build
// tree finds it there too, so reports drawn from the build tree have their logo.
TEST(AafCheckPdfExportSettings, LogoBesideTheProgram) {
    // Resolves the running program through /proc, which ties the test to Linux but needs no
    // application object.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const PdfReportSettings settings = defaultPdfReportSettings(QFileInfo(program).absolutePath());
    EXPECT_TRUE(settings.logoPath.endsWith(
        QStringLiteral("/share/mirelo/assets/logo/logotype-white-transparent.png")))
        << settings.logoPath.toStdString();
    // The path must also lead to a real file, not just have the right ending.
    EXPECT_TRUE(QFileInfo(settings.logoPath).isFile()) << settings.logoPath.toStdString();
}

} // namespace
} // namespace mirelo
