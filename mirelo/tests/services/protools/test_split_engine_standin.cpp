// The split run on the Pro Tools stand-in for a project arranged from two real AAFs: the real
// weaver writes the renamed copy the entries need and reads the AAFs for the stand-in's import,
// the ditto stand-in copies the master's folder, and the saved sessions are read back from disk.

#include "sample_spans.h"
#include "services/protools/multi_aaf_import.h"
#include "services/protools/split_engine.h"

#include "aaf_copies_test.h"
#include "import_run_support.h"
#include "macos_standins.h"
#include "multi_aaf_support.h"
#include "pstl_standin_test.h"
#include "split_run_support.h"
#include "weaver_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#if defined(WEAVER_PROGRAM)
namespace mirelo {
namespace {

using nlohmann::json;

using testing_support::oneHour;

class SplitEngineOnStandin : public test::WithAafCopies<> {
protected:
    void SetUp() override {
        WithAafCopies::SetUp();
        ASSERT_TRUE(work.isValid());
        standins.emplace(work.filePath("calls.jsonl").toStdString(),
                         work.filePath("no-runfile").toStdString());
    }

    QStringList run(SplitInputs in) {
        const std::unique_ptr<SplitProTools> proTools =
            splitProToolsOf(*pstl, test::noSplitPause());
        SplitEnginePartners partners{.proTools = *proTools,
                                     .renameTracksForImport =
                                         [this](QString path, QMap<QString, QString> renames) {
                                             return aafService->renameTracksForImport(
                                                 std::move(path), std::move(renames));
                                         },
                                     .print = [this](const QString& line) { lines << line; },
                                     .pause = test::noSplitPause(),
                                     .mediaClock = test::virtualMediaClock(elapsed)};
        return test::wait(SplitEngine::run(std::move(in), std::move(partners)));
    }
    static json sessionFile(const QString& path) {
        std::ifstream in(path.toStdString());
        return json::parse(in, nullptr, false);
    }
    std::string said() const {
        return lines.join('\n').toStdString() + "\n" + allLines() +
               weaverLines.join('\n').toStdString();
    }

    QTemporaryDir work;
    std::optional<testing_support::MacosStandinsOnPath> standins;
    QStringList lines;
    std::chrono::milliseconds elapsed{0};
};

// Two reels chained on one timeline: MC_TC_25's A1 becomes the dialog track (through a renamed
// copy), DR_Mono_Clip_Positioning's one track, recorded at 24 fps, becomes the music track, which
// MC_TC_25's empty A2 feeds too, so both land on staging tracks first.
TEST_F(SplitEngineOnStandin, TwoArrangedAafsSplitByCategoryGiveSessionsOfTheirOwnTracks) {
    auto replies = testing_support::realInfoReplies(
        {"LibAAF/test/aaf/MC_TC_25.aaf", "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf"});
    if (!replies)
        return;
    // The AAF service writes its copies beside the AAF: the fixtures are copied first.
    const QString reels = work.filePath("reels");
    ASSERT_TRUE(QDir().mkpath(reels));
    for (auto& [reply, path] : *replies) {
        const QString copy = reels + "/" + QFileInfo(path).fileName();
        ASSERT_TRUE(QFile::copy(path, copy));
        path = copy;
    }
    // MC_TC_25 lasts 13 s from its start at one hour; the second reel follows it.
    testing_support::MergedFixture merged =
        testing_support::mergeInfoReplies(*replies, {oneHour, oneHour + 13 * 48000});
    MultiAafManifest& manifest = merged.manifest;
    ASSERT_EQ(manifest.entries.size(), 2);
    manifest.entries[0].placements = {{"A1", "Dialog"}, {"A2", "Music"}};
    manifest.entries[1].placements = {{"Audio 1", "Music"}};
    const auto trackNamed = [&](const QString& name) {
        return *std::ranges::find(merged.project.tracks(), name, &Track::name);
    };
    const Track dialog = trackNamed("A1").copyWith(
        {.name = "Dialog", .proToolsName = "Dialog", .category = Category::speech});
    const Track music = trackNamed("Audio 1").copyWith(
        {.name = "Music", .proToolsName = "Music", .category = Category::music});
    const Project project = merged.project.copyWith({.tracks = QList<Track>{dialog, music}});

    const QString out = work.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    ImportSettings settings;
    settings.colorStyle = ColorStyle::none;
    settings.namingStyle = NamingStyle::titleCasing;
    const auto output = [&](const QString& name, Category category) {
        return OutputSession(name, {category}, SessionTarget::newPtx,
                             {.parentDir = out, .importTemplateTracks = false});
    };
    SplitInputs in{.originalTrackNames = {},
                   .manifest = manifest,
                   .movements = {},
                   .onProgress = {},
                   .onStep = {},
                   .outputs = {output("DX", Category::speech), output("MX", Category::music)},
                   .project = project,
                   .templatePath = std::nullopt,
                   .sessionData = {},
                   .settings = settings,
                   .fromAaf = true,
                   .sourcePath = manifest.entries[0].aafPath};
    const QStringList errors = run(std::move(in));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString() << '\n' << said();
    // The last output stays open; saved, every session is a file on disk.
    ASSERT_FALSE(client_->call(ptsl::CloseSession, json{{"save_on_close", true}}).failed());

    // Only MC_TC_25 needed new names, and its copy is gone with the run.
    EXPECT_EQ(QDir(reels).entryList(QDir::Files),
              (QStringList{"DR_Mono_Clip_Positioning.aaf", "MC_TC_25.aaf"}))
        << said();
    const Samples tolerance = placementTolerance(48000, 25, 25, true);
    const struct {
        const char* name;
        const Track& track;
    } sessions[] = {{"DX", dialog}, {"MX", music}};
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.name);
        const json session = sessionFile(QStringLiteral("%1/%2/%2.ptx").arg(out, s.name));
        ASSERT_TRUE(session.is_object()) << said();
        // Only the output's own track is left, holding every one of its clips where the
        // arrangement put it.
        json held = json::array();
        for (const auto& track : session["tracks"])
            held.push_back(track["name"]);
        EXPECT_EQ(held, json::array({s.track.name().toStdString()})) << session["tracks"].dump();
        std::vector<Samples> expected;
        for (const PlacedClip& placed : s.track.clips())
            expected.push_back(manifest.originSample + placed.timelineStartSamples);
        std::vector<Samples> landed;
        for (const auto& clip : session["tracks"][0]["clips"])
            landed.push_back(clip["start"].get<Samples>());
        std::ranges::sort(landed);
        ASSERT_EQ(landed.size(), expected.size()) << session["tracks"].dump();
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_LE(std::abs(landed[k] - expected[k]), tolerance)
                << "clip " << k << ": " << landed[k] << " vs " << expected[k];
    }
}

} // namespace
} // namespace mirelo
#endif
