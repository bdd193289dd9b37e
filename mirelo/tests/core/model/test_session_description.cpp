// The typed session description: decoding and encoding give back every golden description
// byte for byte, edits keep the key order the stages rely on, and bad input names its place.
#include "common/build_paths.hpp"
#include "core/model/session_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mirelo {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Binary mode keeps the bytes as stored, and the ordered JSON type keeps keys in file order, which
// the comparisons depend on. A file that cannot be opened leaves the text empty, and parse then
// throws.
OrderedJson readJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return OrderedJson::parse(text.str());
}

// The descriptions the classification goldens hand in and expect back, whole.
std::vector<std::pair<std::string, OrderedJson>> goldenDescriptions() {
    std::vector<std::pair<std::string, OrderedJson>> descriptions;
    // Directory order is unspecified, so descriptions carry their file name for failure messages
    // instead of relying on their position.
    for (const auto& entry : std::filesystem::directory_iterator(CLASSIFY_GOLDENS_DIR)) {
        if (entry.path().extension() == ".json")
            descriptions.emplace_back(entry.path().filename().string(), readJson(entry.path()));
    }
    // This tree is one level deeper: its entries must be folders, because iterating over a plain
    // file throws.
    for (const auto& folder : std::filesystem::directory_iterator(CLASSIFICATION_GOLDENS_DIR)) {
        // There is no extension filter here, so a file in these folders that is not JSON makes
        // parse throw.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const OrderedJson golden = readJson(entry.path());
            const std::string name = entry.path().filename().string();
            // A golden with "run" wraps two descriptions, the session handed in and the expected
            // result, and both are tested. Without that key the whole document is one description.
            if (golden.contains("run")) {
                descriptions.emplace_back(name + " session", golden.at("session"));
                descriptions.emplace_back(name + " expected", golden.at("expected"));
            } else {
                descriptions.emplace_back(name, golden);
            }
        }
    }
    return descriptions;
}

TEST(SessionDescriptionCodec, GoldenDescriptionsComeBackByteForByte) {
    const auto descriptions = goldenDescriptions();
    // Without this check, empty golden folders would let the loop pass without testing anything.
    ASSERT_FALSE(descriptions.empty());
    for (const auto& [name, json] : descriptions) {
        const auto decoded = decodeSessionDescription(json);
        ASSERT_TRUE(decoded) << name << ": " << decoded.error().toStdString();
        // Comparing dumped text is stricter than comparing values: JSON equality treats 2 and 2.0
        // as the same number, but their text differs.
        EXPECT_EQ(encodeSessionDescription(*decoded).dump(2), json.dump(2)) << name;
    }
}

// Values of another kind than the code reads, nulls and unnamed keys stay as they came, in
// their place.
TEST(SessionDescriptionCodec, KeepsWhatItDoesNotReadInItsPlace) {
    // The numbers are chosen for their spelling: 2.0 must not come back as 2, 48000.0 must keep
    // its fraction, and -0.0 must keep its sign.
    const auto json = OrderedJson::parse(R"({
        "z_first": [1, {"a": null}],
        "tracks": [{"channel": 7, "track_name": "Dx", "x": {"y": 1}, "clips": [
            {"subId": null, "pinned": "yes", "clip_name": "a", "timeline_start_samples": 2.5,
             "duration_samples": 10, "channel_count": 2.0, "metadata": "none",
             "_margin": -0.0, "original_media_paths": ["/a.wav", 3]}]},
            {"clips": null, "track_type": null}],
        "session_info": {"sample_rate": 48000.0, "other": true},
        "video_tracks": 5})");
    const auto decoded = decodeSessionDescription(json);
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    EXPECT_EQ(encodeSessionDescription(*decoded).dump(), json.dump());

    const DescribedClip& clip = decoded->tracks.get()->front().clips.get()->front();
    EXPECT_FALSE(clip.subId);
    // The typed field is empty but the key is still recorded, which keeps an explicit null
    // distinct from a key that was not there.
    EXPECT_TRUE(clip.keys.has("subId"));
    EXPECT_FALSE(clip.pinned);
    // The text "yes" cannot fill the typed field, so the raw value is held aside and looked up
    // through that same field.
    ASSERT_NE(clip.keys.otherKind(clip.pinned), nullptr);
    EXPECT_EQ(*clip.keys.otherKind(clip.pinned), "yes");
    // truncated() drops the fraction, 2.5 to 2, while integer() refuses a number that has one.
    EXPECT_EQ(clip.start->truncated(), 2);
    EXPECT_EQ(clip.start->integer(), std::nullopt);
    EXPECT_EQ(clip.channelCount->truncated(), 2);
    // The number's JSON kind decides, not its value: 2.0 truncates to 2 but was written as a
    // floating-point number.
    EXPECT_FALSE(clip.channelCount->isWhole());
}

// A key set anew goes last, a key set again keeps its place, and a removed key set again goes
// last: the order the stages' edits gave the map before the description was typed.
TEST(SessionDescriptionCodec, EditsKeepTheKeyOrderOfInPlaceEdits) {
    const auto json = OrderedJson::parse(
        R"({"tracks": [{"track_name": "Dx", "clips": [
            {"subId": "dx-adr", "clip_name": "a", "classification": "music"}]}]})");
    auto decoded = decodeSessionDescription(json);
    ASSERT_TRUE(decoded);
    DescribedClip& clip = decoded->tracks.mutableValue()->front().clips.mutableValue()->front();
    // This plain ordered JSON object receives the same edits and serves as the reference for key
    // order: assigning to an existing key keeps its place, a new key is appended, and erasing
    // closes the gap.
    OrderedJson expected = json["tracks"][0]["clips"][0];

    clip.keys.set(clip.classification, "speech");
    expected["classification"] = "speech";
    clip.keys.set(clip.decidedBy, "merge:run");
    expected["decided_by"] = "merge:run";
    // subId starts out first. Once erased and set again it follows decided_by, so the final order
    // is clip_name, classification, decided_by, subId, extra, _margin.
    clip.keys.erase(clip.subId);
    expected.erase("subId");
    clip.keys.set(clip.subId, "dx-sync-dialogue");
    expected["subId"] = "dx-sync-dialogue";
    // keep() stores a key that has no typed field, and it takes its turn in the same order as the
    // typed ones.
    clip.keys.keep("extra", 5);
    expected["extra"] = 5;
    clip.keys.set(clip.margin, DescribedNumber(1.5));
    expected["_margin"] = 1.5;
    EXPECT_EQ(encodeDescribedClip(clip).dump(), expected.dump());

    // A typed value replaces one of another kind in the same place.
    auto odd = decodeSessionDescription(
        OrderedJson::parse(R"({"tracks": [{"channel": 3, "track_name": "Dx"}]})"));
    ASSERT_TRUE(odd);
    DescribedTrack& track = odd->tracks.mutableValue()->front();
    track.keys.set(track.channel, "left");
    EXPECT_EQ(encodeDescribedTrack(track).dump(), R"({"channel":"left","track_name":"Dx"})");
}

TEST(SessionDescriptionCodec, BadInputNamesItsPlace) {
    // A message gives the path from the root, with list positions counted from 0, then the
    // expected and the found kind. The two sample position cases hold real numbers outside the
    // signed 64-bit range: 9223372036854775808 is one more than the largest value.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"[]", "the session description must be a map, found array"},
        {"5", "the session description must be a map, found number"},
        {R"({"tracks": {}})", "tracks: expected a list, found object"},
        {R"({"tracks": [1]})", "tracks[0]: expected a map, found number"},
        {R"({"tracks": [{"clips": "x"}]})", "tracks[0].clips: expected a list, found string"},
        {R"({"tracks": [{"clips": [{}, 3]}]})", "tracks[0].clips[1]: expected a map, found number"},
        {R"({"tracks": [{"track_name": 5}]})", "tracks[0].track_name: expected text, found number"},
        {R"({"tracks": [{}, {"clips": [{"clip_name": ["a"]}]}]})",
         "tracks[1].clips[0].clip_name: expected text, found array"},
        {R"({"tracks": [{"clips": [{"timeline_start_samples": "0"}]}]})",
         "tracks[0].clips[0].timeline_start_samples: expected a number, found string"},
        {R"({"tracks": [{"clips": [{"duration_samples": 1e300}]}]})",
         "tracks[0].clips[0].duration_samples: expected a sample position, found number"},
        {R"({"tracks": [{"clips": [{"duration_samples": 9223372036854775808}]}]})",
         "tracks[0].clips[0].duration_samples: expected a sample position, found number"},
        {R"({"tracks": [], "session_info": 48000})", "session_info: expected a map, found number"},
        {R"({"tracks": [], "session_info": {"sample_rate": "48k"}})",
         "session_info.sample_rate: expected a number, found string"},
    };
    for (const auto& c : cases) {
        // The texts are valid JSON, so parse succeeds and the failure comes back as a decoding
        // error, not an exception.
        const auto decoded = decodeSessionDescription(OrderedJson::parse(c.json));
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().toStdString(), c.message) << c.json;
    }
}

} // namespace
} // namespace mirelo
