// The analysis of several AAFs with the real weaver, AmbroLight and name-recognition plug-in:
// two real fixtures chained on one timeline become one merged project with its manifest, each
// run in a folder of its own under the user's cache folder.
#include "core/operations/multi_aaf/aaf_metadata.h"
#include "core/state/multi_aaf_arrange_notifier.h"
#include "real_sessions.h"
#include "services/classify/clip_classification.h"
#include "services/classify/name_recognition_service.h"
#include "ui/multi_aaf/run_multi_aaf.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#if defined(WEAVER_EXE)
namespace mirelo {
namespace {

// Relative paths for fixture() to complete. The file names at their ends come back in the statuses
// and in the manifest, where the tests look for them.
const char* const firstAaf = "LibAAF/test/aaf/PT_PCM_Internal.aaf";
const char* const secondAaf = "LibAAF/test/aaf/PR_WAV_Internal.aaf";

// Adds a classifier, a name recogniser and a cache folder of its own to the real weaver of
// RealSessions. chained() makes the arrangement, run() analyses it, and printed, statuses and
// lastDone keep what was reported on the way.
class MultiAafRun : public testing_support::RealSessions {
protected:
    void SetUp() override {
        // Sends the run folders into the temporary folder that cacheRoot() points to. It has to
        // come before the base SetUp, so that everything started there sees it too.
        setEnv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
        RealSessions::SetUp();
    }

    // Hands out plain pointers to the fixture's members, so a run has to end before the fixture
    // does; the tests make sure of it with waitFor.
    MultiAafAnalysisServices services() {
        MultiAafAnalysisServices s;
        s.aafService = service.get();
        s.classification.names = &names;
        s.classification.classifier = &classifier;
        // A fixed number, so the work is split the same way on every machine.
        s.classification.processorCount = 2;
        s.classification.print = record();
        s.print = record();
        return s;
    }

    PrintFn record() {
        return [this](const QString& line) { printed.append(line); };
    }

    // The fixtures added to an arrangement, the second chained after the first.
    std::optional<MultiAafArrangeSpec> chained(const QStringList& paths) {
        QList<AafAddition> additions;
        for (const QString& path : paths) {
            // Goes the way from file to entry without the page: read the info, turn it into
            // metadata, let the notifier place it. One AAF that cannot be read gives no
            // arrangement at all, so a test never goes on with half of its input.
            const auto info = QCoro::waitFor(service->fetchAafInfo(path));
            if (!info)
                return std::nullopt;
            const auto metadata = aafMetadataFromInfo(*info, QFileInfo(path).size());
            if (!metadata)
                return std::nullopt;
            additions.append({*metadata, path});
        }
        // Lives only in this function; what is returned is the finished arrangement, which does
        // not need it any more.
        MultiAafArrangeNotifier arrangement;
        arrangement.addAafs(additions, false);
        return arrangement.value().arrangementForImport();
    }

    // Starts a run whose progress goes into the fixture: lastDone holds just the latest count,
    // statuses every text in order.
    QCoro::Task<std::optional<MultiAafRunResult>> run(MultiAafArrangeSpec arrangement) {
        const CategorySettings settings = CategorySettings::defaults();
        return runMultiAafAnalysis(
            arrangement, settings.order, settings, [this](int done, int) { lastDone = done; },
            [this](const QString& text) { statuses.append(text); }, true, services());
    }

    QString cacheRoot() const { return QDir(caches.path()).filePath("mirelo/multi_aaf"); }

    QTemporaryDir caches;
    ClipClassifier classifier{defaultClipClassifierConfig()};
    naming::NameRecognitionService names{naming::defaultNameRecognitionConfig()};
    QStringList printed;
    QStringList statuses;
    int lastDone = 0;
};

// The clips whose audio the run moved into its folder; each must still be there.
int filesInRunFolder(const MultiAafRunResult& result) {
    int count = 0;
    for (const auto& clip : result.merge.project.clips()) {
        // The slash keeps a folder whose name merely begins the same way from matching, as run-12
        // would for run-1. Clips with audio elsewhere are passed over and not counted.
        if (!clip->path().startsWith(result.runFolder + '/'))
            continue;
        EXPECT_TRUE(QFileInfo(clip->path()).isFile()) << clip->path().toStdString();
        ++count;
    }
    return count;
}

TEST_F(MultiAafRun, TwoChainedFixturesBecomeOneMergedProject) {
    const QStringList paths = {fixture(firstAaf), fixture(secondAaf)};
    const auto arrangement = chained(paths);
    ASSERT_TRUE(arrangement) << said();
    ASSERT_EQ(arrangement->entries.size(), 2);

    const auto result = QCoro::waitFor(run(*arrangement));
    ASSERT_TRUE(result) << printed.join('\n').toStdString();
    EXPECT_TRUE(result->failures.isEmpty());
    const Project& merged = result->merge.project;
    EXPECT_EQ(merged.name(), "Multi-AAF");

    // One block per AAF: a boundary at each start, the second where the first ends.
    QList<Marker> boundaries;
    for (const Marker& marker : merged.markers())
        if (marker.isBoundary())
            boundaries.append(marker);
    ASSERT_EQ(boundaries.size(), 2);
    EXPECT_EQ(boundaries[0].positionSamples, 0);
    // targetStart is in the arrangement's sample rate, like the markers. The marker counts from
    // the merge's origin, while the manifest checked further down keeps the start without taking
    // the origin off.
    const auto [ownStart, targetStart] = quantizeEntryStart(
        arrangement->entries[1].metadata.sampleRate, arrangement->entries[1].startSample,
        arrangement->sampleRate, arrangement->targetFps);
    EXPECT_EQ(boundaries[1].positionSamples, targetStart - result->merge.originSample);
    // Guards the comparison above: two AAFs put at the same start would satisfy it with 0.
    EXPECT_GT(boundaries[1].positionSamples, 0);

    // The manifest names both AAFs, and every merged clip has its source track.
    ASSERT_EQ(result->manifest.entries.size(), 2);
    EXPECT_EQ(result->manifest.entries[0].aafPath, paths[0]);
    EXPECT_EQ(result->manifest.entries[1].name, "PR_WAV_Internal.aaf");
    EXPECT_EQ(result->manifest.entries[1].startSample, targetStart);
    for (const Track& track : merged.tracks())
        for (const PlacedClip& clip : track.clips())
            EXPECT_TRUE(result->manifest.originOf(clip.clipId))
                << track.proToolsName().toStdString();
    ASSERT_TRUE(result->originalMerged);

    // The audio lies in the run's own folder under the cache folder.
    EXPECT_EQ(QFileInfo(result->runFolder).path(), cacheRoot());
    // More than none, or the check for existing files inside the helper would have passed without
    // looking at one.
    EXPECT_GT(filesInRunFolder(*result), 0);
    // Only the very first status has a fixed place; the others are looked for anywhere in the
    // list.
    EXPECT_EQ(statuses.first(), "Analyzing 1/2: PT_PCM_Internal.aaf");
    EXPECT_TRUE(statuses.contains("Analyzing 2/2: PR_WAV_Internal.aaf"));
    EXPECT_TRUE(std::any_of(statuses.cbegin(), statuses.cend(), [](const QString& s) {
        // Only the beginning is compared, as the text after the dash tells the current stage.
        return s.startsWith("Classifying 2/2: PR_WAV_Internal.aaf — ");
    }));
    EXPECT_GT(lastDone, 0);
}

TEST_F(MultiAafRun, RunsKeepTheirFoldersAndRemoveOnlyTheirOwn) {
    const auto arrangement = chained({fixture(firstAaf), fixture(secondAaf)});
    ASSERT_TRUE(arrangement) << said();
    // What an earlier run left for the project still shown.
    const QString earlier = QDir(cacheRoot()).filePath("run-earlier");
    ASSERT_TRUE(QDir().mkpath(earlier));
    // An empty file is enough: the test asks only whether it is still there after the later runs.
    QFile kept(QDir(earlier).filePath("take.wav"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();

    // Two runs at once.
    auto both = [this](MultiAafArrangeSpec s)
        -> QCoro::Task<
            std::pair<std::optional<MultiAafRunResult>, std::optional<MultiAafRunResult>>> {
        // A QCoro task starts when it is called, so both runs are under way before the first is
        // awaited. They must not share a folder or take each other's audio.
        auto first = run(s);
        auto second = run(s);
        auto a = co_await std::move(first);
        auto b = co_await std::move(second);
        co_return std::pair(std::move(a), std::move(b));
    };
    const auto [a, b] = QCoro::waitFor(both(*arrangement));
    ASSERT_TRUE(a && b) << printed.join('\n').toStdString();
    EXPECT_NE(a->runFolder, b->runFolder);
    EXPECT_GT(filesInRunFolder(*a), 0);
    EXPECT_GT(filesInRunFolder(*b), 0);

    // A run of which nothing could be analysed takes only its own folder away.
    MultiAafArrangeSpec unreadable = *arrangement;
    // Leaves a single entry and points it to a file that does not exist, so the run has nothing to
    // merge and ends without a result.
    unreadable.entries.resize(1);
    unreadable.entries[0].path = fixture("LibAAF/test/aaf/no such file.aaf");
    unreadable.entries[0].name = "no such file.aaf";
    EXPECT_FALSE(QCoro::waitFor(run(unreadable)));
    EXPECT_TRUE(QFileInfo(kept).isFile());
    EXPECT_GT(filesInRunFolder(*a), 0);
    // The three are run-earlier and the folders of a and b; the failed run has left none behind.
    EXPECT_EQ(QDir(cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);

    // Removing a finished run touches nothing but a run folder below the root.
    EXPECT_FALSE(removeMultiAafRunFolder(caches.path(), cacheRoot()));
    // Refused too: the text begins with the root, but the two dots lead out of it, to a neighbour
    // of multi_aaf.
    EXPECT_FALSE(removeMultiAafRunFolder(QDir(cacheRoot()).filePath("../x"), cacheRoot()));
    // A run's own folder directly below the root is accepted, and the other run's audio stays.
    EXPECT_TRUE(removeMultiAafRunFolder(a->runFolder, cacheRoot()));
    EXPECT_FALSE(QFileInfo::exists(a->runFolder));
    EXPECT_GT(filesInRunFolder(*b), 0);
}

TEST_F(MultiAafRun, AnUnreadableEntryIsReportedAndTheRestMerged) {
    auto arrangement = chained({fixture(firstAaf)});
    ASSERT_TRUE(arrangement) << said();
    MultiAafSpecEntry missing = arrangement->entries[0];
    missing.path = fixture("LibAAF/test/aaf/no such file.aaf");
    missing.name = "no such file.aaf";
    // Put in front, so the failure comes first and the readable AAF has to be carried on with
    // after it.
    arrangement->entries.prepend(missing);
    const auto result = QCoro::waitFor(run(*arrangement));
    ASSERT_TRUE(result) << printed.join('\n').toStdString();
    EXPECT_EQ(result->failures, QStringList({"no such file.aaf"}));
    // Only the AAF that was merged is in the manifest. With a single one there are no blocks to
    // part, so no boundary marker is expected either.
    ASSERT_EQ(result->manifest.entries.size(), 1);
    EXPECT_TRUE(result->merge.project.markers().isEmpty() ||
                std::none_of(result->merge.project.markers().cbegin(),
                             result->merge.project.markers().cend(),
                             [](const Marker& m) { return m.isBoundary(); }));
    EXPECT_TRUE(std::any_of(printed.cbegin(), printed.cend(), [](const QString& line) {
        return line.startsWith("[multi-aaf] analyze failed for ") && line.contains("no such file");
    }));
    // The failed entry was at index 0. Its folder is gone although the run itself succeeded and
    // keeps its own.
    EXPECT_FALSE(QFileInfo::exists(QDir(result->runFolder).filePath("entry_0")));
}

} // namespace
} // namespace mirelo
#endif
