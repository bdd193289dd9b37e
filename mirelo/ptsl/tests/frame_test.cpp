// The fatal-error rule over every shape of error report, and the reply reads' edge cases,
// without a server.
#include "ptsl_frame.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

struct ReportCase {
    const char* name;
    const char* report;
    bool fatal;
};

// A report is fatal when its errors list holds at least one object whose is_warning is not the
// JSON boolean true. A missing flag, the text "true" and the number 1 therefore all count as
// errors, while plain text entries are passed over. Input that is empty, unparsable or of another
// shape must not throw.
const ReportCase reportCases[] = {
    {"empty", "", false},
    {"two blanks", "  ", false},
    {"white space of every kind", " \t\r\n", false},
    {"not JSON", "x", false},
    {"a list, not an object", R"([{"is_warning": false}])", false},
    {"no errors key", R"({"status": "bad"})", false},
    {"errors null", R"({"errors": null})", false},
    {"errors empty", R"({"errors":[]})", false},
    {"warning only", R"({"errors":[{"is_warning":true,"command_error_message":"w"}]})", false},
    {"a text element only", R"({"errors":["PT_UnknownError"]})", false},
    {"is_warning missing", R"({"errors":[{"command_error_type":"NoOpenedSession"}]})", true},
    {"is_warning false", R"({"errors":[{"is_warning":false}]})", true},
    {"is_warning the text true", R"({"errors":[{"is_warning":"true"}]})", true},
    {"is_warning one", R"({"errors":[{"is_warning":1}]})", true},
    {"a warning then an error", R"({"errors":[{"is_warning":true},{"is_warning":false}]})", true},
    {"a text then an error", R"({"errors":["w",{"command_error_message":"e"}]})", true},
};

TEST(PtslErrorReport, OnlyAnObjectEntryThatIsNotAWarningIsFatal) {
    for (const auto& c : reportCases) {
        SCOPED_TRACE(c.name);
        if (!c.fatal) {
            EXPECT_NO_THROW(throwIfFatalError(c.report));
            continue;
        }
        // Caught by hand rather than with EXPECT_THROW, so that the text can be compared too.
        // Reaching ADD_FAILURE means the call returned on a fatal report.
        try {
            throwIfFatalError(c.report);
            ADD_FAILURE() << "no exception";
        } catch (const PtslError& e) {
            EXPECT_EQ(std::string(e.what()), c.report); // the whole report, as received
        }
    }
}

TEST(PtslNames, TimeoutTextNamesTheLimitAndTheCommand) {
    EXPECT_EQ(ptslTimeoutMessage(ptslDefaultLimit, ::ptsl::HostReadyCheck),
              "PTSL timeout after 30s for command HostReadyCheck");
    EXPECT_EQ(ptslTimeoutMessage(ptslLongLimit, ::ptsl::CId_GetClipList),
              "PTSL timeout after 120s for command CId_GetClipList");
}

TEST(PtslReplies, RegistrationReplyWithoutSessionIdLeavesNone) {
    // An object without the key is a valid reply with no id, whereas a list or an empty text
    // raises the JSON library's exception.
    EXPECT_EQ(readSessionId(R"({"session_id": "abc"})"), "abc");
    EXPECT_EQ(readSessionId("{}"), std::nullopt);
    EXPECT_THROW(readSessionId("[]"), nlohmann::json::exception);
    EXPECT_THROW(readSessionId(""), nlohmann::json::exception);
}

TEST(PtslReplies, RollFlagsAreRewrittenInPlace) {
    struct Case {
        OrderedJson flag;
        const char* sent;
    };
    // Only the JSON boolean true becomes TB_True. The text TB_True turns into TB_False, so
    // rewriting the same object twice switches a flag off: true gives TB_True on the first pass
    // and TB_False on the second.
    const Case cases[] = {{true, "TB_True"},    {false, "TB_False"}, {"TB_True", "TB_False"},
                          {"true", "TB_False"}, {1, "TB_False"},     {nullptr, "TB_False"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag.dump());
        OrderedJson selection{{"in_time", "0"}, {"pre_roll_enabled", c.flag}};
        ptsl_body::rewriteRollFlags(selection);
        EXPECT_EQ(selection["pre_roll_enabled"], c.sent);
        EXPECT_EQ(selection["post_roll_enabled"], "TB_False"); // missing counts as off
        EXPECT_EQ(selection.begin().key(), "in_time");         // order kept
    }
}

// Pro Tools declares several spellings of one value; which one a reply carries depends on the
// printer, so every spelling counts.
TEST(PtslReplies, TrackTypesAndFormatsAreComparedByValue) {
    struct Case {
        const char* type;
        bool audio;
        bool folder;
    };
    // Basic and routing folders both count as folders. Case matters, so tt_audio is neither kind,
    // and an empty or other type answers false to both questions rather than failing.
    const Case types[] = {{"AudioTrack", true, false},
                          {"TT_Audio", true, false},
                          {"TType_Audio", true, false},
                          {"BasicFolder", false, true},
                          {"TT_BasicFolder", false, true},
                          {"TType_BasicFolder", false, true},
                          {"RoutingFolder", false, true},
                          {"TType_RoutingFolder", false, true},
                          {"Aux", false, false},
                          {"TT_Master", false, false},
                          {"", false, false},
                          {"tt_audio", false, false}};
    for (const auto& c : types) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(isAudioTrackType(c.type), c.audio);
        EXPECT_EQ(isFolderTrackType(c.type), c.folder);
    }
    // Zero stands for no known channel count: TF_None, TF_Unknown, an empty text and a name
    // without its prefix all give it. The ".1" channel is counted, so TF_5_1 gives 6.
    const std::pair<const char*, int> formats[] = {
        {"TF_Mono", 1}, {"TFormat_Mono", 1}, {"TF_Stereo", 2}, {"TFormat_Stereo", 2},
        {"TF_5_1", 6},  {"TF_7_1", 8},       {"TF_None", 0},   {"TF_Unknown", 0},
        {"", 0},        {"Stereo", 0}};
    for (const auto& [format, channels] : formats)
        EXPECT_EQ(formatChannels(format), channels) << format;
}

TEST(PtslReplies, TaskStatusesInAnySpelling) {
    // A null status reads as Queued, and a number is taken as the enum value, so 3 is Completed.
    // An unknown name or number, or a value of another type such as true, reads as a failure
    // instead of leaving the task pending.
    const std::pair<OrderedJson, ::ptsl::TaskStatus> cases[] = {
        {OrderedJson(), ::ptsl::Queued},
        {"InProgress", ::ptsl::InProgress},
        {"TStatus_Completed", ::ptsl::Completed},
        {3, ::ptsl::Completed},
        {"Done", ::ptsl::FailedWithBadErrorResponse},
        {99, ::ptsl::FailedWithBadErrorResponse},
        {true, ::ptsl::FailedWithBadErrorResponse}};
    for (const auto& [value, status] : cases)
        EXPECT_EQ(taskStatusOf(value), status) << value.dump();
}

TEST(PtslReplies, AVersionReplyNamesARelease) {
    EXPECT_EQ(releaseOfVersionReply(OrderedJson::parse(
                  R"({"version": 2025, "version_minor": 6, "version_revision": 1})")),
              (PtslRelease{2025, 6, 1}));
    // Version 5 alone names no release, and neither does a minor version of 13.
    EXPECT_EQ(releaseOfVersionReply(OrderedJson::parse(R"({"version": 5})")), std::nullopt);
    EXPECT_EQ(
        releaseOfVersionReply(OrderedJson::parse(R"({"version": 2025, "version_minor": 13})")),
        std::nullopt);
    // A known release goes into the header unchanged; a later one such as 2027.1 is lowered to
    // ptslNewestRelease.
    EXPECT_EQ(headerRelease({2025, 6, 1}), (PtslRelease{2025, 6, 1}));
    EXPECT_EQ(headerRelease({2027, 1, 0}), ptslNewestRelease);
    EXPECT_EQ((PtslRelease{2025, 6, 0}).text(), "2025.06");
}

} // namespace
} // namespace mirelo
