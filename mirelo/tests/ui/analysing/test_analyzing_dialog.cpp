// The analysing dialog from its inputs: the texts a user reads (by object name), the pill's and
// the bars' colours, the pager, the export button's three states and the close button. The
// main states are saved for review (ui-review/analyzing-*.png).
#include "screenshots.h"
#include "ui/analysing/analyzing_dialog.h"
#include "ui/app/theme.h"
#include "ui/common/buttons.h"
#include "ui/common/indicators.h"

#include <QApplication>
#include <QCoroTimer>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace mirelo {
namespace {

using testing_support::saveForReview;

// Opaque colours with the alpha byte first, so they compare directly with QColor::rgba().
constexpr QRgb green = 0xFF2ECC71;
constexpr QRgb amber = 0xFFE0A53F;
constexpr QRgb red = 0xFFE24B4A;

// Fills all twelve rows of the session table. Tests that need fewer rows erase a key from their
// own copy.
Json sessionMetadata() {
    return Json::parse(R"({
        "session_info": {"name": "Reel 3 — temp mix v12", "sample_rate": 48000, "bit_depth": 24,
                         "timeline_fps": 25, "timecode_start": "01:00:00:00",
                         "duration_timecode": "00:21:13:09"},
        "aaf_metadata": {"tier_1": {"type": "Composition", "media_status": "Embedded"},
                         "tier_2": {"source_software": "Media Composer",
                                    "source_software_version": "23.12"},
                         "tier_3": {"version_format": "AAF 1.1", "creation_date": "2026-12-01"}},
        "summary": {"total_audio_tracks": 18, "total_clips": 180}})");
}

// The value is decoded as UTF-8 because some values hold a long dash; keys and labels are plain
// Latin-1.
CheckEntry entry(const char* key, const char* label, const char* value, CheckStatus status) {
    CheckEntry e;
    e.key = QString::fromLatin1(key);
    e.label = QString::fromLatin1(label);
    e.value = QString::fromUtf8(value);
    e.status = status;
    return e;
}

// One fail among the critical checks, two lines to review among the advisory ones.
AafCheckResult checkWithIssues() {
    AafCheckResult result;
    // The failing entry must stay last: tests call removeLast() on this list to get a result with
    // warnings only.
    result.summary = {entry("sample_rate", "Sample rate", "48000 Hz", CheckStatus::pass),
                      entry("media", "Media", "3 files missing", CheckStatus::fail)};
    // The order matters to the tests that compare issue keys, and the dash stands for a check
    // without a value.
    result.advisory = {entry("handles", "Handles", "—", CheckStatus::warn),
                       entry("start_tc", "Start timecode", "00:00:00:00", CheckStatus::warn)};
    return result;
}

// A single pass and no advisory lines, so there is nothing for the issues panel to list.
AafCheckResult cleanCheck() {
    AafCheckResult result;
    result.summary = {entry("sample_rate", "Sample rate", "48000 Hz", CheckStatus::pass)};
    return result;
}

class AnalyzingDialogTest : public ::testing::Test {
protected:
    // The theme belongs to the whole application, so it is applied before any widget of a test is
    // made.
    void SetUp() override { applyDarkTheme(*qApp); }

    // The page ground behind the card.
    class Page : public QWidget {
    protected:
        // Paints the ground first and the dark layer over it; in the other order the ground would
        // hide the dimming.
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
            painter.fillRect(rect(), look::black(0.6));
        }
    };

    // The dialog on a dimmed page, as the home page shows it.
    struct Shown {
        // The page is the dialog's parent and deletes it, so the plain pointer below is valid as
        // long as this struct lives.
        Page page;
        AnalyzingDialog* dialog;
        QStringList printed;
        Shown() {
            // The print callback keeps a pointer to this struct, so it must stay where it was
            // built; its widget member already rules out copying.
            dialog = new AnalyzingDialog(&page, [this](const QString& l) { printed.append(l); });
            auto* centre = new QVBoxLayout(&page);
            // The alignment keeps the card at its own size in the middle instead of stretching it
            // over the page.
            centre->addWidget(dialog, 0, Qt::AlignCenter);
            page.resize(640, 760);
        }
    };

    // A missing label gives a marker text instead of a crash, so a test can also expect absence.
    // The root narrows the search: both bars have a child called "barStatus", and searching from
    // the dialog could return the wrong one.
    static QString text(QWidget& root, const char* name) {
        const auto* label = root.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    static QWidget* bar(AnalyzingDialog& dialog, const char* name) {
        return dialog.findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Text and colour are read as Qt properties, so the tests need no access to the pill's own
    // type. The pill must exist, since the lookup is not checked.
    static QString pillText(AnalyzingDialog& dialog) {
        return dialog.findChild<QWidget*>(QStringLiteral("statusPill"))
            ->property("text")
            .toString();
    }
    static QColor pillColour(AnalyzingDialog& dialog) {
        return dialog.findChild<QWidget*>(QStringLiteral("statusPill"))
            ->property("colour")
            .value<QColor>();
    }
    // An invalid variant means that the bar has no fill value at all, which differs from a fill of
    // 0.
    static QVariant barFill(QWidget& row) {
        return row.findChild<QWidget*>(QStringLiteral("barTrack"))->property("fill");
    }
    // The keys of the issue rows, top to bottom.
    static QStringList issueKeys(AnalyzingDialog& dialog) {
        // Children are found in the order their parent holds them, so the keys follow the order in
        // which the rows were added.
        QStringList keys;
        for (const QWidget* row : dialog.findChildren<QWidget*>("issueRow"))
            keys.append(row->property("key").toString());
        return keys;
    }
    static QStringList labels(QWidget& root, const char* name) {
        QStringList texts;
        // Elided texts give their full string, so the result does not depend on how wide the
        // dialog is. Widgets of other types are passed over.
        for (const QWidget* widget : root.findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (const auto* elided = qobject_cast<const EllipsisText*>(widget))
                texts.append(elided->fullText());
            else if (const auto* label = qobject_cast<const QLabel*>(widget))
                texts.append(label->text());
        }
        return texts;
    }
};

// Each state of a workflow: header, pill, bars and the close button as the user sees them.
TEST_F(AnalyzingDialogTest, ShowsEachStateOfAWorkflow) {
    // An action that does nothing: its presence alone is what enables the close button in the
    // cases below.
    const auto close = [] {};
    // One row of the table: the inputs and what each visible part should then show. An empty
    // classifyingFill expects a bar without a fill value, while 0.0 expects an empty bar.
    struct Case {
        const char* name;
        AnalyzingDialogInputs inputs;
        const char* subline;
        const char* pill;
        QColor pillColour;
        const char* parsing;
        const char* classifying;
        bool classifyingDimmed;
        std::optional<double> classifyingFill;
        const char* closeText;
        bool closeEnabled;
    };
    // The inputs build on one another, each copy changing only what its state needs. A change to
    // an earlier one therefore reaches the later ones: "metadata" feeds every state below it.
    AnalyzingDialogInputs reading;
    AnalyzingDialogInputs readingPt;
    readingPt.fromAaf = false;
    AnalyzingDialogInputs metadata;
    metadata.phase = "metadata";
    metadata.metadata = sessionMetadata();
    AnalyzingDialogInputs parsing = metadata;
    parsing.phase = "parsing";
    parsing.checkResult = checkWithIssues();
    AnalyzingDialogInputs checkFailed = parsing;
    // The result is removed so that only the failed progress is left to decide the pill, which
    // turns amber rather than red.
    checkFailed.checkResult.reset();
    checkFailed.checkProgress = AafCheckProgress::failed;
    AnalyzingDialogInputs classifying = metadata;
    classifying.phase = "classifying";
    // 45 of 180 is a quarter, hence "45 / 180 · 25%" and a fill of 0.25 in the table.
    classifying.done = 45;
    classifying.total = 180;
    classifying.closeAction = close;
    AnalyzingDialogInputs starting = classifying;
    // With a total of 0 there is no fraction to show, so the bar says "Starting…" and has no fill
    // value.
    starting.done = starting.total = 0;
    AnalyzingDialogInputs done = classifying;
    done.phase = "done";
    done.done = 180;
    done.checkResult = cleanCheck();
    // The counts of 45 and 180 remain, yet the table expects "Waiting…" and an empty bar: an error
    // overrides the progress.
    AnalyzingDialogInputs failedClassifying = classifying;
    failedClassifying.error = "Something went wrong while loading this session.";
    // This copy also carries a failed check, but the pill must read "Cannot import", so the error
    // outranks critical issues. The phase is still parsing, so that bar is the one marked
    // "Failed".
    AnalyzingDialogInputs failedExtraction = parsing;
    failedExtraction.error = "Couldn't extract audio from this AAF. Some media may be offline.";
    failedExtraction.closeAction = close;

    // The "metadata" case has no check result and is still expected to read "Ready to import". The
    // close button is enabled exactly in the cases that carry a close action, and reads "Close"
    // only with an error.
    const Case cases[] = {
        {"reading", reading, "Reading AAF file…", "Reading session", QColor(255, 255, 255, 140),
         "Reading…", "Waiting…", true, 0.0, "Continue to app", false},
        {"reading-pt", readingPt, "Reading session…", "Reading session", QColor(255, 255, 255, 140),
         "Reading…", "Waiting…", true, 0.0, "Continue to app", false},
        {"metadata", metadata, "Reel 3 — temp mix v12", "Ready to import", QColor::fromRgba(green),
         "Reading…", "Waiting…", true, 0.0, "Continue to app", false},
        {"parsing", parsing, "Reel 3 — temp mix v12", "Critical issues", QColor::fromRgba(red),
         "Reading…", "Waiting…", true, 0.0, "Continue to app", false},
        {"check-failed", checkFailed, "Reel 3 — temp mix v12", "Check unavailable",
         QColor::fromRgba(amber), "Reading…", "Waiting…", true, 0.0, "Continue to app", false},
        {"classifying", classifying, "Reel 3 — temp mix v12", "Ready to import",
         QColor::fromRgba(green), "Done", "45 / 180 · 25%", false, 0.25, "Continue to app", true},
        {"starting", starting, "Reel 3 — temp mix v12", "Ready to import", QColor::fromRgba(green),
         "Done", "Starting…", false, std::nullopt, "Continue to app", true},
        {"done", done, "Reel 3 — temp mix v12", "Ready to import", QColor::fromRgba(green), "Done",
         "180 clips", false, 1.0, "Continue to app", true},
        {"error-classifying", failedClassifying, "Reel 3 — temp mix v12", "Cannot import",
         QColor::fromRgba(red), "Done", "Waiting…", true, 0.0, "Close", true},
        {"error-extraction", failedExtraction, "Reel 3 — temp mix v12", "Cannot import",
         QColor::fromRgba(red), "Failed", "Waiting…", true, 0.0, "Close", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new page and dialog, so no state carries over from the case before.
        Shown shown;
        AnalyzingDialog& dialog = *shown.dialog;
        dialog.setInputs(c.inputs);
        EXPECT_EQ(text(dialog, "title"), "Analyzing session");
        EXPECT_EQ(dialog.findChild<EllipsisText*>("sessionName")->fullText(),
                  QString::fromUtf8(c.subline));
        EXPECT_EQ(pillText(dialog), QString::fromUtf8(c.pill));
        // Compared as packed values with alpha, since QColor's own equality also depends on how a
        // colour was specified.
        EXPECT_EQ(pillColour(dialog).rgba(), c.pillColour.rgba());
        QWidget* parsingRow = bar(dialog, "parsingBar");
        QWidget* classifyingRow = bar(dialog, "classifyingBar");
        EXPECT_EQ(text(*parsingRow, "barStatus"), QString::fromUtf8(c.parsing));
        EXPECT_EQ(text(*classifyingRow, "barStatus"), QString::fromUtf8(c.classifying));
        EXPECT_EQ(classifyingRow->property("dimmed").toBool(), c.classifyingDimmed);
        const QVariant fill = barFill(*classifyingRow);
        // Validity is checked before the number because an invalid variant converts to 0.0 and
        // would pass for an empty bar.
        EXPECT_EQ(fill.isValid(), c.classifyingFill.has_value());
        if (c.classifyingFill) {
            EXPECT_DOUBLE_EQ(fill.toDouble(), *c.classifyingFill);
        }
        auto* closeButton = dialog.findChild<OnboardingButton*>("closeButton");
        EXPECT_EQ(closeButton->text(), QString::fromUtf8(c.closeText));
        EXPECT_EQ(closeButton->isEnabled(), c.closeEnabled);
        // The error text appears unchanged, and without an error the label must not exist at all.
        EXPECT_EQ(text(dialog, "errorText"),
                  c.inputs.error ? *c.inputs.error : QStringLiteral("<none>"));
        // Without metadata, grey bars stand in for the ten values.
        EXPECT_EQ(dialog.findChildren<QWidget*>("placeholderRow").size(),
                  c.inputs.metadata ? 0 : 10);
        // The checks above run on a page that is not yet shown; it is shown for the picture.
        shown.page.show();
        saveForReview(shown.page, QStringLiteral("analyzing-") + QString::fromLatin1(c.name));
    }
}

TEST_F(AnalyzingDialogTest, SessionRowsComeFromTheDescriptionAndSplitInTwoColumns) {
    // Each case compares the whole list, so order, wording and left-out rows are all covered. A
    // whole frame rate prints as "25 fps" but 29.97 as "29.970 fps". A count of 0 still makes a
    // row, while null does not.
    const struct {
        const char* name;
        Json metadata;
        QList<MetaRow> rows;
    } cases[] = {
        {"full",
         sessionMetadata(),
         {{"Sample rate", "48000 Hz"},
          {"Bit depth", "24-bit"},
          {"Frame rate", "25 fps"},
          {"Start TC", "01:00:00:00"},
          {"Duration", "00:21:13:09"},
          {"Type", "Composition"},
          {"Media", "Embedded"},
          {"Source", "Media Composer 23.12"},
          {"Format", "AAF 1.1"},
          {"Created", "2026-12-01"},
          {"Audio tracks", "18"},
          {"Clips", "180"}}},
        {"fractional rate, software without version",
         Json::parse(R"({"session_info": {"timeline_fps": 29.97},
                         "aaf_metadata": {"tier_2": {"source_software": "Pro Tools"}}})"),
         {{"Frame rate", "29.970 fps"}, {"Source", "Pro Tools"}}},
        {"absent parts count as empty",
         Json::parse(R"({"summary": {"total_clips": 0}})"),
         {{"Clips", "0"}}},
        {"nulls are absent",
         Json::parse(R"({"session_info": {"sample_rate": null, "bit_depth": 16}})"),
         {{"Bit depth", "16-bit"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildMetadataRows(c.metadata), c.rows) << c.name;

    // Eleven rows: six on the left, five on the right.
    Json eleven = sessionMetadata();
    // Removes one of the twelve rows; an odd number shows which column takes the extra one.
    eleven["summary"].erase("total_clips");
    AnalyzingDialog dialog;
    AnalyzingDialogInputs inputs;
    inputs.metadata = eleven;
    dialog.setInputs(inputs);
    int left = 0, right = 0;
    // Every value label carries its column as a property: 0 counts as left, anything else as
    // right. The conditional picks the counter that is then increased.
    for (const QLabel* value : dialog.findChildren<QLabel*>("metaValue"))
        (value->property("column").toInt() == 0 ? left : right) += 1;
    EXPECT_EQ(left, 6);
    EXPECT_EQ(right, 5);
}

TEST_F(AnalyzingDialogTest, IssuesPanelListsFailsFirstWithTheirChips) {
    Shown shown;
    AnalyzingDialog& dialog = *shown.dialog;
    AnalyzingDialogInputs inputs;
    inputs.phase = "parsing";
    inputs.metadata = sessionMetadata();
    inputs.checkResult = checkWithIssues();
    dialog.setInputs(inputs);
    EXPECT_EQ(pillText(dialog), "Critical issues");
    // The chips count entries by status, one fail and two warnings; the passed sample rate is
    // neither counted nor listed.
    EXPECT_EQ(text(dialog, "criticalChip"), "1 critical");
    EXPECT_EQ(text(dialog, "reviewChip"), "2 review");
    EXPECT_EQ(issueKeys(dialog), (QStringList{"media", "handles", "start_tc"}));
    // The dash of no value is not shown beside its label.
    EXPECT_EQ(labels(dialog, "issueValue"), (QStringList{"3 files missing", "00:00:00:00"}));
    EXPECT_EQ(dialog.findChild<QWidget*>("issuesPanel")->property("edge").value<QColor>().rgba(),
              red);
    // The panel's height is capped, so a long list of issues cannot stretch the card past that
    // limit.
    EXPECT_LE(dialog.findChild<QWidget*>("issuesPanel")->maximumHeight(),
              AnalyzingDialog::issuesMaxHeight);

    // Lines to review alone: an amber edge and no critical chip; a clean check: no panel.
    AafCheckResult reviews = checkWithIssues();
    // Drops the media failure, which leaves one pass and the two warnings.
    reviews.summary.removeLast();
    inputs.checkResult = reviews;
    dialog.setInputs(inputs);
    EXPECT_EQ(text(dialog, "criticalChip"), "<none>");
    EXPECT_EQ(dialog.findChild<QWidget*>("issuesPanel")->property("edge").value<QColor>().rgba(),
              amber);
    inputs.checkResult = cleanCheck();
    dialog.setInputs(inputs);
    // findChild also finds hidden widgets, so a null result means the earlier panel has left the
    // dialog's tree, and without an event loop run in between.
    EXPECT_EQ(dialog.findChild<QWidget*>("issuesPanel"), nullptr);
}

// What the workflow finds itself joins the panel even before the check answers: clips without
// audio to review, a classification that failed as an error, with its bar failed.
TEST_F(AnalyzingDialogTest, TheWorkflowsOwnFindingsAreListedWithTheCheck) {
    Shown shown;
    AnalyzingDialog& dialog = *shown.dialog;
    AnalyzingDialogInputs inputs;
    // No check result is set here, so everything in the panel comes from workflowIssues.
    inputs.phase = "done";
    inputs.metadata = sessionMetadata();
    inputs.total = 180;
    inputs.closeAction = [] {};
    CheckEntry missing = entry("clips_without_audio", "Clips without extracted audio", "3 of 180",
                               CheckStatus::warn);
    CheckEntry failed =
        entry("classification_failed", "Classification failed", "", CheckStatus::fail);
    failed.explanation = QStringLiteral("the clip classifier cannot be started");
    // The warning is handed over first but expected second, which shows that rows are sorted by
    // status and not kept in input order.
    inputs.workflowIssues = {missing, failed};
    // The bar's failed look is driven by this flag, apart from the issue entry that explains it.
    inputs.classificationFailed = true;
    dialog.setInputs(inputs);
    EXPECT_EQ(issueKeys(dialog), (QStringList{"classification_failed", "clips_without_audio"}));
    EXPECT_EQ(text(dialog, "criticalChip"), "1 critical");
    EXPECT_EQ(text(dialog, "reviewChip"), "1 review");
    QWidget* classifyingRow = bar(dialog, "classifyingBar");
    EXPECT_EQ(text(*classifyingRow, "barStatus"), "Failed");
    EXPECT_TRUE(classifyingRow->property("dimmed").toBool());
    EXPECT_EQ(text(*bar(dialog, "parsingBar"), "barStatus"), "Done");
    // The session can still be taken on: it is shown as read.
    EXPECT_EQ(dialog.findChild<OnboardingButton*>("closeButton")->text(), "Continue to app");
    shown.page.show();
    saveForReview(shown.page, QStringLiteral("analyzing-classification-failed"));
}

TEST_F(AnalyzingDialogTest, PagedStatusAndPager) {
    // Each page holds a check result, the session metadata and the file name; either of the first
    // two may be missing.
    AnalyzingPage failing{checkWithIssues(), sessionMetadata(), "Reel 1.aaf"};
    AnalyzingPage reviewing{checkWithIssues(), sessionMetadata(), "Reel 2.aaf"};
    // Without its only failure this page has warnings alone.
    reviewing.checkResult->summary.removeLast();
    AnalyzingPage clean{cleanCheck(), sessionMetadata(), "Reel 3.aaf"};
    // No result yet: this page counts as still being checked.
    AnalyzingPage pending{std::nullopt, std::nullopt, "Reel 4.aaf"};
    // The rows go down in priority: an error, then any failure, then any warning, then the phase.
    // A warning shows even while another page is pending, but "Ready to import" needs every page
    // checked and the phase "done".
    const struct {
        const char* name;
        QList<AnalyzingPage> pages;
        const char* phase;
        bool error;
        const char* pill;
    } cases[] = {
        {"an error first", {clean}, "done", true, "Cannot import"},
        {"any fail", {clean, failing, reviewing}, "parsing", false, "Critical issues"},
        {"any warn", {clean, reviewing, pending}, "parsing", false, "Needs review"},
        {"all checked and done", {clean, clean}, "done", false, "Ready to import"},
        {"all checked, not done", {clean, clean}, "classifying", false, "Analyzing"},
        {"one pending", {clean, pending}, "done", false, "Analyzing"},
    };
    for (const auto& c : cases) {
        AnalyzingDialogInputs inputs;
        inputs.pages = c.pages;
        inputs.phase = c.phase;
        if (c.error)
            inputs.error = "Failed";
        // The status is computed straight from the inputs, so these cases need no dialog.
        EXPECT_EQ(analyzingStatus(inputs).text, QString::fromUtf8(c.pill)) << c.name;
    }

    Shown shown;
    AnalyzingDialog& dialog = *shown.dialog;
    AnalyzingDialogInputs inputs;
    inputs.phase = "parsing";
    // One page of each kind, so turning pages changes the dot and at the end brings up the
    // spinner.
    inputs.pages = QList<AnalyzingPage>{clean, failing, pending};
    inputs.progressLabel = "Reading AAF 2 of 3";
    dialog.setInputs(inputs);
    shown.page.show();
    // The clicks below are sent to a shown window, so the test stops here if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.page));
    EXPECT_EQ(text(dialog, "pageIndex"), "1 / 3");
    // The first page has nothing before it.
    EXPECT_FALSE(dialog.findChild<OnboardingButton*>("previousPage")->isEnabled());
    QTest::mouseClick(dialog.findChild<OnboardingButton*>("nextPage"), Qt::LeftButton);
    // Runs whatever the click queued before the widgets are looked up again.
    QApplication::processEvents();
    EXPECT_EQ(dialog.pageIndex(), 1);
    EXPECT_EQ(text(dialog, "pageIndex"), "2 / 3");
    EXPECT_EQ(dialog.findChild<EllipsisText*>("pageName")->fullText(), "Reel 1.aaf");
    EXPECT_EQ(dialog.findChild<QWidget*>("pageDot")->property("colour").value<QColor>().rgba(),
              red);
    // The progress label takes the place of the parsing bar's usual "Reading…".
    EXPECT_EQ(text(*bar(dialog, "parsingBar"), "barStatus"), "Reading AAF 2 of 3");
    saveForReview(shown.page, QStringLiteral("analyzing-paged"));

    // A rebuild keeps the page; the page still checking shows a spinner.
    dialog.setInputs(inputs);
    // The same inputs are set again while the second page is open, and the index must not fall
    // back to 0.
    EXPECT_EQ(dialog.pageIndex(), 1);
    QTest::mouseClick(dialog.findChild<OnboardingButton*>("nextPage"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NE(dialog.findChild<QWidget*>("pageSpinner"), nullptr);
    // The third page is the last, so there is nowhere further to go.
    EXPECT_FALSE(dialog.findChild<OnboardingButton*>("nextPage")->isEnabled());
    // A shorter list moves the index to its last page.
    inputs.pages = QList<AnalyzingPage>{clean, failing};
    dialog.setInputs(inputs);
    // The index was 2, which is past the end of two pages, so it drops to 1 and reads "2 / 2".
    EXPECT_EQ(dialog.pageIndex(), 1);
    EXPECT_EQ(text(dialog, "pageIndex"), "2 / 2");
}

// The export button: "Exporting…" while the action runs, "Report saved" for three seconds
// after a saved report, idle at once after a cancel or a failure; pressed twice, one export.
TEST_F(AnalyzingDialogTest, ExportButtonStates) {
    // The three outcomes are a saved path, an empty optional for a cancel, and an error. A null
    // printed text means that no line is expected.
    const struct {
        const char* name;
        ExportOutcome outcome;
        AnalyzingDialog::ExportState after;
        const char* printed;
    } cases[] = {
        {"saved", ExportOutcome(std::optional<QString>("/tmp/aaf-report-x.pdf")),
         AnalyzingDialog::ExportState::saved, nullptr},
        {"cancelled", ExportOutcome(std::optional<QString>()), AnalyzingDialog::ExportState::idle,
         nullptr},
        {"failed", ExportOutcome(Error{"disk full"}), AnalyzingDialog::ExportState::idle,
         "[AafCheck] PDF export failed: disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        AnalyzingDialog& dialog = *shown.dialog;
        std::function<void()> pendingReset;
        std::chrono::milliseconds scheduledDelay{0};
        // Replaces the dialog's timer: the delay is recorded and the action kept, so the test can
        // run the reset itself instead of waiting three seconds.
        dialog.setScheduler([&](std::chrono::milliseconds delay, std::function<void()> action) {
            scheduledDelay = delay;
            pendingReset = std::move(action);
        });
        int exports = 0;
        bool release = false;
        AnalyzingDialogInputs inputs;
        inputs.phase = "done";
        inputs.metadata = sessionMetadata();
        inputs.checkResult = cleanCheck();
        // The counter goes up before the first wait, so even an export that never finished would
        // be counted. The coroutine then sleeps in short steps until the test releases it, which
        // holds the exporting state open for as long as the checks need.
        inputs.exportAction = [&]() -> QCoro::Task<ExportOutcome> {
            ++exports;
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return c.outcome;
        };
        dialog.setInputs(inputs);
        shown.page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.page));
        // Looked up at every use, because setting inputs rebuilds the dialog and an old pointer
        // might no longer be its button.
        auto button = [&] { return dialog.findChild<OnboardingButton*>("exportButton"); };
        EXPECT_EQ(button()->text(), "Export PDF");
        QTest::mouseClick(button(), Qt::LeftButton);
        // Nothing waits between the click and this check, so the state has to change while the
        // press is handled.
        EXPECT_EQ(dialog.exportState(), AnalyzingDialog::ExportState::exporting);
        // A second press, on the button or straight, while the first export runs.
        QTest::mouseClick(button(), Qt::LeftButton);
        // A disabled button drops the click by itself, so only this direct call tests that
        // startExport refuses a second run.
        dialog.startExport();
        EXPECT_EQ(button()->text(), "Exporting…");
        EXPECT_FALSE(button()->isEnabled());
        // The home page rebuilds the dialog meanwhile: the state stays.
        dialog.setInputs(inputs);
        // The state must live outside the rebuilt widgets, or this new button would read "Export
        // PDF" again.
        EXPECT_EQ(button()->text(), "Exporting…");
        // The exporting state looks the same in all three cases, so one picture is enough.
        if (std::string(c.name) == "saved")
            saveForReview(shown.page, QStringLiteral("analyzing-exporting"));
        release = true;
        // Runs the event loop until the coroutine wakes, sees the release and hands its outcome to
        // the dialog.
        QTRY_VERIFY(dialog.exportState() != AnalyzingDialog::ExportState::exporting);
        EXPECT_EQ(exports, 1);
        EXPECT_EQ(dialog.exportState(), c.after);
        if (c.after == AnalyzingDialog::ExportState::saved) {
            EXPECT_EQ(button()->text(), "Report saved");
            EXPECT_EQ(scheduledDelay, std::chrono::milliseconds(3000));
            saveForReview(shown.page, QStringLiteral("analyzing-report-saved"));
            // Calling an empty std::function would throw, so the test stops here if no reset was
            // scheduled.
            ASSERT_TRUE(pendingReset);
            pendingReset();
        } else {
            // A cancel or a failure returns to idle directly, with nothing left to run later.
            EXPECT_FALSE(pendingReset);
        }
        // All three cases end here: the saved one through the reset just run, the others at once.
        EXPECT_EQ(button()->text(), "Export PDF");
        // The list is searched for a whole line, so the failed case needs exactly this text,
        // prefix and reason included.
        EXPECT_EQ(shown.printed.contains(QString::fromUtf8(c.printed ? c.printed : "")),
                  c.printed != nullptr);
    }
}

TEST_F(AnalyzingDialogTest, CloseButtonCallsItsAction) {
    // Shown without a page or metadata, as the button depends only on the inputs set here.
    AnalyzingDialog dialog;
    int closed = 0;
    AnalyzingDialogInputs inputs;
    inputs.phase = "done";
    inputs.closeAction = [&] { ++closed; };
    dialog.setInputs(inputs);
    dialog.show();
    QTest::mouseClick(dialog.findChild<OnboardingButton*>("closeButton"), Qt::LeftButton);
    // Exactly one call per click; a handler connected twice would give 2.
    EXPECT_EQ(closed, 1);
    // Without an export action there is no export button.
    EXPECT_EQ(dialog.findChild<OnboardingButton*>("exportButton"), nullptr);
}

} // namespace
} // namespace mirelo
