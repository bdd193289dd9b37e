// The split run from the splitter page with a real fixture: the AAF analysed and classified by the
// application's workflow (the real weaver, AmbroLight and plug-in of the build tree), split "By
// category" into new sessions by the application's own run on the Pro Tools stand-in, with the
// macOS command stand-ins on PATH copying the master's folder.

#include "classified_fixture_on_standin.h"
#include "screenshots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#if defined(WEAVER_EXE)
namespace mirelo {
namespace {

class SplitterSplitRun : public testing_support::ClassifiedFixtureOnStandin {
protected:
    QStringList commands() {
        QStringList out;
        const nlohmann::json log = standin_->control({{"action", "request_log"}});
        for (const auto& request : log["requests"])
            out << QString::fromStdString(request["command"].get<std::string>());
        return out;
    }
    static nlohmann::json sessionFile(const QString& path) {
        std::ifstream in(path.toStdString());
        return nlohmann::json::parse(in, nullptr, false);
    }
};

TEST_F(SplitterSplitRun, ByCategoryGivesOneSessionPerCategoryHoldingOnlyItsTracks) {
    const QString aaf = classifiedCopy(QStringLiteral("LibAAF/test/aaf/MC_Track_Solo_Mute.aaf"));
    if (aaf.isEmpty())
        return;
    // Two tracks: when the classifier put both in one category, the user moves one to another,
    // so that the split has two outputs and forks.
    const Project classified = *app->project().project.project();
    QList<Track> audio;
    for (const Track& t : classified.tracks())
        if (t.mediaType() == MediaType::audio)
            audio << t;
    ASSERT_GE(audio.size(), 2);
    if (std::ranges::all_of(
            audio, [&](const Track& t) { return t.category() == audio.front().category(); }))
        app->project().project.updateTracksCategory(
            {audio.back().id()},
            audio.front().category() == Category::music ? Category::sfx : Category::music);
    const Project project = *app->project().project.project();

    auto [result, screen] = showPage(project, aaf);
    ASSERT_NE(screen, nullptr);

    PtxSplitterNotifier& splitter = app->ptxSplitter();
    splitter.setMode(SplitMode::threeByCategory);
    const QString out = home.path() + QStringLiteral("/Out");
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_FALSE(splitter.value().sessions.isEmpty());
    splitter.setSessionLocation(splitter.value().sessions[0].id(), out, std::nullopt);
    for (const OutputSession& o : splitter.value().sessions)
        splitter.setImportTemplateTracks(o.id(), false); // no template is chosen
    const QList<OutputSession> outputs = splitter.value().sessions;
    ASSERT_GE(outputs.size(), 2);
    ASSERT_TRUE(splitter.value().canExport());
    // A name already taken in the folder: that output's session gets the next free one.
    const QString taken = outputs.back().filename();
    ASSERT_TRUE(QDir(out).mkpath(taken));
    // Pro Tools' media copies tag integer WAVs as float; the run repairs them.
    standin_->control(
        {{"action", "set_fault"}, {"command", "Import"}, {"fault", {{"float_wavs", true}}}});
    standin_->control({{"action", "clear_request_log"}});

    QElapsedTimer clock;
    clock.start();
    screen->primaryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->state()->phase() == SplitterScreenPhase::done; }, 400000))
        << said();
    std::cout << "split run of " << outputs.size() << " output(s): " << clock.elapsed() << " ms\n";
    EXPECT_TRUE(screen->state()->_issues.isEmpty())
        << screen->state()->_issues.join('\n').toStdString() << '\n'
        << said();
    QTest::qWait(100); // the done panel is drawn
    testing_support::saveForReview(window, QStringLiteral("splitter-split-done"));
    // The done panel counts the outputs, not the master of a fork.
    EXPECT_EQ(screen->state()->successText(), QStringLiteral("Imported into %1 session%2")
                                                  .arg(outputs.size())
                                                  .arg(outputs.size() == 1 ? "" : "s"));

    // The last output stays open; saved, every session is a file on disk.
    standin::test::Client client(standin_->port());
    ASSERT_FALSE(client.call(ptsl::CloseSession, nlohmann::json{{"save_on_close", true}}).failed());
    const QStringList sent = commands();
    if (outputs.size() >= 2) {
        EXPECT_EQ(sent.count("CreateSession"), 1) << "one master";
        EXPECT_EQ(sent.count("Import"), 1) << "imported once, into the master";
        EXPECT_EQ(sent.count("OpenSession"), outputs.size()) << "each output from its copy";
    }
    EXPECT_TRUE(said().find("[SplitEngine] \"" + taken.toStdString() + "\" already exists") !=
                    std::string::npos ||
                said().find(taken.toStdString() + "\" already exists") != std::string::npos)
        << said();

    for (const OutputSession& o : outputs) {
        const QString name = o.filename() == taken ? taken + QStringLiteral(" (2)") : o.filename();
        const QString ptx = QStringLiteral("%1/%2/%2.ptx").arg(out, name);
        const nlohmann::json session = sessionFile(ptx);
        ASSERT_TRUE(session.is_object()) << ptx.toStdString() << '\n' << said();
        QSet<QString> expected;
        int expectedClips = 0;
        for (const Track& t : project.tracks())
            if (t.mediaType() == MediaType::audio && o.includeCategories().contains(t.category())) {
                expected.insert(t.name().toLower()); // named in a naming style
                expectedClips += int(t.clips().size());
            }
        QSet<QString> held;
        int clips = 0;
        for (const auto& track : session["tracks"]) {
            if (track["clips"].empty())
                continue;
            held.insert(QString::fromStdString(track["name"].get<std::string>()).toLower());
            for (const auto& clip : track["clips"])
                clips += clip.value("channel", 1) <= 1 ? 1 : 0;
        }
        EXPECT_EQ(held, expected) << name.toStdString() << ": " << session["tracks"].dump();
        EXPECT_EQ(clips, expectedClips) << name.toStdString();
    }
    if (outputs.size() >= 2) {
        // The master's folder was copied once per other output by ditto.
        std::ifstream calls((home.path() + "/calls.jsonl").toStdString());
        int dittos = 0;
        int colours = 0;
        int closes = 0;
        for (std::string line; std::getline(calls, line);) {
            dittos += line.find("\"ditto\"") != std::string::npos ? 1 : 0;
            colours += line.find("-- colorTrackProTools") != std::string::npos ? 1 : 0;
            closes += line.find("-- closeColorPaletteProTools") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(dittos, outputs.size() - 1);
        // Each output's one track through the palette: the first colour once alone, the palette
        // closed, then its colour group, the palette closed again.
        EXPECT_EQ(colours, 2 * outputs.size());
        EXPECT_EQ(closes, 2 * outputs.size());
        EXPECT_NE(said().find("float-tagged WAV header(s) in"), std::string::npos) << said();
    }
}

} // namespace
} // namespace mirelo
#endif
