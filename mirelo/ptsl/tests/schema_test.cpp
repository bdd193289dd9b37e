// Our .proto and every request body the client builds, held against the PTSL schema that
// Pro Tools publishes, release by release. The schema lives outside the repository; without it
// these tests skip and say where they looked.
#include "common/build_paths.hpp"
#include "ptsl_frame.h"

#include "ptsl_schema.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

namespace mirelo {
namespace {

namespace fs = std::filesystem;
namespace pb = google::protobuf;

// The releases the client speaks, and the one older release it must refuse.
const char* const supportedReleases[] = {"2025.06", "2025.10"};

fs::path schemaDir() {
    return standin::schema_dir_or(PTSL_SCHEMA_DIR);
}

// Null stands for an absent file, and LOAD_OR_SKIP turns that null into a skip, so a machine
// without the schema reports skipped tests, not failed ones.
std::unique_ptr<standin::PtslSchema> loadRelease(const std::string& release) {
    const fs::path file = standin::schema_file(schemaDir(), release);
    if (!fs::exists(file))
        return nullptr;
    return standin::PtslSchema::load(file);
}

// A macro, not a function, because GTEST_SKIP returns from the function it is written in. Inside a
// helper it would leave just the helper, and the test body would go on with a null schema. It also
// declares the schema variable in the test's own scope, so its lines cannot be wrapped in a block.
#define LOAD_OR_SKIP(schema, release)                                                              \
    const auto schema = loadRelease(release);                                                      \
    if (!schema)                                                                                   \
        GTEST_SKIP() << "The PTSL schema " << standin::schema_file(schemaDir(), release)           \
                     << " is absent (set PTSL_SCHEMA_DIR to its folder); nothing to check.";

// Gives the short name without the package, since name() is not full_name(). A scalar field has
// neither an enum nor a message type and gives the empty string, which the schema's type_name must
// equal for such a field.
std::string protoTypeName(const pb::FieldDescriptor& field) {
    if (field.enum_type())
        return field.enum_type()->name();
    if (field.message_type())
        return field.message_type()->name();
    return "";
}

// The parameter is a release such as "2025.06". Each TEST_P on this fixture runs once per entry in
// supportedReleases and loads that release for itself.
class PtslSchemaRelease : public ::testing::TestWithParam<const char*> {};

// The check runs one way: it walks our messages and enumerations and looks each up in the schema.
// Fields or values that the schema has and ours leaves out therefore pass. Just the top-level
// types of the file are walked.
TEST_P(PtslSchemaRelease, OurProtoDeclaresOnlyWhatTheSchemaDeclares) {
    LOAD_OR_SKIP(schema, GetParam());
    // Request merely leads to the descriptor of the .proto that declares it; the loops below take
    // their messages and enumerations from that file.
    const pb::FileDescriptor* ours = ::ptsl::Request::descriptor()->file();
    for (int m = 0; m < ours->message_type_count(); ++m) {
        const pb::Descriptor& message = *ours->message_type(m);
        SCOPED_TRACE(message.name());
        const auto theirs = schema->fields(message.name());
        // ASSERT ends the whole test at the first message the schema lacks, while the EXPECT lines
        // below let the remaining differences be reported in the same run.
        ASSERT_TRUE(schema->has_message(message.name()));
        for (int f = 0; f < message.field_count(); ++f) {
            const pb::FieldDescriptor& field = *message.field(f);
            SCOPED_TRACE(field.name());
            const auto match = std::find_if(theirs.begin(), theirs.end(),
                                            [&](const auto& t) { return t.name == field.name(); });
            // Must stay an ASSERT: the lines below dereference match, which would be the end
            // iterator.
            ASSERT_NE(match, theirs.end()) << "the schema has no such field";
            // Protobuf's binary form carries field numbers, not names, so a field with the right
            // name and a wrong number would still be misread.
            EXPECT_EQ(match->number, field.number());
            EXPECT_EQ(match->type, field.type_name());
            // A descriptor labels a singular proto3 field "optional" even when the keyword is not
            // written, so the label cannot tell the two apart. That is why the keyword is checked
            // on its own below.
            EXPECT_EQ(match->label, field.is_repeated() ? "repeated" : "optional");
            EXPECT_EQ(match->type_name, protoTypeName(field));
            // Presence as the schema has it: a proto3 field without `optional`, so that an
            // absent status reads as the zero value (Queued) as Pro Tools means it.
            EXPECT_FALSE(field.has_optional_keyword());
        }
    }
    for (int e = 0; e < ours->enum_type_count(); ++e) {
        const pb::EnumDescriptor& enumeration = *ours->enum_type(e);
        SCOPED_TRACE(enumeration.name());
        const auto theirs = schema->values(enumeration.name());
        // An empty list can stand for an absent enumeration because protobuf requires an
        // enumeration to declare at least one value.
        ASSERT_FALSE(theirs.empty()) << "the schema has no such enumeration";
        for (int v = 0; v < enumeration.value_count(); ++v) {
            const pb::EnumValueDescriptor& value = *enumeration.value(v);
            // Matched by name, not by number, so that aliases sharing one number are each checked.
            const auto match = std::find_if(theirs.begin(), theirs.end(),
                                            [&](const auto& t) { return t.first == value.name(); });
            ASSERT_NE(match, theirs.end()) << value.name() << " is not in the schema";
            EXPECT_EQ(match->second, value.number()) << value.name();
        }
    }
}

// Every body builder the client has, with the message Pro Tools reads it as.
struct BodyCase {
    const char* message;
    // A function, so that the body is built inside the test that checks it and not while the table
    // is being set up.
    std::function<OrderedJson()> body;
};

std::vector<BodyCase> everyBody() {
    // Fills four import options by hand, so one ImportRequestBody case sends explicit values and
    // the other sends a default-constructed PtslImportOptions.
    PtslImportOptions offline;
    offline.videoOptions = "ImportAsOfflineSatelliteMedia";
    offline.audioOptions = "LinkToSourceAudio";
    offline.playlistOptions = "ImportOverlayNewOnExistingPlaylists";
    offline.timecodeMappingUnits = "MapStartTimeCodeTo";
    return {
        {"ExportSessionInfoAsTextRequestBody", [] { return ptsl_body::sessionText(); }},
        {"GetTrackListRequestBody", [] { return ptsl_body::trackList(1000, 2000); }},
        {"GetClipListRequestBody", [] { return ptsl_body::clipList(1000, 0); }},
        {"GetTaskStatusRequestBody", [] { return ptsl_body::taskStatus("t-1"); }},
        {"GetTimelineSelectionRequestBody", [] { return ptsl_body::timelineSelectionQuery(); }},
        {"SelectTracksByNameRequestBody",
         [] {
             // Two names here and an empty list in the next entry, so both a filled and an empty
             // selection are held against the schema.
             return ptsl_body::selectTracks({"A", "B"});
         }},
        {"SelectTracksByNameRequestBody", [] { return ptsl_body::selectTracks({}); }},
        {"SelectAllClipsOnTrackRequestBody", [] { return ptsl_body::selectAllClipsOnTrack("A"); }},
        {"SetTimelineSelectionRequestBody",
         [] {
             OrderedJson s = fullTimelineSelection();
             return ptsl_body::rewriteRollFlags(s);
         }},
        {"SetTimelineSelectionRequestBody",
         [] {
             OrderedJson s = rangeSelection(48000, 96000);
             return ptsl_body::rewriteRollFlags(s);
         }},
        {"SetTimelineSelectionRequestBody",
         [] {
             OrderedJson s = rangeMoveSelection(0, 0);
             // Set by hand, so that the rewrite is also checked on a selection whose pre-roll flag
             // is true.
             s["pre_roll_enabled"] = true;
             return ptsl_body::rewriteRollFlags(s);
         }},
        {"SpotRequestBody", [] { return ptsl_body::spot(1000); }},
        {"SpotClipsByIDRequestBody", [] { return ptsl_body::spotClipById("7", "B", 1000); }},
        {"CreateNewTracksRequestBody", [] { return ptsl_body::newTrack("M", 1); }},
        {"CreateNewTracksRequestBody", [] { return ptsl_body::newTrack("S", 2); }},
        {"CreateNewTracksRequestBody", [] { return ptsl_body::newTrackAbove("N", 1, "B"); }},
        {"CreateNewTracksRequestBody", [] { return ptsl_body::newBasicFolder("A", true); }},
        {"CreateNewTracksRequestBody", [] { return ptsl_body::newBackupFolder(); }},
        {"RenameTargetTrackRequestBody", [] { return ptsl_body::renameTrack("A", "B"); }},
        {"CreateMemoryLocationRequestBody",
         [] { return ptsl_body::memoryLocation("AAF 1", "01:00:00:00"); }},
        {"OpenSessionRequestBody", [] { return ptsl_body::openSession("/s/S.ptx"); }},
        {"CreateSessionRequestBody", [] { return ptsl_body::createSession("S", "/s"); }},
        {"CreateSessionRequestBody",
         [] { return ptsl_body::createSessionFromTemplate("S", "Film", "Tarvo", "/s"); }},
        {"CloseSessionRequestBody", [] { return ptsl_body::closeSession(); }},
        {"ImportRequestBody",
         [] { return ptsl_body::importSession("MT_MatchTracks", "/a.aaf", PtslImportOptions{}); }},
        {"ImportRequestBody",
         [offline] { return ptsl_body::importSession("MT_ImportAsNewTrack", "/a.aaf", offline); }},
        {"RegisterConnectionRequestBody", [] { return OrderedJson::parse(ptslRegistrationBody); }},
    };
}

// Each body is dumped to text and checked as the message it is sent as. A new body builder is
// covered once it has an entry in everyBody().
TEST_P(PtslSchemaRelease, EveryRequestBodyIsValid) {
    LOAD_OR_SKIP(schema, GetParam());
    for (const auto& c : everyBody()) {
        const std::string text = c.body().dump();
        // Several cases share a message name, so the trace carries the body text as well to tell
        // them apart.
        SCOPED_TRACE(std::string(c.message) + " " + text);
        // nullopt means the schema accepts the text. EXPECT lets the loop go on, so one run names
        // each refused body.
        EXPECT_EQ(schema->check(c.message, text), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Supported, PtslSchemaRelease, ::testing::ValuesIn(supportedReleases),
                         [](const auto& release) {
                             std::string name = release.param;
                             // Test names may not hold a dot. Index 4 is the dot after a
                             // four-digit year: "2025.06" becomes "2025_06" and the test is named
                             // Release2025_06. A release written in another shape would need
                             // another rule.
                             name[4] = '_';
                             return "Release" + name;
                         });

// The strictness the stand-in relies on: protobuf's JSON parser refuses what Pro Tools refuses,
// and answers come out in the first-declared spelling.
TEST(PtslSchema, RefusesUnknownKeysAndEnumTextsAndPrintsTheFirstSpelling) {
    LOAD_OR_SKIP(schema, "2025.10");
    EXPECT_NE(schema->check("SetTimelineSelectionRequestBody", R"({"time_type":"TLType_Samples"})"),
              std::nullopt);
    // The misspelling is deliberate: it is TT_Audio, accepted below, with two letters swapped.
    EXPECT_NE(schema->check("CreateNewTracksRequestBody", R"({"track_type":"TT_Audoi"})"),
              std::nullopt);
    EXPECT_NE(schema->check("GetTrackListRequestBody", R"({"pagination_request":{"size":1}})"),
              std::nullopt);
    // Three spellings of one track type are accepted on the way in; the normalize check below
    // shows that just one of them comes out.
    for (const char* spelling : {"AudioTrack", "TT_Audio", "TType_Audio"})
        EXPECT_EQ(schema->check("CreateNewTracksRequestBody",
                                std::string(R"({"track_type":")") + spelling + "\"}"),
                  std::nullopt)
            << spelling;
    EXPECT_EQ(schema->normalize("Track", {{"name", "A"}, {"type", "TT_BasicFolder"}}),
              R"({"name":"A","type":"BasicFolder"})");
    // Protobuf's JSON form writes 64-bit integers as quoted strings, so the number 48000 comes
    // back as "48000". Code that reads such answers has to expect a string.
    EXPECT_EQ(schema->normalize("MediaTimePosition", {{"position", 48000}}),
              R"({"position":"48000"})");
}

// The older release lacks forms the client sends; the client refuses it at connection instead
// (see the client's tests), and this is why.
TEST(PtslSchema, TheOldestReleaseLacksTheFormsWeSend) {
    LOAD_OR_SKIP(schema, "2024.06");
    EXPECT_FALSE(schema->has_command("CId_GetClipList"));
    // The same call, spot(1000), passes for the supported releases in EveryRequestBodyIsValid, so
    // the refusal here comes from the older schema and not from a malformed body.
    EXPECT_NE(schema->check("SpotRequestBody", ptsl_body::spot(1000).dump()), std::nullopt);
    OrderedJson whole = fullTimelineSelection();
    EXPECT_NE(
        schema->check("SetTimelineSelectionRequestBody", ptsl_body::rewriteRollFlags(whole).dump()),
        std::nullopt);
}

} // namespace
} // namespace mirelo
