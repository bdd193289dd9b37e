// checkAaf against the real weaver: every fixture with audio tracks gets a verdict and a
// report that reads back; refusals and silence end in none, a tagged line and the
// "Check unavailable" status.
#include "common/build_paths.hpp"
#include "common/free_port.hpp"
#include "io/session_description_parser.h"
#include "pdf_tools.h"
#include "real_weaver.h"
#include "services/pdf/aaf_check_pdf_export.h"
#include "services/weaver/aaf_check_service.h"

#include "core/operations/multi_aaf/tc_shift.h"

#include <QDirIterator>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

using ::testing::HasSubstr;

std::unique_ptr<AafServerService> client(quint16 port, QStringList& lines) {
    AafServiceConfig config;
    config.port = port;
    config.healthTimeout = milliseconds(2000);
    config.startWait = milliseconds(30000);
    config.healthRetryDelay = milliseconds(100);
    config.print = [&lines](const QString& line) { lines.append(line); };
    return std::make_unique<AafServerService>(std::move(config));
}

// Nothing listens: the check fails like a service that is gone.
TEST(CheckAaf, NoServiceMeansNoResultAndCheckUnavailable) {
    QStringList lines;
    auto service = client(common::free_loopback_port(), lines);
    const auto result = QCoro::waitFor(checkAaf(*service, "/a/b.aaf", Json::object()));
    EXPECT_FALSE(result);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("[AAF] check error: ")) << lines.join('\n').toStdString();
    const SessionStatus status =
        computeSessionStatus(Json::object(), result, std::nullopt, AafCheckProgress::failed);
    EXPECT_EQ(status, (SessionStatus{SessionStatusLevel::warning, "Check unavailable"}));
}

#if defined(WEAVER_EXE)
class CheckAafWithWeaver : public testing_support::RealWeaver {
protected:
    // The info description, then the check completed with it.
    std::pair<std::optional<Json>, std::optional<AafCheckResult>> check(const QString& aaf) {
        auto info = QCoro::waitFor(service->fetchAafInfo(aaf));
        auto result = QCoro::waitFor(checkAaf(*service, aaf, info.value_or(Json::object())));
        return {std::move(info), std::move(result)};
    }
};

TEST_F(CheckAafWithWeaver, RefusedAafMeansCheckUnavailable) {
    const auto result = QCoro::waitFor(checkAaf(*service, fixture("no/such.aaf"), Json::object()));
    EXPECT_FALSE(result);
    EXPECT_THAT(said(), HasSubstr("[AAF] check failed: 400 "));
    EXPECT_THAT(said(), HasSubstr("AAF_INVALID"));
    EXPECT_EQ(
        computeSessionStatus(Json::object(), result, std::nullopt, AafCheckProgress::failed).text,
        "Check unavailable");
}

// What a sound editor would say of a few known sessions.
TEST_F(CheckAafWithWeaver, VerdictsOfKnownSessions) {
    // Resolve, 5.1 from one six-channel file, starting at zero: the zero start needs review.
    auto [info, result] = check(fixture("LibAAF/test/aaf/DR_Multichannel_5.1_single_source.aaf"));
    ASSERT_TRUE(info && result) << said();
    const AafCheckVerdict verdict = computeAafCheckVerdict(*result);
    EXPECT_NE(verdict.light, AafCheckLight::pass) << verdict.message.toStdString();
    bool zeroStart = false;
    for (const CheckEntry& e : verdict.reviews)
        zeroStart |= e.key == "start_tc_zero";
    EXPECT_TRUE(zeroStart);
    bool startRow = false;
    for (const CheckEntry& e : result->fileInfo)
        startRow |= e.key == "aaf_start" && e.value == "00:00:00:00";
    EXPECT_TRUE(startRow);

    // Resolve at one hour: no zero-start advisory, the start row shows the hour.
    auto [ptInfo, ptResult] = check(fixture("LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf"));
    ASSERT_TRUE(ptInfo && ptResult) << said();
    for (const CheckEntry& e : ptResult->advisory)
        EXPECT_NE(e.key, "start_tc_zero");
    bool hourRow = false;
    for (const CheckEntry& e : ptResult->fileInfo)
        hourRow |= e.key == "aaf_start" && e.value.startsWith("01:00:00");
    EXPECT_TRUE(hourRow) << said();
}

// Every fixture with audio tracks: a verdict, and a report that reads back.
TEST_F(CheckAafWithWeaver, EveryFixtureWithAudioGetsAVerdictAndAReport) {
    if (!pdf_tools::available())
        GTEST_SKIP() << "poppler's tools are not installed";
    QTemporaryDir out;
    // The logo as the application finds it: the build tree has the installed layout.
    PdfReportSettings settings = defaultPdfReportSettings(QCoreApplication::applicationDirPath());
    int withAudio = 0;
    QDirIterator it(fixtures, {QStringLiteral("*.aaf"), QStringLiteral("*.AAF")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString aaf = it.next();
        SCOPED_TRACE(aaf.toStdString());
        auto info = QCoro::waitFor(service->fetchAafInfo(aaf));
        if (!info)
            continue;
        auto project = parseExtractedAAFData(*info, [](const QString&) {});
        if (!project || project->tracks().isEmpty())
            continue;
        ++withAudio;
        const auto result = QCoro::waitFor(checkAaf(*service, aaf, *info));
        ASSERT_TRUE(result) << said();
        const AafCheckVerdict verdict = computeAafCheckVerdict(*result);
        EXPECT_FALSE(verdict.message.isEmpty());
        EXPECT_FALSE(result->summary.isEmpty());
        // An unreadable timecode never reaches the report as something else.
        for (const CheckEntry& e : result->fileInfo) {
            if (e.key == "aaf_start") {
                EXPECT_FALSE(e.value.isEmpty());
            }
        }

        const QString name = QFileInfo(aaf).fileName();
        auto bytes = AafCheckPdfExport::build(1500, *result, name, settings);
        ASSERT_TRUE(bytes) << bytes.error().toStdString();
        const QString pdf = out.filePath(QStringLiteral("%1.pdf").arg(withAudio));
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
        file.close();
        const auto fields = pdf_tools::info(pdf);
        EXPECT_EQ(fields.value("Title"), QStringLiteral("AAF Report \u2014 ") + name);
        EXPECT_EQ(fields.value("Author"), "Tarvo AI");
        EXPECT_EQ(fields.value("Creator"), "REV Uvedaru");
        EXPECT_THAT(fields.value("Page size").toStdString(), HasSubstr("595.28 x 841.89"));
        QStringList texts = {"AAF REPORT", "Analysed in 1.5 s"};
        if (verdict.light == AafCheckLight::pass)
            texts << "Ready to import";
        if (!verdict.fails.isEmpty())
            texts << AafCheckPdfExport::plural(verdict.fails.size(), "critical issue found",
                                               "critical issues found");
        if (!verdict.reviews.isEmpty())
            texts << AafCheckPdfExport::plural(verdict.reviews.size(), "item needs review",
                                               "items need review");
        if (!verdict.issues().isEmpty())
            texts << "WARNINGS & FAILURES";
        texts << "SUMMARY"
              << "FILE INFORMATION";
        QString missing;
        EXPECT_GE(pdf_tools::inOrder(pdf_tools::text(pdf), texts, &missing), 0)
            << missing.toStdString();
    }
    EXPECT_GT(withAudio, 10);
}

// The report's text with its layout kept: a label and its value on one line.
QString layoutText(const QString& pdf) {
    return pdf_tools::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"}).out;
}

// The first timecode after `label` on the line that holds it; empty when there is none.
QString timecodeAfter(const QString& text, const QString& label) {
    static const QRegularExpression timecode(QStringLiteral(R"(\d{2}:\d{2}:\d{2}[:;]\d{2})"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(label);
        if (at < 0)
            continue;
        const QRegularExpressionMatch m = timecode.match(line, at + label.size());
        return m.hasMatch() ? m.captured() : QString();
    }
    return {};
}

// The frame a drop-frame label names, counted from 00:00:00:00.
std::int64_t dropFrameIndex(const QString& label) {
    const std::optional<Timecode> tc = Timecode::tryParse(label);
    EXPECT_TRUE(tc) << label.toStdString();
    return tc ? std::llround(tcRealSeconds(*tc, true, 29.97) * 29.97) : -1;
}

QString writeReport(const AafCheckResult& result, const QString& name, const QDir& dir) {
    // The logo as the application finds it: the build tree has the installed layout.
    PdfReportSettings settings = defaultPdfReportSettings(QCoreApplication::applicationDirPath());
    auto bytes = AafCheckPdfExport::build(1500, result, name, settings);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().toStdString());
    const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
    QFile file(pdf);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    if (bytes)
        file.write(*bytes);
    return pdf;
}

// A drop-frame AAF an hour long: the video rate says drop-frame, and the start, the composition
// length and the end on the page count alike, so that start + length = end.
TEST_F(CheckAafWithWeaver, DropFrameReportAddsUp) {
    if (!pdf_tools::available())
        GTEST_SKIP() << "poppler's tools are not installed";
    auto [info, result] = check(fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf"));
    ASSERT_TRUE(info && result) << said();
    QTemporaryDir out;
    const QString text = layoutText(writeReport(*result, "PR_WAV_Internal", QDir(out.path())));

    EXPECT_TRUE(text.contains("29.97 fps drop-frame")) << text.toStdString();
    const QString start = timecodeAfter(text, "Start TC");
    const QString length = timecodeAfter(text, "Composition length");
    const QString end = timecodeAfter(text, "End TC");
    ASSERT_FALSE(start.isEmpty() || length.isEmpty() || end.isEmpty()) << text.toStdString();
    EXPECT_EQ(dropFrameIndex(start) + dropFrameIndex(length), dropFrameIndex(end))
        << start.toStdString() << " + " << length.toStdString() << " != " << end.toStdString();
    EXPECT_GT(dropFrameIndex(length), 17982); // longer than ten minutes: the counts differ
}

// An AAF whose linked media is not here: the media card names the files to look for.
TEST_F(CheckAafWithWeaver, MediaCardNamesTheMissingFiles) {
    if (!pdf_tools::available())
        GTEST_SKIP() << "poppler's tools are not installed";
    auto [info, result] = check(fixture("LibAAF/test/aaf/MC_TC_29.97_DF.aaf"));
    ASSERT_TRUE(info && result) << said();
    const CheckEntry* media = nullptr;
    for (const CheckEntry& e : result->summary)
        if (e.key == "media_handling")
            media = &e;
    ASSERT_TRUE(media);
    ASSERT_FALSE(media->missingFiles.isEmpty()) << media->value.toStdString();
    QTemporaryDir out;
    const QString text =
        pdf_tools::text(writeReport(*result, "MC_TC_29.97_DF", QDir(out.path()))).simplified();
    EXPECT_TRUE(text.contains("Missing files: " + media->missingFiles.front()))
        << text.toStdString();
}
#endif

#if defined(MIRELO_CHECK_REPORT_EXE)
// The development program: a report that renders for fixtures of two editors, and for an AAF
// that is not there a failure and no file.
TEST(CheckReportProgram, WritesAReportOrNothing) {
    const QString fixtures = QString::fromUtf8(AAF_FIXTURES_DIR);
    if (!QFileInfo(fixtures).isDir())
        GTEST_SKIP() << "AAF fixtures not found at " << AAF_FIXTURES_DIR;
    if (!pdf_tools::available())
        GTEST_SKIP() << "poppler's tools are not installed";
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", dir.filePath("state")); // the service's log
    auto run = [&](const QString& aaf, const QString& pdf) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QString::fromUtf8(MIRELO_CHECK_REPORT_EXE), {aaf, pdf});
        EXPECT_TRUE(program.waitForFinished(300000));
        return std::pair{program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
                         QString::fromUtf8(program.readAllStandardError())};
    };

    for (const char* name :
         {"LibAAF/test/aaf/PT_Fades.aaf", "LibAAF/test/aaf/MC_TC_29.97_DF.aaf"}) {
        SCOPED_TRACE(name);
        const QString aaf = QDir(fixtures).filePath(QString::fromLatin1(name));
        const QString pdf = dir.filePath(QFileInfo(aaf).completeBaseName() + ".pdf");
        const auto [status, errors] = run(aaf, pdf);
        ASSERT_EQ(status, 0) << errors.toStdString();
        const QString prefix = dir.filePath(QFileInfo(aaf).completeBaseName());
        ASSERT_TRUE(
            pdf_tools::run("pdftoppm", {"-png", "-r", "30", "-f", "1", "-l", "1", pdf, prefix}).ok);
        EXPECT_GT(QFileInfo(prefix + "-1.png").size(), 0);
        EXPECT_TRUE(pdf_tools::text(pdf).contains(QFileInfo(aaf).fileName()));
    }

    const QString none = dir.filePath("none.pdf");
    const auto [status, errors] = run(dir.filePath("no such.aaf"), none);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(errors.startsWith("Error: ")) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(none));
}
#endif

} // namespace
} // namespace mirelo
