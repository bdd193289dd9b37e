/*
 * Checks how the session import options are kept in sessionData.json and what a damaged or partial
 * file does to them. A SessionDataNotifier starts with the built-in defaults, reads the file on a
 * later turn of the event loop and then holds the values in force; its setters write the file
 * before they return. The parameterised cases send one file text each along that path and check
 * the values, the .bak copy and a second start. Tests that need the file's values therefore go
 * through load() or settle() first. Track routings stay in memory and are left out of the file.
 */
#include "core/model/session_data.h"
#include "io/settings/session_data_notifier.h"
#include "settings_test_support.h"

#include <functional>

namespace mirelo {
namespace {

using testing_support::PrintTo;

// The expected bytes of a fresh file, so both the key order and the lack of spaces count. The map
// target is 01:00:00:00 here, while a file without that key reads as 00:00:00:00.
constexpr auto defaultsFile =
    R"({"importRenderedAudioEffects":false,"importClipGain":false,"importVolumeAutomation":false,)"
    R"("onlyIncludeClipsOnTimeline":false,"markersToImport":"all",)"
    R"("mainPlaylistOption":"replaceExisting","audioMediaOption":"copyFromSource",)"
    R"("handleSize":1000,"videoMediaOption":"linkToSource","timecodeMapping":"maintainAbsolute",)"
    R"("timecodeMapTarget":"01:00:00:00","adjustSessionStartToMatchSource":false,)"
    R"("trackOffsetOption":"secsAndMins","offsetSamples":0,"applySRC":false,)"
    R"("srcDestinationSampleRate":null})";

class SessionDataFile : public testing_support::SupportFolderTest {
protected:
    static constexpr auto name = "sessionData.json";
    static constexpr auto bak = "sessionData.json.bak";

    // Returns a notifier whose read has already run. Each call builds a new one over the same
    // folder, so a second load() in a test plays the next start.
    std::unique_ptr<SessionDataNotifier> load() { return loaded<SessionDataNotifier>(); }
};

TEST_F(SessionDataFile, FirstStartWritesTheDefaultsCompactly) {
    SessionDataNotifier notifier(support, recorder());
    EXPECT_EQ(notifier.value(), SessionData{});
    EXPECT_FALSE(exists(name)); // read on a later turn
    settle();
    EXPECT_EQ(read(name), QByteArray(defaultsFile));
    EXPECT_EQ(notifier.value(), SessionData{});
    EXPECT_FALSE(exists(bak));
}

// One file text and what loading it must give. check sees only the resulting values; what must
// happen on disk follows from keptAside.
struct SessionDataLoadCase {
    const char* label;
    QByteArray file;
    std::function<void(const SessionData&)> check;
    bool keptAside; // did not load cleanly: kept as .bak and rewritten
};

class SessionDataLoad : public SessionDataFile,
                        public ::testing::WithParamInterface<SessionDataLoadCase> {};

TEST_P(SessionDataLoad, EachKeyTakesItsOwnFallback) {
    const auto& c = GetParam();
    write(name, c.file);
    auto notifier = load();
    c.check(notifier->value());
    EXPECT_TRUE(notifier->value().trackRoutings.empty());

    EXPECT_EQ(exists(bak), c.keptAside);
    if (c.keptAside) {
        EXPECT_EQ(read(bak), c.file); // the user's file, byte for byte
        // Compares parsed JSON, not bytes: the rewritten file must hold what sessionDataFileJson
        // gives for the repaired values.
        EXPECT_EQ(readJson(name), sessionDataFileJson(notifier->value()));
    } else {
        EXPECT_EQ(read(name), c.file); // a clean file is not rewritten
    }
    // The next start reads back what is in force now.
    EXPECT_EQ(load()->value(), notifier->value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionDataLoad,
    ::testing::Values(
        SessionDataLoadCase{
            "misspeltNameLoads", R"({"audioMediaOption":"forseToTargetSession","handleSize":250})",
            [](const SessionData& d) {
                // This spelling is the one the file uses for the value, so changing the accepted
                // text would turn files that hold it into copyFromSource, as the next case shows.
                EXPECT_EQ(d.audioMediaOption, AudioMediaOption::forseToTargetSession);
                EXPECT_EQ(d.handleSize, 250);
            },
            false},
        SessionDataLoadCase{"otherSpellingGivesCopyAndKeepsTheRest",
                            R"({"audioMediaOption":"forceToTargetSession","handleSize":250,)"
                            R"("importClipGain":true,"mainPlaylistOption":"doNotImport"})",
                            [](const SessionData& d) {
                                // The usual spelling is an unknown name here: it falls back to
                                // copyFromSource and gets the file set aside, while the three
                                // other keys keep their values.
                                EXPECT_EQ(d.audioMediaOption, AudioMediaOption::copyFromSource);
                                EXPECT_EQ(d.handleSize, 250);
                                EXPECT_TRUE(d.importClipGain);
                                EXPECT_EQ(d.mainPlaylistOption, MainPlaylistOption::doNotImport);
                            },
                            true},
        SessionDataLoadCase{
            "handleSizeAsTextTakesItsDefaultOnly",
            R"({"handleSize":"2000","importClipGain":true,)"
            R"("timecodeMapTarget":"00:59:00:00","timecodeMapping":"mapStartTimecode"})",
            [](const SessionData& d) {
                // Text is not converted to a number, so "2000" gives the default 1000 and not
                // 2000.
                EXPECT_EQ(d.handleSize, 1000);
                EXPECT_TRUE(d.importClipGain);
                EXPECT_EQ(d.timecodeMapTarget, "00:59:00:00");
                EXPECT_EQ(d.timecodeMapping, TimecodeMappingOption::mapStartTimecode);
            },
            true},
        SessionDataLoadCase{
            "everyKeyOfTheWrongType",
            R"({"importRenderedAudioEffects":1,"importClipGain":"yes","offsetSamples":1.5,)"
            R"("timecodeMapTarget":3600,"timecodeMapping":2,"applySRC":null,)"
            R"("srcDestinationSampleRate":"48000","adjustSessionStartToMatchSource":true})",
            [](const SessionData& d) {
                // Two fields differ from the defaults: the session start flag, the one key of a
                // usable type, and the map target, whose fallback is midnight and not 01:00:00:00.
                // An offset of 1.5 is refused rather than cut to 1.
                SessionData expected;
                expected.timecodeMapTarget = QStringLiteral("00:00:00:00");
                expected.adjustSessionStartToMatchSource = true;
                EXPECT_EQ(d, expected);
            },
            true},
        SessionDataLoadCase{"noMapTargetReadsAsMidnight", "{}",
                            [](const SessionData& d) {
                                // Missing keys are no damage, so the file {} stays as it is. A
                                // first start without a file and an empty object thus give
                                // different map targets.
                                SessionData expected;
                                expected.timecodeMapTarget = QStringLiteral("00:00:00:00");
                                EXPECT_EQ(d, expected);
                            },
                            false},
        SessionDataLoadCase{"nullReadsAsMissing",
                            R"({"timecodeMapTarget":null,"srcDestinationSampleRate":null,)"
                            R"("handleSize":null,"mainPlaylistOption":null,"importClipGain":null})",
                            [](const SessionData& d) {
                                // For these keys null counts as missing, so they take their
                                // fallbacks and the file is not set aside, unlike with a value of
                                // the wrong type.
                                EXPECT_EQ(d.timecodeMapTarget, "00:00:00:00");
                                EXPECT_EQ(d.srcDestinationSampleRate, std::nullopt);
                                EXPECT_EQ(d.handleSize, 1000);
                                EXPECT_EQ(d.mainPlaylistOption,
                                          MainPlaylistOption::replaceExisting);
                                EXPECT_FALSE(d.importClipGain);
                            },
                            false},
        SessionDataLoadCase{
            "carriedOptionsAndUnknownKeys",
            R"({"markersToImport":"all","trackOffsetOption":"samples",)"
            R"("offsetSamples":-480,"applySRC":true,"srcDestinationSampleRate":44100,)"
            R"("trackRoutings":{"Dialog":"DX"},"later":1,)"
            R"("videoMediaOption":"importAsOfflineSatellite"})",
            [](const SessionData& d) {
                // The file also holds trackRoutings and the unknown key "later". Neither counts as
                // damage: both are passed over, the file is left untouched, and the shared test
                // checks that no routing was taken.
                EXPECT_EQ(d.trackOffsetOption, TrackOffsetOption::samples);
                EXPECT_EQ(d.offsetSamples, -480);
                EXPECT_TRUE(d.applySRC);
                EXPECT_EQ(d.srcDestinationSampleRate, 44100);
                EXPECT_EQ(d.videoMediaOption, VideoMediaOption::importAsOfflineSatellite);
            },
            false},
        SessionDataLoadCase{"notJson", "{\"handleSize\": 12",
                            [](const SessionData& d) { EXPECT_EQ(d, SessionData{}); }, true},
        SessionDataLoadCase{"notAnObject", "[1000]",
                            [](const SessionData& d) { EXPECT_EQ(d, SessionData{}); }, true}),
    testing_support::CaseLabel());

TEST_F(SessionDataFile, AChangeBeforeTheReadIsNotUndoneByIt) {
    write(name, R"({"handleSize":250,"timecodeMapTarget":"00:59:00:00"})");
    // Its read is still queued here, so the setter runs on a notifier that has not been given a
    // turn to load the file.
    SessionDataNotifier notifier(support, recorder());
    ASSERT_TRUE(notifier.setImportClipGain(true));
    settle();
    EXPECT_TRUE(notifier.value().importClipGain);
    EXPECT_EQ(notifier.value().handleSize, 250); // the file's content, not the defaults
    EXPECT_EQ(notifier.value().timecodeMapTarget, "00:59:00:00");
    // The saved file must combine both sides: the new importClipGain and the old handleSize of
    // 250. Saving the defaults with the change would have replaced 250 by 1000.
    const Json json = readJson(name);
    EXPECT_EQ(json["importClipGain"], true);
    EXPECT_EQ(json["handleSize"], 250);
}

TEST_F(SessionDataFile, TwoQuickChangesLeaveTheSecondStateOnDisk) {
    auto notifier = load();
    int told = 0;
    // listen does not call back for the current value, so two changes give a count of exactly 2.
    auto subscription = notifier->listen([&](const SessionData&) { ++told; });
    ASSERT_TRUE(notifier->setHandleSize(2000));
    ASSERT_TRUE(notifier->setTimecodeMapping(TimecodeMappingOption::mapStartTimecode));
    EXPECT_EQ(told, 2);
    const Json json = readJson(name);
    EXPECT_EQ(json["handleSize"], 2000);
    EXPECT_EQ(json["timecodeMapping"], "mapStartTimecode");
    EXPECT_EQ(load()->value(), notifier->value());
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(support).entryList(QDir::Files), QStringList{QString::fromLatin1(name)});
}

TEST_F(SessionDataFile, SettersChangeTheirOneField) {
    auto notifier = load();
    struct Step {
        std::function<Result<void>(SessionDataNotifier&)> set;
        std::function<void(SessionData&)> expect;
    };
    const std::vector<Step> steps{
        {[](auto& n) { return n.setHandleSize(0); }, [](auto& d) { d.handleSize = 0; }},
        {[](auto& n) { return n.setMainPlaylistOption(MainPlaylistOption::overlayNewOnExisting); },
         [](auto& d) { d.mainPlaylistOption = MainPlaylistOption::overlayNewOnExisting; }},
        {[](auto& n) { return n.setAdjustSessionStartToMatchSource(true); },
         [](auto& d) { d.adjustSessionStartToMatchSource = true; }},
        {[](auto& n) { return n.setTimecodeMapTarget(QStringLiteral("10:00:00:00")); },
         [](auto& d) { d.timecodeMapTarget = QStringLiteral("10:00:00:00"); }},
        {[](auto& n) { return n.setTimecodeMapping(TimecodeMappingOption::maintainRelative); },
         [](auto& d) { d.timecodeMapping = TimecodeMappingOption::maintainRelative; }},
        {[](auto& n) { return n.setVideoMediaOption(VideoMediaOption::copyFromSource); },
         [](auto& d) { d.videoMediaOption = VideoMediaOption::copyFromSource; }},
        {[](auto& n) { return n.setAudioMediaOption(AudioMediaOption::linkToSource); },
         [](auto& d) { d.audioMediaOption = AudioMediaOption::linkToSource; }},
        {[](auto& n) { return n.setOnlyIncludeClipsOnTimeline(true); },
         [](auto& d) { d.onlyIncludeClipsOnTimeline = true; }},
        {[](auto& n) { return n.setImportVolumeAutomation(true); },
         [](auto& d) { d.importVolumeAutomation = true; }},
        {[](auto& n) { return n.setImportClipGain(true); },
         [](auto& d) { d.importClipGain = true; }},
        {[](auto& n) { return n.setImportRenderedAudioEffects(true); },
         [](auto& d) { d.importRenderedAudioEffects = true; }},
    };
    // Grows along with the notifier: each step adds its one change to the earlier ones. As the
    // whole object is compared, a setter that touched a second field would fail here.
    SessionData expected = notifier->value();
    for (const auto& step : steps) {
        ASSERT_TRUE(step.set(*notifier));
        step.expect(expected);
        EXPECT_EQ(notifier->value(), expected);
        EXPECT_EQ(readJson(name), sessionDataFileJson(expected));
    }
}

TEST_F(SessionDataFile, RoutingsLiveInMemoryOnly) {
    auto notifier = load();
    const auto before = read(name);
    ASSERT_TRUE(notifier->setTrackRouting(QStringLiteral("Dialog"), QStringLiteral("DX 1")));
    // nullopt does not remove the entry; it stores an empty text for the track, so Door stays in
    // the map. The second routing for Dialog replaces the first.
    ASSERT_TRUE(notifier->setTrackRouting(QStringLiteral("Door"), std::nullopt));
    ASSERT_TRUE(notifier->setTrackRouting(QStringLiteral("Dialog"), QStringLiteral("DX 2")));
    const TrackRoutings expected{{QStringLiteral("Dialog"), QStringLiteral("DX 2")},
                                 {QStringLiteral("Door"), QString()}};
    EXPECT_EQ(notifier->value().trackRoutings, expected);
    EXPECT_EQ(read(name), before); // rewritten, with the same content

    EXPECT_TRUE(load()->value().trackRoutings.empty()); // the next start has none
    ASSERT_TRUE(notifier->clearAllTrackRoutings());
    EXPECT_TRUE(notifier->value().trackRoutings.empty());
}

TEST(SessionData, CopyWithKeepsWhatItIsNotGiven) {
    SessionData data;
    data.offsetSamples = 480;
    data.srcDestinationSampleRate = 44100;
    data.trackOffsetOption = TrackOffsetOption::samples;
    // A field that is given counts even when its text is empty, so timecodeMapTarget is really
    // emptied, while the fields left out of the braces keep the source's values.
    const SessionData copy = data.copyWith({.handleSize = 20, .timecodeMapTarget = QString()});
    EXPECT_EQ(copy.handleSize, 20);
    EXPECT_EQ(copy.timecodeMapTarget, QString());
    EXPECT_EQ(copy.offsetSamples, 480);
    EXPECT_EQ(copy.srcDestinationSampleRate, 44100);
    EXPECT_EQ(copy.trackOffsetOption, TrackOffsetOption::samples);
    EXPECT_EQ(data.copyWith({}), data);
    // enumText puts the type name in front, whereas the file holds the bare value name.
    EXPECT_EQ(enumText(AudioMediaOption::forseToTargetSession),
              "AudioMediaOption.forseToTargetSession");
}

} // namespace
} // namespace mirelo
