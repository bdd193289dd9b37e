// The splitter model: the outputs each mode proposes, the edits by output id, and the checks
// that decide whether a split may start.
#include "core/splitter/ptx_splitter_notifier.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelo {
namespace {

// The arguments follow the order of the keys, so counts(4, 3, 2, 1, 1) means 4 speech, 3 music, 2
// sfx, 1 unknown and 1 others.
CategoryCounts counts(int speech, int music, int sfx, int unknown, int others) {
    return {{Category::speech, speech},
            {Category::music, music},
            {Category::sfx, sfx},
            {Category::unknown, unknown},
            {Category::others, others}};
}

// Keeps the order of the outputs, which the cases check along with the names.
std::vector<QString> filenames(const PtxSplitterState& state) {
    std::vector<QString> names;
    for (const auto& s : state.sessions)
        names.push_back(s.filename());
    return names;
}

// The result refers into the given state, so the tests fetch it again after an edit instead of
// holding on to it.
const OutputSession& only(const PtxSplitterState& state) {
    EXPECT_EQ(state.sessions.size(), 1);
    return state.sessions.front();
}

// Each test gets a fresh notifier. Calling init again within a test starts over with a single
// one-session output, which lets several scenarios share one test.
class PtxSplitter : public ::testing::Test {
protected:
    // A project "Reel" with clips in every category and a session open in Pro Tools unless
    // told otherwise.
    void init(CategoryCounts clips = counts(4, 3, 2, 1, 1), bool openSession = true) {
        splitter.init(std::move(clips), openSession, QStringLiteral("Reel"), counts(1, 1, 1, 1, 1));
    }
    const PtxSplitterState& state() const { return splitter.value(); }
    // Ids are generated, so tests find them by position. A position names another output once one
    // before it is deleted, while an id stays with its output.
    QString idAt(qsizetype i) const { return state().sessions.at(i).id(); }

    PtxSplitterNotifier splitter;
};

// The values before init are the baseline, and clear must drop both the counts and the output that
// init made. With no outputs there is nothing to export.
TEST_F(PtxSplitter, StartsEmptyAndClearGoesBackThere) {
    EXPECT_TRUE(state().clipCounts.empty());
    EXPECT_TRUE(state().sessions.isEmpty());
    EXPECT_EQ(state().projectName, "Untitled");
    EXPECT_FALSE(state().canExport());
    init();
    splitter.clear();
    EXPECT_TRUE(state().clipCounts.empty());
    EXPECT_TRUE(state().sessions.isEmpty());
    EXPECT_EQ(state().mode, SplitMode::oneSession);
}

// Without an open session the output becomes a new one, and that needs a folder. None is set yet,
// so the location is unresolved and the export is blocked. With a session open, no folder is
// needed.
TEST_F(PtxSplitter, OneSessionTakesEveryCategoryAndTargetsTheOpenSessionWhenThereIsOne) {
    struct Case {
        bool openSession;
        SessionTarget target;
        bool canExport;
        bool unresolvedLocation;
    };
    for (const Case& c : {Case{true, SessionTarget::currentSession, true, false},
                          Case{false, SessionTarget::newPtx, false, true}}) {
        SCOPED_TRACE(c.openSession);
        init(counts(4, 3, 2, 1, 1), c.openSession);
        const OutputSession& out = only(state());
        EXPECT_EQ(out.filename(), "Reel");
        EXPECT_EQ(out.target(), c.target);
        EXPECT_EQ(out.includeCategories(), CategorySet(allCategories.begin(), allCategories.end()));
        EXPECT_TRUE(out.importTemplateTracks());
        EXPECT_FALSE(out.parentDir());
        EXPECT_FALSE(out.existingPath());
        EXPECT_EQ(out.id().size(), 36);
        EXPECT_EQ(state().hasUnresolvedLocation(), c.unresolvedLocation);
        EXPECT_EQ(state().canExport(), c.canExport);
        // The output takes unknown and others too, so none of the 11 clips is left over.
        EXPECT_EQ(state().skippedClips(), 0);
    }
}

// Unknown and others never get an output in this mode; their clips are reported as skipped. For 4,
// 3, 2, 1, 1 that is 1 + 1 = 2 skipped. A category without clips gets no output either, so only
// music gives just "Reel_MX".
TEST_F(PtxSplitter, ByCategoryMakesOneNewSessionPerSpeechMusicOrEffectsWithClips) {
    struct Case {
        CategoryCounts clips;
        std::vector<QString> names;
        int skipped;
    };
    const std::vector<Case> cases{
        {counts(4, 3, 2, 1, 1), {"Reel_DX", "Reel_MX", "Reel_FX"}, 2},
        {counts(0, 5, 0, 0, 0), {"Reel_MX"}, 0},
        {{{Category::music, 2}}, {"Reel_MX"}, 0}, // an absent key counts as none
        {counts(0, 0, 0, 3, 4), {}, 7},
    };
    for (const Case& c : cases) {
        init(c.clips);
        splitter.setMode(SplitMode::threeByCategory);
        EXPECT_EQ(filenames(state()), c.names);
        for (const auto& out : state().sessions) {
            EXPECT_EQ(out.target(), SessionTarget::newPtx); // even with a session open
            EXPECT_EQ(out.includeCategories().size(), 1u);
        }
        EXPECT_EQ(state().skippedClips(), c.skipped);
        // Routed and skipped clips add up to the total: 11 - 2 = 9 in the first case and 7 - 7 = 0
        // in the last.
        EXPECT_EQ(state().routedClipsCount(), state().totalClips() - c.skipped);
        // New sessions wait for a folder; with none at all there is nothing to export.
        EXPECT_FALSE(state().canExport());
        // With no outputs there is no first id to look up. Otherwise one folder is enough for all
        // of them, because it spreads to the other new outputs.
        if (!c.names.empty()) {
            splitter.setSessionLocation(idAt(0), QStringLiteral("/mix"), std::nullopt);
            EXPECT_TRUE(state().canExport());
        }
    }
    init(counts(1, 1, 1, 0, 0));
    splitter.setMode(SplitMode::threeByCategory);
    // Checks that the categories sit behind the right names: speech comes first and sfx third, as
    // in Reel_DX, Reel_MX, Reel_FX.
    EXPECT_EQ(state().sessions.at(0).includeCategories(), CategorySet{Category::speech});
    EXPECT_EQ(state().sessions.at(2).includeCategories(), CategorySet{Category::sfx});
}

// Generating the outputs again throws away the user's edits, so choosing the mode that is already
// set must neither rebuild the list nor notify listeners.
TEST_F(PtxSplitter, SetModeRegeneratesOnlyOnAChange) {
    init();
    splitter.setMode(SplitMode::threeByCategory);
    const QString dx = idAt(0);
    // A name and an expansion set by hand, so that a rebuild would show in the checks below.
    splitter.setFilename(dx, QStringLiteral("Dialogue"));
    splitter.toggleExpand(dx);
    int published = 0;
    auto subscription = splitter.listen([&](const PtxSplitterState&) { ++published; });
    splitter.setMode(SplitMode::threeByCategory);
    EXPECT_EQ(published, 0);
    EXPECT_EQ(state().sessions.at(0).filename(), "Dialogue");

    splitter.setMode(SplitMode::custom);
    // Custom starts with an empty list, and the expansion goes too, since its output no longer
    // exists.
    EXPECT_TRUE(state().sessions.isEmpty());
    EXPECT_FALSE(state().expandedSessionId);
    splitter.setMode(SplitMode::threeByCategory);
    EXPECT_EQ(state().sessions.at(0).filename(), "Reel_DX");
    // The rebuilt output has a new id, so an id kept from before the switch no longer finds it.
    EXPECT_NE(idAt(0), dx);
    // One notification for each real change: to custom and back.
    EXPECT_EQ(published, 2);
}

// The number is the list's length after adding, not a running counter. After two additions and one
// deletion a single output is left, so the next one is number 2 again and clashes with the one
// that stayed.
TEST_F(PtxSplitter, CustomOutputsAreNumberedByTheListLength) {
    init();
    splitter.setMode(SplitMode::custom);
    splitter.addCustomSession();
    EXPECT_EQ(filenames(state()), std::vector<QString>{"Reel_custom_1"});
    EXPECT_TRUE(state().sessions.at(0).includeCategories().empty());
    EXPECT_EQ(state().sessions.at(0).target(), SessionTarget::newPtx);
    // An output without categories is an orphan; one category is enough to end that.
    EXPECT_TRUE(state().hasOrphanSessions());
    splitter.toggleCategory(idAt(0), Category::speech);
    EXPECT_FALSE(state().hasOrphanSessions());

    splitter.addCustomSession();
    splitter.deleteSession(idAt(0));
    splitter.addCustomSession();
    EXPECT_EQ(filenames(state()), (std::vector<QString>{"Reel_custom_2", "Reel_custom_2"}));
    EXPECT_TRUE(state().hasDuplicateFilenames());
    // Renaming either of the two clears the clash, since the check works on the present names.
    splitter.setFilename(idAt(1), QStringLiteral("Reel_custom_3"));
    EXPECT_FALSE(state().hasDuplicateFilenames());

    // Adding to the one-session list keeps that output and switches to custom.
    init();
    splitter.addCustomSession();
    EXPECT_EQ(state().mode, SplitMode::custom);
    // The kept output counts towards the length, so the first custom one is number 2.
    EXPECT_EQ(filenames(state()), (std::vector<QString>{"Reel", "Reel_custom_2"}));
}

// Names are compared trimmed and without regard to case, so "Film_DX" equals " film_dx". An output
// into the current session takes no part in the check, while one into an existing session does.
TEST_F(PtxSplitter, DuplicateFilenamesIgnoreCaseAndBlanksButNotCurrentSessionOutputs) {
    struct Case {
        QString first;
        QString second;
        SessionTarget secondTarget;
        bool duplicate;
    };
    const std::vector<Case> cases{
        {"Film_DX", " film_dx", SessionTarget::newPtx, true},
        {"Film_DX", "Film_DX ", SessionTarget::openExisting, true},
        {"Film_DX", "film_dx", SessionTarget::currentSession, false},
        {"Film_DX", "Film_MX", SessionTarget::newPtx, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second.toStdString());
        init();
        splitter.setMode(SplitMode::custom);
        splitter.addCustomSession();
        splitter.addCustomSession();
        splitter.setFilename(idAt(0), c.first);
        splitter.setFilename(idAt(1), c.second);
        // The target is set last and only on the second output; the first stays a new session in
        // every case.
        splitter.setTarget(idAt(1), c.secondTarget);
        EXPECT_EQ(state().hasDuplicateFilenames(), c.duplicate);
    }
}

// The folder is set on the middle output, so it has to reach the ones before and after it. The
// output made from a template counts as new here and gets the folder as well.
TEST_F(PtxSplitter, SetSessionLocationGivesTheFolderToOtherNewOutputsWithoutOne) {
    init();
    splitter.setMode(SplitMode::threeByCategory);
    splitter.setTarget(idAt(2), SessionTarget::fromTemplate);
    splitter.setSessionLocation(idAt(1), QStringLiteral("/mix"), std::nullopt);
    for (const auto& out : state().sessions)
        EXPECT_EQ(out.parentDir(), QStringLiteral("/mix"));
    // Passing no name leaves the name alone, and choosing a folder does not turn the mode into
    // custom.
    EXPECT_EQ(state().sessions.at(1).filename(), "Reel_MX");
    EXPECT_EQ(state().mode, SplitMode::threeByCategory);
    EXPECT_TRUE(state().canExport());

    // Folders already chosen stay; an existing-session output gets none; a name may come along.
    init();
    splitter.setMode(SplitMode::threeByCategory);
    splitter.setExistingSession(idAt(2), QStringLiteral("/s/FX.ptx"));
    splitter.setSessionLocation(idAt(0), QStringLiteral("/dx"), std::nullopt);
    // The second output had no folder yet, so it takes /dx from the first.
    EXPECT_EQ(state().sessions.at(1).parentDir(), QStringLiteral("/dx"));
    splitter.setSessionLocation(idAt(1), QStringLiteral("/mx"), QStringLiteral("Music"));
    // The first output already has a folder, so /mx does not replace it. The second is addressed
    // directly, and there the new folder does overwrite the inherited one.
    EXPECT_EQ(state().sessions.at(0).parentDir(), QStringLiteral("/dx"));
    EXPECT_EQ(state().sessions.at(1).parentDir(), QStringLiteral("/mx"));
    EXPECT_EQ(state().sessions.at(1).filename(), "Music");
    EXPECT_FALSE(state().sessions.at(2).parentDir());
}

// Only a final .ptx is removed, in upper or lower case, so "Mix.ptx.bak" stays whole. A path
// without a folder is taken as the name.
TEST_F(PtxSplitter, SetExistingSessionTakesTheFileNameWithoutItsExtension) {
    struct Case {
        QString path;
        QString filename;
    };
    for (const Case& c : {Case{"/Volumes/Mix/Reel 1.PTX", "Reel 1"}, Case{"/a/Mix.ptx", "Mix"},
                          Case{"/a/Mix.ptx.bak", "Mix.ptx.bak"}, Case{"Mix", "Mix"}}) {
        init(counts(1, 0, 0, 0, 0), false);
        // A folder is set beforehand to show that switching to an existing session does not clear
        // it.
        splitter.setSessionLocation(idAt(0), QStringLiteral("/kept"), std::nullopt);
        splitter.setExistingSession(idAt(0), c.path);
        const OutputSession& out = only(state());
        EXPECT_EQ(out.filename(), c.filename);
        EXPECT_EQ(out.target(), SessionTarget::openExisting);
        EXPECT_EQ(out.existingPath(), c.path);
        EXPECT_EQ(out.parentDir(), QStringLiteral("/kept"));
    }
    // Back to a new session, the path and the name taken from it stay.
    splitter.setTarget(idAt(0), SessionTarget::newPtx);
    // This goes on from the last case of the loop, whose path was plain "Mix".
    EXPECT_EQ(only(state()).existingPath(), QStringLiteral("Mix"));
    EXPECT_EQ(only(state()).filename(), "Mix");

    splitter.setExistingSession(idAt(0), QString());
    // The target is an existing session but the path is empty, so it counts as unresolved and
    // blocks the export.
    EXPECT_TRUE(state().hasUnresolvedExisting());
    EXPECT_FALSE(state().canExport());
}

// Choosing a template switches the import of template tracks off, and leaving the template does
// not restore it; that takes an explicit call. Changing the target or the import keeps the mode,
// while changing the categories makes it custom.
TEST_F(PtxSplitter, TargetsTemplateImportAndCategoriesEditOneOutput) {
    init();
    const QString id = idAt(0);
    splitter.setTarget(id, SessionTarget::fromTemplate);
    EXPECT_FALSE(only(state()).importTemplateTracks());
    splitter.setTarget(id, SessionTarget::newPtx);
    EXPECT_FALSE(only(state()).importTemplateTracks()); // not turned back on
    splitter.setImportTemplateTracks(id, true);
    EXPECT_TRUE(only(state()).importTemplateTracks());
    EXPECT_EQ(state().mode, SplitMode::oneSession);

    splitter.toggleCategory(id, Category::music);
    EXPECT_EQ(state().mode, SplitMode::custom);
    EXPECT_FALSE(only(state()).includeCategories().contains(Category::music));
    // Switching to custom this way edits the output in place, so its id remains valid.
    EXPECT_EQ(only(state()).id(), id);
    // The 3 music clips of the default counts now have no output to go to.
    EXPECT_EQ(state().skippedClips(), 3);
    splitter.toggleCategory(id, Category::music);
    EXPECT_TRUE(only(state()).includeCategories().contains(Category::music));

    // An unknown id changes no output.
    const PtxSplitterState before = state();
    splitter.setFilename(QStringLiteral("nope"), QStringLiteral("X"));
    splitter.setTarget(QStringLiteral("nope"), SessionTarget::openExisting);
    splitter.deleteSession(QStringLiteral("nope"));
    // Compared with the copy taken before the three calls. Only the outputs are compared, not the
    // rest of the state.
    EXPECT_EQ(state().sessions, before.sessions);
}

// At most one output is expanded: expanding the second closes the first, and toggling the same one
// twice leaves none.
TEST_F(PtxSplitter, ExpansionFollowsTogglesAndDeletions) {
    init();
    splitter.setMode(SplitMode::threeByCategory);
    splitter.toggleExpand(idAt(0));
    EXPECT_EQ(state().expandedSessionId, idAt(0));
    splitter.toggleExpand(idAt(1));
    EXPECT_EQ(state().expandedSessionId, idAt(1));
    splitter.deleteSession(idAt(0));
    // The expansion is held by id, so it stays with the MX output when that moves from position 1
    // to 0.
    EXPECT_EQ(state().expandedSessionId, idAt(0)); // the MX output, now first
    EXPECT_EQ(state().mode, SplitMode::custom);
    splitter.deleteSession(idAt(0));
    // Deleting the expanded output clears the expansion instead of passing it to the next one.
    EXPECT_FALSE(state().expandedSessionId);
    splitter.toggleExpand(idAt(0));
    splitter.toggleExpand(idAt(0));
    EXPECT_FALSE(state().expandedSessionId);
}

} // namespace
} // namespace mirelo
