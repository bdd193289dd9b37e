// The application's reading of the check report: the lines, the timecodes merged in from the
// info description, the verdict, the session status and the explanations.
#include "core/model/aaf_check_result.h"
#include "core/model/aaf_check_explanations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

using ::testing::HasSubstr;

// Builds check reports as JSON, passes them through the merge, the reader, the verdict and the
// session status, and compares what comes out. The merge edits the raw report, so a test that
// needs both calls it before AafCheckResult::fromJson; the verdict is then computed from the typed
// result. Most tests are tables: each row names its case, and each run starts from a fresh report
// so that one row's edits can't reach the next. The small builders here keep those rows to the
// fields that matter.
Json item(const char* key, const char* status, Json value = "x") {
    return {{"key", key}, {"label", key}, {"status", status}, {"value", std::move(value)}};
}

// A report shaped like the service's: six summary lines, the file information with the
// composition length in the middle, and an advisory list.
Json serviceReport() {
    // The tests reach these lines by position: summary 0 is the frame rate, 1 the edit rate, 3 the
    // bit depth and 4 the media handling. Moving one breaks them. The bit depth starts as
    // "Unknown" with status info so that a merged value shows, and the track count is a number so
    // that its conversion to text is exercised.
    return Json::parse(R"json({
      "overall": {"status": "ready", "label": "Ready to import", "critical_total": 6},
      "summary": [
        {"critical": true, "key": "frame_rate", "label": "Frame rate", "status": "pass", "value": "25"},
        {"critical": true, "key": "edit_rate_vs_picture", "label": "Edit rate", "status": "pass",
         "value": "25 fps (picture 29.97 Drop )"},
        {"critical": true, "key": "sample_rate", "label": "Sample rate", "status": "pass", "value": "48 kHz"},
        {"critical": true, "key": "bit_depth", "label": "Bit depth", "status": "info", "value": "Unknown"},
        {"critical": true, "key": "media_handling", "label": "Media handling", "status": "pass", "value": "Embedded"},
        {"critical": true, "key": "container_format", "label": "Container", "status": "pass", "value": "AAF"}
      ],
      "file_info": [
        {"key": "producer", "label": "Producer", "status": "info", "value": "Pro Tools"},
        {"key": "composition_length", "label": "Length", "status": "info", "value": "00:10:00:00"},
        {"key": "track_count", "label": "Tracks", "status": "info", "value": 4}
      ],
      "advisory": [
        {"key": "handle_length", "label": "Handle length", "status": "pass", "value": "2 s", "detail": null}
      ]
    })json");
}

// Timecodes and rates are read from tier_1, the bit depth from session_info beside it; a case
// about the bit depth therefore passes an empty first argument.
Json infoWith(Json tier1, Json sessionInfo = Json::object()) {
    return {{"aaf_metadata", {{"tier_1", std::move(tier1)}}},
            {"session_info", std::move(sessionInfo)}};
}

// Returns a pointer into the list, valid while that list lives and is not changed, or null when no
// item has the key. The object check comes first because value() throws on any other kind of JSON.
const Json* findKey(const Json& list, const char* key) {
    for (const Json& i : list)
        if (i.is_object() && i.value("key", "") == key)
            return &i;
    return nullptr;
}

// Keeps the order of the list, which is what the callers compare. An item without a key still
// takes its place as an empty string; an item that is not an object makes value() throw.
std::vector<std::string> keysOf(const Json& list) {
    std::vector<std::string> keys;
    for (const Json& i : list)
        keys.push_back(i.value("key", ""));
    return keys;
}

// Matching is exact in case, so "PASS" is not a pass. An unknown or absent word becomes info,
// which counts neither as a fail nor as a review in the verdict.
TEST(CheckStatus, FromTheReportsWords) {
    const struct {
        std::optional<QString> text;
        CheckStatus status;
    } cases[] = {
        {QStringLiteral("pass"), CheckStatus::pass},
        {QStringLiteral("fail"), CheckStatus::fail},
        {QStringLiteral("warn"), CheckStatus::warn},
        {QStringLiteral("warning"), CheckStatus::warn},
        {QStringLiteral("review"), CheckStatus::warn},
        {QStringLiteral("info"), CheckStatus::info},
        {QStringLiteral("PASS"), CheckStatus::info},
        {QStringLiteral("blocked"), CheckStatus::info},
        {std::nullopt, CheckStatus::info},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkStatusFromString(c.text), c.status)
            << c.text.value_or("<none>").toStdString();
}

TEST(AafCheckResult, ReadsTheThreeListsInOrder) {
    Json report = serviceReport();
    // The fixture has three file information lines, so these two land at indexes 3 and 4. The
    // advisory list has one; the 42 is dropped without an error or a gap, which puts "odd" at
    // index 1 and makes the size 2.
    report["file_info"].push_back({{"key", "no_value"}, {"label", "Nothing"}, {"status", "info"}});
    report["file_info"].push_back({{"key", "null_value"}, {"label", "Null"}, {"value", nullptr}});
    report["advisory"].push_back(42); // not an object: dropped
    report["advisory"].push_back({{"key", "odd"},
                                  {"label", "Odd"},
                                  {"status", "blocked"},
                                  {"value", 1.5},
                                  {"action", "Look"}});
    const auto result = AafCheckResult::fromJson(report);
    ASSERT_TRUE(result) << result.error().toStdString();
    ASSERT_EQ(result->summary.size(), 6);
    EXPECT_EQ(result->summary[2].label, "Sample rate");
    EXPECT_EQ(result->summary[2].value, "48 kHz");
    EXPECT_EQ(result->summary[2].status, CheckStatus::pass);
    ASSERT_EQ(result->fileInfo.size(), 5);
    EXPECT_EQ(result->fileInfo[2].value, "4");      // a number becomes its text
    EXPECT_EQ(result->fileInfo[3].value, "\u2014"); // absent
    EXPECT_EQ(result->fileInfo[3].status, CheckStatus::info);
    EXPECT_EQ(result->fileInfo[4].value, "\u2014"); // null
    ASSERT_EQ(result->advisory.size(), 2);
    EXPECT_EQ(result->advisory[1].status, CheckStatus::info); // unknown word: information
    EXPECT_EQ(result->advisory[1].value, "1.5");
    EXPECT_EQ(result->advisory[1].action, "Look");
    EXPECT_FALSE(result->advisory[1].explanation);

    // Absent lists read as empty ones, so a bare object is a valid report. A list of the wrong
    // kind is an error instead.
    const auto empty = AafCheckResult::fromJson(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->summary.isEmpty() && empty->fileInfo.isEmpty() && empty->advisory.isEmpty());
}

// The media check's detail names the missing files; the report hands them to an assistant.
TEST(AafCheckResult, KeepsTheMissingFilesOfTheDetail) {
    // A stated count wins over the number of names: 12 missing with two names gives 12. Without it
    // the count is that of the names kept, so three entries of which one is a number give 2. A
    // detail of an unexpected shape is ignored and leaves the line readable, where a label of the
    // wrong kind fails the whole report.
    const struct {
        const char* name;
        Json detail;
        QStringList files;
        qsizetype count;
    } cases[] = {
        {"names and count",
         {{"missing", 12}, {"missing_files", {"a.wav", "b.wav"}}},
         {"a.wav", "b.wav"},
         12},
        {"names only", {{"missing_files", {"a.wav", 3, "c.wav"}}}, {"a.wav", "c.wav"}, 2},
        {"no detail", nullptr, {}, 0},
        {"a detail of another shape", {{"missing_files", "a.wav"}, {"missing", "x"}}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json report = serviceReport();
        report["summary"][4]["detail"] = c.detail;
        const auto result = AafCheckResult::fromJson(report);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->summary[4].missingFiles, c.files);
        EXPECT_EQ(result->summary[4].missingCount, c.count);
    }
}

// A value may be a number and is turned into text, but labels and statuses must be strings and the
// containers must have their own kind. One wrong field anywhere refuses the whole report.
TEST(AafCheckResult, WrongKindsAreErrors) {
    const struct {
        const char* name;
        std::function<void(Json&)> spoil;
    } cases[] = {
        {"label is a number", [](Json& r) { r["summary"][0]["label"] = 3; }},
        {"status is a number", [](Json& r) { r["summary"][0]["status"] = 1; }},
        {"summary is an object", [](Json& r) { r["summary"] = Json::object(); }},
        {"overall status is a number", [](Json& r) { r["overall"]["status"] = 2; }},
        {"overall is a list", [](Json& r) { r["overall"] = Json::array(); }},
    };
    for (const auto& c : cases) {
        Json report = serviceReport();
        c.spoil(report);
        EXPECT_FALSE(AafCheckResult::fromJson(report)) << c.name;
    }
    // The top level must be an object too; an empty array doesn't pass as an empty report.
    EXPECT_FALSE(AafCheckResult::fromJson(Json::array()));
}

// The info description's values written into the report, case by case.
TEST(MergeCheckTimecodes, CompletesTheReport) {
    // Each row gives the info description to merge and the checks to run on the edited report. The
    // expectations look at raw JSON, not at the typed result, so they also show which fields are
    // written and which are left as the service sent them.
    const struct {
        const char* name;
        Json info;
        std::function<void(const Json& report)> expect;
    } cases[] = {
        {"zero start: two TC rows after the length and an advisory",
         infoWith({{"aaf_start", "00:00:00:00"}, {"aaf_end", "00:10:00:00"}}),
         [](const Json& r) {
             // The new rows go directly after the length, at indexes 2 and 3, and push the track
             // count from 2 to 4. Appending them at the end would separate the times from each
             // other.
             EXPECT_EQ(keysOf(r["file_info"]),
                       (std::vector<std::string>{"producer", "composition_length", "aaf_start",
                                                 "aaf_end", "track_count"}));
             EXPECT_EQ(r["file_info"][2], Json({{"key", "aaf_start"},
                                                {"label", "Start TC"},
                                                {"value", "00:00:00:00"},
                                                {"status", "info"}}));
             EXPECT_EQ(r["file_info"][3]["label"], "End TC");
             EXPECT_EQ(r["file_info"][3]["value"], "00:10:00:00");
             const Json* zero = findKey(r["advisory"], "start_tc_zero");
             ASSERT_TRUE(zero);
             EXPECT_EQ((*zero)["label"], "Start timecode at zero");
             EXPECT_EQ((*zero)["status"], "warn");
             EXPECT_THAT((*zero)["explanation"].get<std::string>(),
                         HasSubstr("Verify that the picture reference was honoured"));
         }},
        {"start at one hour: rows but no advisory", infoWith({{"aaf_start", "01:00:00:00"}}),
         [](const Json& r) {
             // No end is given, so there is one new row and no placeholder for the other.
             EXPECT_EQ(keysOf(r["file_info"]),
                       (std::vector<std::string>{"producer", "composition_length", "aaf_start",
                                                 "track_count"}));
             // The one advisory is the fixture's own handle length; a start other than zero adds
             // nothing.
             EXPECT_EQ(r["advisory"].size(), 1u);
         }},
        {"bit depth 16 as text", infoWith(Json::object(), {{"bit_depth", "16"}}),
         [](const Json& r) {
             // The depth is accepted as text or as a number. Of the depths tried, 24 passes while
             // 16 and 32 warn.
             EXPECT_EQ(r["summary"][3]["value"], "16-bit");
             EXPECT_EQ(r["summary"][3]["status"], "warn");
         }},
        {"bit depth 24", infoWith(Json::object(), {{"bit_depth", 24}}),
         [](const Json& r) {
             EXPECT_EQ(r["summary"][3]["value"], "24-bit");
             EXPECT_EQ(r["summary"][3]["status"], "pass");
         }},
        {"bit depth 32", infoWith(Json::object(), {{"bit_depth", 32}}),
         [](const Json& r) { EXPECT_EQ(r["summary"][3]["status"], "warn"); }},
        {"bit depth 20 keeps the service's status", infoWith(Json::object(), {{"bit_depth", 20}}),
         [](const Json& r) {
             // The value is still filled in, but 20 has no verdict of its own, so the info status
             // of the fixture stays.
             EXPECT_EQ(r["summary"][3]["value"], "20-bit");
             EXPECT_EQ(r["summary"][3]["status"], "info");
         }},
        {"video rate 30 fps", infoWith({{"video_rate", {{"fps", 30}, {"label", "30 NDF"}}}}),
         [](const Json& r) {
             // With both given, the number wins over the label: 30 becomes "30 fps" and "30 NDF"
             // is not shown. The line's own label changes as well, from "Frame rate" to "Video
             // rate".
             EXPECT_EQ(r["summary"][0]["value"], "30 fps");
             EXPECT_EQ(r["summary"][0]["label"], "Video rate");
             EXPECT_EQ(r["summary"][0]["status"], "pass");
         }},
        {"video rate 23.976", infoWith({{"video_rate", {{"fps", 23.976}}}}),
         [](const Json& r) { EXPECT_EQ(r["summary"][0]["value"], "23.976 fps"); }},
        {"video rate 29.97", infoWith({{"video_rate", {{"fps", 29.97}}}}),
         [](const Json& r) { EXPECT_EQ(r["summary"][0]["value"], "29.97 fps"); }},
        // Drop-frame tells how the start, length and end beside it count: it stays.
        {"video rate label with drop-frame words keeps them",
         infoWith({{"video_rate", {{"label", "29.97 Drop Frame"}}}}),
         [](const Json& r) {
             EXPECT_EQ(r["summary"][0]["value"], "29.97 Drop Frame");
             EXPECT_EQ(r["summary"][0]["label"], "Video rate");
         }},
        {"video rate label loses its non-drop words",
         infoWith({{"video_rate", {{"label", "29.97 non-drop"}}}}),
         [](const Json& r) { EXPECT_EQ(r["summary"][0]["value"], "29.97"); }},
        {"video rate 29.97 drop-frame",
         infoWith({{"video_rate", {{"fps", 29.97}, {"drop_frame", true}}}}),
         [](const Json& r) { EXPECT_EQ(r["summary"][0]["value"], "29.97 fps drop-frame"); }},
        // The service counts the length in frames; the start and end are drop-frame labels.
        {"drop-frame timecode: the length becomes a drop-frame label",
         infoWith({{"timecode_rate", {{"fps", 30}, {"drop_frame", true}}},
                   {"aaf_start", "01:00:00:00"},
                   {"aaf_end", "01:10:00:18"}}),
         [](const Json& r) {
             // Drop-frame skips two labels in every minute except each tenth, 18 in ten minutes.
             // So 17982 frames reach the label 00:10:00:00, and the 18 frames left of the 18000
             // give the final :18. The length then agrees with the distance between the start and
             // end of this case.
             const Json* length = findKey(r["file_info"], "composition_length");
             ASSERT_TRUE(length);
             // 00:10:00:00 counts 18000 frames, labelled 00:10:00:18 in drop-frame.
             EXPECT_EQ((*length)["value"], "00:10:00:18");
         }},
        {"non-drop timecode keeps the length",
         infoWith({{"timecode_rate", {{"fps", 30}, {"drop_frame", false}}}}),
         [](const Json& r) {
             // The rate alone changes nothing; the length is relabelled when the drop-frame flag
             // is set as well.
             EXPECT_EQ((*findKey(r["file_info"], "composition_length"))["value"], "00:10:00:00");
         }},
        {"drop-frame at 25 changes nothing",
         infoWith({{"timecode_rate", {{"fps", 25}, {"drop_frame", true}}}}),
         [](const Json& r) {
             // Drop-frame counting belongs to the 30-frame family of rates. At 25 there are no
             // labels to skip, so the flag is ignored.
             EXPECT_EQ((*findKey(r["file_info"], "composition_length"))["value"], "00:10:00:00");
         }},
        {"video rate label of only drop words leaves the line",
         infoWith({{"video_rate", {{"label", "non-drop"}}}}),
         [](const Json& r) {
             // Taking the words out leaves no text at all. Writing that would wipe the known "25",
             // so value and label both stay as they were.
             EXPECT_EQ(r["summary"][0]["value"], "25");
             EXPECT_EQ(r["summary"][0]["label"], "Frame rate");
         }},
        {"nothing known: only the edit rate is cleaned", Json::object(),
         [](const Json& r) {
             // This cleaning needs no info description. The word goes together with the space
             // after it, so "29.97 Drop )" closes up to "29.97)".
             EXPECT_EQ(r["summary"][1]["value"], "25 fps (picture 29.97)");
             EXPECT_EQ(r["summary"][3]["value"], "Unknown");
             EXPECT_EQ(keysOf(r["file_info"]),
                       (std::vector<std::string>{"producer", "composition_length", "track_count"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json report = serviceReport();
        // The report is edited in place and the return value tells success, so it is asserted
        // before the row's checks look at the result.
        ASSERT_TRUE(mergeCheckTimecodes(report, c.info));
        c.expect(report);
    }
}

TEST(MergeCheckTimecodes, ListsThatAreAbsentStayAbsent) {
    Json report = {{"summary", Json::array()}};
    ASSERT_TRUE(
        mergeCheckTimecodes(report, infoWith({{"aaf_start", "00:00:00:00"}, {"aaf_end", "x"}})));
    // Neither the rows nor the zero-start advisory create a list that the report did not have.
    // Comparing the whole report shows that nothing else was added.
    EXPECT_EQ(report, Json({{"summary", Json::array()}}));

    // Without the composition length the rows go at the end.
    report = {{"file_info", {item("producer", "info")}}, {"advisory", Json::array()}};
    ASSERT_TRUE(mergeCheckTimecodes(report, infoWith({{"aaf_start", "00:00:00:00"}})));
    EXPECT_EQ(keysOf(report["file_info"]), (std::vector<std::string>{"producer", "aaf_start"}));
    // An empty list counts as present and does receive the advisory.
    EXPECT_EQ(keysOf(report["advisory"]), (std::vector<std::string>{"start_tc_zero"}));

    // The shape is checked even when the info description has nothing to merge, so a list of the
    // wrong kind fails here already.
    Json wrong = {{"file_info", "none"}};
    EXPECT_FALSE(mergeCheckTimecodes(wrong, Json::object()));
}

// Fails and reviews are counted over the summary and advisory lines; file information is left out.
// One fail makes the light fail whatever else there is, otherwise one review makes it warn. The
// number in the passing message is that of all summary lines, info included: pass, pass, info
// gives 3. The second sentence about reviews appears only beside fails, and the wording switches
// between singular and plural at one.
TEST(AafCheckVerdict, FromTheLines) {
    const struct {
        const char* name;
        std::vector<const char*> summary, fileInfo, advisory;
        AafCheckLight light;
        QString message;
        int fails, reviews;
    } cases[] = {
        {"all pass",
         {"pass", "pass", "info"},
         {"info"},
         {"pass"},
         AafCheckLight::pass,
         "All 3 critical checks passed. Safe to import or share.",
         0,
         0},
        {"one advisory warning",
         {"pass", "pass"},
         {},
         {"warning"},
         AafCheckLight::warn,
         "Importable, but 1 item needs review.",
         0,
         1},
        {"two reviews",
         {"warn", "pass"},
         {},
         {"review"},
         AafCheckLight::warn,
         "Importable, but 2 items need review.",
         0,
         2},
        {"one fail, no second sentence",
         {"fail", "pass"},
         {},
         {},
         AafCheckLight::fail,
         "1 critical issue found \u2014 may block clean import.",
         1,
         0},
        {"two fails and a review",
         {"fail", "warn"},
         {},
         {"fail"},
         AafCheckLight::fail,
         "2 critical issues found \u2014 may block clean import. Plus 1 item needing review.",
         2,
         1},
        {"a failing file-information line does not count",
         {"pass"},
         {"fail", "warn"},
         {},
         AafCheckLight::pass,
         "All 1 critical checks passed. Safe to import or share.",
         0,
         0},
        {"an unknown status is information",
         {"pass", "blocked"},
         {},
         {"unknown"},
         AafCheckLight::pass,
         "All 2 critical checks passed. Safe to import or share.",
         0,
         0},
        {"no lines at all",
         {},
         {},
         {},
         AafCheckLight::pass,
         "All 0 critical checks passed. Safe to import or share.",
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json report = {
            {"summary", Json::array()}, {"file_info", Json::array()}, {"advisory", Json::array()}};
        // The counter runs on across the three lists, so each line of a report has its own key.
        int n = 0;
        // The pairs hold pointers to the row's vectors, which lets one loop fill all three lists
        // without copying them.
        for (const auto& [list, statuses] :
             {std::pair{"summary", &c.summary}, std::pair{"file_info", &c.fileInfo},
              std::pair{"advisory", &c.advisory}})
            for (const char* s : *statuses)
                report[list].push_back(item(("k" + std::to_string(n++)).c_str(), s));
        const auto result = AafCheckResult::fromJson(report);
        ASSERT_TRUE(result);
        const AafCheckVerdict verdict = computeAafCheckVerdict(*result);
        EXPECT_EQ(verdict.light, c.light);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.fails.size(), c.fails);
        EXPECT_EQ(verdict.reviews.size(), c.reviews);
        // The joined list is the fails followed by the reviews, with nothing merged or dropped.
        EXPECT_EQ(verdict.issues(), verdict.fails + verdict.reviews);
    }
}

// Fails come before reviews, summary lines before advisory lines within each.
TEST(AafCheckVerdict, IssuesInOrder) {
    // The warning s1 stands first in the report but must come third: a1 is a fail, and severity
    // outranks the list it came from.
    Json report = {{"summary", {item("s1", "warn"), item("s2", "fail")}},
                   {"advisory", {item("a1", "fail"), item("a2", "warn")}}};
    const AafCheckVerdict verdict = computeAafCheckVerdict(*AafCheckResult::fromJson(report));
    QStringList keys;
    for (const CheckEntry& e : verdict.issues())
        keys.append(e.key);
    EXPECT_EQ(keys, (QStringList{"s2", "a1", "s1", "a2"}));
}

// The zero start's advisory, merged in, makes an otherwise clean report one to review.
TEST(AafCheckVerdict, CountsTheMergedStartAtZero) {
    Json report = serviceReport();
    // The merge has to come before the reading. It adds the advisory to the JSON, and a result
    // read earlier would not contain it.
    ASSERT_TRUE(
        mergeCheckTimecodes(report, infoWith({{"aaf_start", "00:00:00:00"}}, {{"bit_depth", 24}})));
    const auto result = AafCheckResult::fromJson(report);
    ASSERT_TRUE(result);
    const AafCheckVerdict verdict = computeAafCheckVerdict(*result);
    EXPECT_EQ(verdict.light, AafCheckLight::warn);
    ASSERT_EQ(verdict.reviews.size(), 1);
    EXPECT_EQ(verdict.reviews[0].key, "start_tc_zero");
    EXPECT_TRUE(verdict.reviews[0].explanation);
}

// Rows are arranged so that later rules would match as well: the error row also has a passing
// check, and the row without info has a failing one that would otherwise read "Critical issues". A
// check that is still pending doesn't hold up the import and shows as ready, while one that failed
// to run gives a warning.
TEST(SessionStatus, FirstMatchWins) {
    const Json info = Json::object();
    const auto withStatus = [](const char* status) {
        return *AafCheckResult::fromJson({{"summary", {item("k", status)}}});
    };
    const struct {
        const char* name;
        // Presence is what counts, not content: the empty object used as info is a session that
        // has been read, while nullopt is one still loading.
        std::optional<Json> info;
        std::optional<AafCheckResult> check;
        std::optional<QString> error;
        AafCheckProgress progress;
        SessionStatus status;
    } cases[] = {
        {"error first",
         info,
         withStatus("pass"),
         QStringLiteral("boom"),
         AafCheckProgress::pending,
         {SessionStatusLevel::error, "Cannot import"}},
        {"no info yet",
         std::nullopt,
         withStatus("fail"),
         std::nullopt,
         AafCheckProgress::pending,
         {SessionStatusLevel::loading, "Reading session"}},
        {"check not back yet",
         info,
         std::nullopt,
         std::nullopt,
         AafCheckProgress::pending,
         {SessionStatusLevel::ok, "Ready to import"}},
        {"check failed",
         info,
         std::nullopt,
         std::nullopt,
         AafCheckProgress::failed,
         {SessionStatusLevel::warning, "Check unavailable"}},
        {"critical issues",
         info,
         withStatus("fail"),
         std::nullopt,
         AafCheckProgress::pending,
         {SessionStatusLevel::error, "Critical issues"}},
        {"needs review",
         info,
         withStatus("warn"),
         std::nullopt,
         AafCheckProgress::pending,
         {SessionStatusLevel::warning, "Needs review"}},
        {"clean",
         info,
         withStatus("pass"),
         std::nullopt,
         AafCheckProgress::pending,
         {SessionStatusLevel::ok, "Ready to import"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeSessionStatus(c.info, c.check, c.error, c.progress), c.status) << c.name;
}

// The sources are tried in a fixed order and the first with text wins. An empty explanation or
// action is treated like an absent one, so it never hides a later source or comes back as an empty
// text.
TEST(ResolveExplanation, OwnTextThenKeyThenLabelThenAction) {
    CheckEntry sampleRate;
    sampleRate.key = "mystery";
    sampleRate.label = "Sample Rate";
    // No explanation belongs to the key "mystery", so the text must come from the label, which
    // matches although it is written with capitals.
    const QString sampleRateText = *resolveExplanation(sampleRate);
    EXPECT_TRUE(sampleRateText.startsWith("The standard sample rate for professional"));

    const auto entry = [](QString key, QString label, std::optional<QString> explanation,
                          std::optional<QString> action) {
        CheckEntry e;
        e.key = std::move(key);
        e.label = std::move(label);
        e.explanation = std::move(explanation);
        e.action = std::move(action);
        return e;
    };
    // Keys resolve both in camel case, as handleLength, and with underscores, as
    // edit_rate_vs_picture, so both spellings have to stay known. The second row also has an
    // action: the text found by the key must still win over it.
    const struct {
        const char* name;
        CheckEntry entry;
        // Only the opening words are compared, enough to tell the texts apart while their
        // remainder can be reworded. No value means that no explanation may be found.
        std::optional<QString> startsWith;
    } cases[] = {
        {"own explanation first", entry("bit_depth", "", "Own text.", "Act"), "Own text."},
        {"empty explanation is skipped", entry("bit_depth", "", "", "Act"), "Bit depth determines"},
        {"key", entry("handleLength", "x", std::nullopt, std::nullopt), "Handles are the extra"},
        {"lower-cased key", entry("MEDIA_HANDLING", "x", std::nullopt, std::nullopt),
         "This AAF references media"},
        {"edit rate key", entry("edit_rate_vs_picture", "", std::nullopt, std::nullopt),
         "The edit rate defines"},
        {"lower-cased label", entry("k", "Duplicate Clips", std::nullopt, std::nullopt),
         "Duplicate clip references"},
        {"container", entry("containerFormat", "", std::nullopt, std::nullopt),
         "OMF 2.0 is a legacy"},
        {"start at zero by label", entry("k", "Start timecode at zero", std::nullopt, std::nullopt),
         "Professional sessions usually start"},
        {"action last", entry("k", "l", std::nullopt, "Re-export the AAF."), "Re-export the AAF."},
        {"nothing", entry("k", "l", std::nullopt, ""), std::nullopt},
    };
    for (const auto& c : cases) {
        // The result is tested before it is dereferenced, so a missing text fails its row by name
        // and the remaining rows still run.
        const auto text = resolveExplanation(c.entry);
        if (!c.startsWith)
            EXPECT_FALSE(text) << c.name;
        else
            EXPECT_TRUE(text && text->startsWith(*c.startsWith)) << c.name;
    }
}

} // namespace
} // namespace mirelo
