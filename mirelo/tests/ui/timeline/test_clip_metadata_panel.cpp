// The clip metadata panel over the real project notifier and player: what it shows of the
// selected placement (model tables and the built panel), Preview's calls, the edit and move
// dialogs, and the placement that is selected rather than the first track holding the clip.
#include "recording_player.h"
#include "screenshots.h"
#include "timeline_screen_support.h"

#include "core/state/visualizer_notifier.h"
#include "ui/app/theme.h"
#include "ui/timeline/clip_metadata_panel.h"

#include <QLineEdit>
#include <QTest>

namespace mirelo {
namespace {

using testing_support::RecordingPlayer;
using testing_support::saveForReview;
using testing_support::seconds;
using testing_support::settle;

// Follows track order, so the expected candidate lists are sensitive to order too.
QStringList namesOf(const QList<Track>& tracks) {
    QStringList names;
    for (const Track& track : tracks)
        names.append(track.name());
    return names;
}

// Builds projects clip by clip: each placement is (clip, start in seconds).
struct Session {
    // Collects what clip() and track() add until build() turns it into a project.
    ProjectFields fields;

    // Returns the same shared object that goes into the project's clips, so a test can place it on
    // several tracks or read its metadata again after an edit.
    std::shared_ptr<Clip> clip(const QString& name, double lengthSeconds, int channels = 1,
                               ClipOptions options = {}) {
        auto made = std::make_shared<Clip>(QStringLiteral("/audio/") + name + ".wav", name,
                                           seconds(lengthSeconds), MediaType::audio, channels,
                                           std::move(options));
        fields.clips.insert(made->id(), made);
        return made;
    }
    // Tracks end up in the project in the order of these calls, which is what the index in
    // tracks().at(n) relies on. The returned copy carries the track's id, so refOf() on it finds
    // the placement in the built project.
    Track track(const QString& name, Category category, int channels,
                QList<std::pair<std::shared_ptr<Clip>, double>> placed = {},
                TrackOptions options = {}, MediaType media = MediaType::audio) {
        // Starts are given in seconds and stored in samples. They are appended to the options
        // because the track receives its clips through them.
        for (const auto& [clip, start] : placed)
            options.clips.append({clip->id(), seconds(start)});
        fields.tracks.append(Track(name, category, media, channels, std::move(options)));
        return fields.tracks.back();
    }
    // Takes the fields as they are now, so every clip and track has to be added before this call.
    // The name reappears as the ORIGINAL AAF row.
    Project build(const QString& name = QStringLiteral("Reel 1")) {
        fields.name = name;
        fields.durationSamples = seconds(200);
        return Project(fields);
    }
};

// A placement is identified by track, clip and start together, which keeps two placements of one
// clip apart. The track must have a clip at the given index.
SelectedClipRef refOf(const Track& track, int index = 0) {
    return {track.id(), track.clips().at(index).clipId,
            track.clips().at(index).timelineStartSamples};
}

// The channel label can override the count: one channel labelled "stereo" reads Stereo, while
// "left" stays Mono. Without a label, 2 reads Stereo, larger counts are written out, and 0 falls
// back to Mono.
TEST(ClipMetadataTexts, ChannelsFromTheTrack) {
    const struct {
        int count;
        std::optional<QString> channel;
        const char* text;
    } cases[] = {
        {1, QStringLiteral("stereo"), "Stereo"},
        {2, std::nullopt, "Stereo"},
        {6, std::nullopt, "6 ch"},
        {3, std::nullopt, "3 ch"},
        {1, QStringLiteral("left"), "Mono"},
        {1, std::nullopt, "Mono"},
        {0, std::nullopt, "Mono"},
    };
    for (const auto& c : cases) {
        const Track track(QStringLiteral("T"), Category::sfx, MediaType::audio, c.count,
                          {.channel = c.channel});
        EXPECT_EQ(channelsText(track), QString::fromUtf8(c.text)) << c.count;
    }
}

// A known subcategory id gets its label and an unknown one is shown raw. An empty subcategory
// counts as none, so no separator is left dangling after "Others".
TEST(ClipMetadataTexts, CategoryWithTheSubCategoryLabelOrItsRawId) {
    const struct {
        Category category;
        std::optional<QString> subcategory;
        const char* text;
    } cases[] = {
        {Category::speech, QStringLiteral("dx-sync-dialogue"), "Dialogue · Sync dialogue"},
        {Category::sfx, QStringLiteral("custom-1712"), "SFX · custom-1712"},
        {Category::music, std::nullopt, "Music"},
        {Category::others, QString(), "Others"},
        {Category::unknown, std::nullopt, "Unknown"},
        {Category::video, std::nullopt, "Video"},
    };
    // The expected texts contain a non-ASCII separator, hence the explicit UTF-8 conversion.
    for (const auto& c : cases)
        EXPECT_EQ(clipCategoryText(c.category, c.subcategory), QString::fromUtf8(c.text));
}

TEST(ClipMetadataTexts, RowsMarkWhatIsMissing) {
    Session session;
    // Everything but the take is filled in, so exactly one field should be reported. The source
    // start of 3602 s is one hour and two seconds, shown as 01:00:02:00.
    const auto line = session.clip(QStringLiteral("Line 12"), 2, 1,
                                   {.sourceInSamples = seconds(3602),
                                    .scene = QStringLiteral("12"),
                                    .originator = QStringLiteral("Mixer 1")});
    // A one-channel clip without any metadata, placed below on a two-channel track: the Stereo in
    // its rows can therefore come only from the track.
    const auto cue = session.clip(QStringLiteral("Cue"), 2);
    const Track speech = session.track(QStringLiteral("Dlg"), Category::speech, 1, {{line, 0}},
                                       {.proToolsName = QStringLiteral("A1")});
    // An empty name, unlike an absent one, has to be recognised as missing too; it is shown as a
    // dash.
    const Track music = session.track(QStringLiteral("MX"), Category::music, 2, {{cue, 0}},
                                      {.proToolsName = QString()});
    const Project project = session.build();
    const ImportSettings settings;
    // Joins each label with the value as the panel would display it, so the missing marks are
    // compared along with the real values.
    const auto rows = [](const ClipMetadataView& view) {
        QStringList shown;
        for (const MetadataRow& row : view.metadata)
            shown.append(row.label + u'=' + shownValue(row));
        return shown;
    };

    const auto fromAaf = resolveClipMetadata(project, refOf(speech), settings, true);
    ASSERT_TRUE(fromAaf);
    EXPECT_EQ(rows(*fromAaf),
              (QStringList{"SCENE=12", "TAKE=⚠ missing", "CHANNELS=Mono", "SOURCE TC=01:00:02:00",
                           "ORIGINATOR=Mixer 1", "ORIGINAL AAF=Reel 1", "ORIGINAL TRACK NAME=A1"}));
    // The warning names just the take, since the scene is present.
    EXPECT_EQ(fromAaf->warning(),
              QStringLiteral("Incomplete metadata: missing take. Fix in your AAF or fill values "
                             "here before organize."));
    EXPECT_EQ(fromAaf->trackName, QStringLiteral("Dlg"));

    // Music: every empty row is marked, but the warning is for speech only.
    const auto musicView = resolveClipMetadata(project, refOf(music), settings, true);
    ASSERT_TRUE(musicView);
    EXPECT_EQ(rows(*musicView), (QStringList{"SCENE=⚠ missing", "TAKE=⚠ missing", "CHANNELS=Stereo",
                                             "SOURCE TC=⚠ missing", "ORIGINATOR=—",
                                             "ORIGINAL AAF=Reel 1", "ORIGINAL TRACK NAME=—"}));
    // Scene and take are missing here as well, so it is the category that keeps the warning away.
    EXPECT_EQ(musicView->warning(), std::nullopt);

    // From Pro Tools: no metadata section and no warning.
    const auto fromProTools = resolveClipMetadata(project, refOf(speech), settings, false);
    ASSERT_TRUE(fromProTools);
    EXPECT_TRUE(fromProTools->metadata.isEmpty());
    EXPECT_EQ(fromProTools->warning(), std::nullopt);

    // A placement the project does not hold shows nothing.
    SelectedClipRef stale = refOf(speech);
    // One sample off is enough: the start has to match exactly, even though the track and the clip
    // both exist.
    stale.timelineStartSamples += 1;
    EXPECT_EQ(resolveClipMetadata(project, stale, settings, true), std::nullopt);
}

// The clip to move occupies 10–12 s. Each other track differs from a plain free one in a single
// respect, named in its title where it matters.
TEST(MoveCandidates, AudioTracksWithRoomForTheClip) {
    Session session;
    const auto line = session.clip(QStringLiteral("Line"), 2);
    const auto before = session.clip(QStringLiteral("Before"), 5);
    const auto across = session.clip(QStringLiteral("Across"), 2);
    const auto wide = session.clip(QStringLiteral("Wide"), 2, 2);
    session.track(QStringLiteral("Picture"), Category::video, 1, {}, {}, MediaType::video);
    const Track own = session.track(QStringLiteral("Dlg A"), Category::speech, 1, {{line, 10}});
    // "Before" runs 5–10 s and ends on the very sample where the moved clip would start. Ranges
    // that only touch do not overlap, so this track is offered.
    session.track(QStringLiteral("Dlg B (ends where the clip starts)"), Category::speech, 1,
                  {{before, 5}});
    // "Across" runs 11–13 s and shares the second from 11 to 12 s with the clip.
    session.track(QStringLiteral("Dlg C (overlaps)"), Category::speech, 1, {{across, 11}});
    session.track(QStringLiteral("Stereo, empty"), Category::sfx, 2);
    // "Wide" lies at 100 s, far from the clip, so there is room; the track is refused because it
    // already holds clips and has another channel count. The empty stereo track above is accepted.
    session.track(QStringLiteral("Stereo, with clips"), Category::sfx, 2, {{wide, 100}});
    const Project project = session.build();
    const auto view = resolveClipMetadata(project, refOf(own), ImportSettings{}, true);
    ASSERT_TRUE(view);
    EXPECT_EQ(namesOf(moveCandidates(project, *view, ImportSettings{})),
              (QStringList{"Dlg B (ends where the clip starts)", "Stereo, empty"}));
}

class ClipMetadataPanelTest : public testing_support::TimelineScreenTest {
protected:
    // The base class goes first because the context it provides is used by all that follows, and
    // the recorder must exist before the panel is given it as its player.
    void SetUp() override {
        TimelineScreenTest::SetUp();
        applyDarkTheme(*qApp);
        recorder = std::make_shared<RecordingPlayer>(context->player());
        panel = std::make_unique<ClipMetadataPanel>(
            ClipMetadataPanel::Partners{context->project(), context->visualizer(),
                                        context->settings().importSettings(), recorder});
        panel->resize(ClipMetadataPanel::panelWidth, 700);
    }
    // Undoes SetUp() in reverse: the panel goes before the recorder and the context it works with.
    void TearDown() override {
        panel.reset();
        recorder.reset();
        TimelineScreenTest::TearDown();
    }
    // Brings the panel to a known state. The selection comes after the load because it refers to a
    // placement in that project, and the final take() discards the calls recorded so far, so that
    // a test sees only those it causes itself.
    void show(const Project& project, const SelectedClipRef& ref, bool fromAaf = true) {
        recorder->nameTracksOf(project);
        context->project().isFromAaf.setValue(fromAaf);
        load(project);
        context->visualizer().selectClipRef(ref);
        panel->show();
        settle();
        recorder->take();
    }
    // Reads the notifier's present project. The one handed to show() is a separate value that does
    // not reflect later moves.
    const Project& current() const { return *context->project().project.project(); }
    // Returns a reference, so there is no empty result to give for an unknown name; it throws and
    // the test fails. Look the track up again after a change instead of keeping the reference.
    const Track& trackNamed(const QString& name) const {
        for (const Track& track : current().tracks())
            if (track.name() == name)
                return track;
        throw std::runtime_error("no such track");
    }
    // Clicks, lets the pending work finish and returns the player calls recorded since the last
    // take(). A null button is reported as a failure and not clicked, so a missing button does not
    // crash the test.
    QStringList tap(QAbstractButton* button) {
        EXPECT_NE(button, nullptr);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        settle();
        return recorder->take();
    }
    // Matches the whole text exactly and gives null if there is no such button, which tap() then
    // reports.
    static QAbstractButton* buttonLabelled(QWidget& in, const QString& label) {
        for (QAbstractButton* button : in.findChildren<QAbstractButton*>())
            if (button->text() == label)
                return button;
        return nullptr;
    }

    // A speech clip without take on "Dlg A", the music track "MX", an empty "Spare".
    Project speechSession() {
        Session session;
        line = session.clip(QStringLiteral("Interview, line 4"), 2, 1,
                            {.sourceInSamples = seconds(3600), .scene = QStringLiteral("12")});
        const auto cue = session.clip(QStringLiteral("Cue 1"), 30, 2);
        session.track(QStringLiteral("Dlg A"), Category::speech, 1, {{line, 10}},
                      {.proToolsName = QStringLiteral("Dialog 1")});
        session.track(QStringLiteral("MX"), Category::music, 2, {{cue, 0}});
        session.track(QStringLiteral("Spare"), Category::others, 1);
        return session.build();
    }

    std::shared_ptr<RecordingPlayer> recorder;
    std::unique_ptr<ClipMetadataPanel> panel;
    // The speech clip of speechSession(), kept so that a test can see what the edit dialog wrote
    // to it. Null until that method has run.
    std::shared_ptr<Clip> line;
};

TEST_F(ClipMetadataPanelTest, ShowsTheSectionsOfAnAafProjectOrAProToolsSession) {
    const Project project = speechSession();
    show(project, refOf(project.tracks().at(0)));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->headerText(), QStringLiteral("Interview, line 4"));
    EXPECT_EQ(panel->sectionTitles(), (QStringList{"METADATA", "TRACK", "ACTIONS"}));
    EXPECT_TRUE(
        panel->warningText().startsWith(QStringLiteral("Incomplete metadata: missing take")));
    EXPECT_TRUE(panel->rowTexts().contains({QStringLiteral("SOURCE TC"), "01:00:00:00"}));
    EXPECT_TRUE(panel->rowTexts().contains({QStringLiteral("CATEGORY"), "Dialogue"}));
    EXPECT_NE(panel->editButton(), nullptr);
    saveForReview(*panel, QStringLiteral("clip-panel-aaf-speech"));

    // Only the flag changes, with the project and the selection untouched, so the panel has to
    // rebuild itself in response to it.
    context->project().isFromAaf.setValue(false);
    settle();
    EXPECT_EQ(panel->sectionTitles(), (QStringList{"TRACK", "ACTIONS"}));
    EXPECT_EQ(panel->warningText(), QString());
    EXPECT_EQ(panel->editButton(), nullptr);
    ASSERT_NE(panel->moveButton(), nullptr);
    EXPECT_EQ(panel->moveButton()->text(), QStringLiteral("Move to track…"));
    EXPECT_EQ(panel->rowTexts(),
              (QList<std::pair<QString, QString>>{{"TRACK", "Dlg A"}, {"CATEGORY", "Dialogue"}}));
    saveForReview(*panel, QStringLiteral("clip-panel-pro-tools"));

    // Without a selected placement there is nothing to show, and the panel hides itself.
    context->visualizer().clearClipSelection();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(ClipMetadataPanelTest, PreviewSolosTheTrackAndPlaysTheClipOrPauses) {
    const Project project = speechSession();
    show(project, refOf(project.tracks().at(0)));
    // The order matters: old solos are cleared before this track's is toggled, so it ends up
    // alone. The clip runs 10–12 s, hence a stop scheduled after its 2 s.
    EXPECT_EQ(
        tap(panel->previewButton()),
        (QStringList{"clearAllSolos", "toggleSolo Dlg A",
                     QStringLiteral("playSelection %1 %2 Dlg A").arg(seconds(10)).arg(seconds(12)),
                     QStringLiteral("schedulePreviewStop %1").arg(seconds(2))}));
    // The recorder passes its calls on, so the real player's state can be checked as well as the
    // list of calls.
    EXPECT_EQ(context->player().value().soloTrackIds,
              std::set<TrackId>{project.tracks().at(0).id()});
    ASSERT_TRUE(context->player().value().isPlaying);
    EXPECT_EQ(panel->previewButton()->text(), QStringLiteral("Pause"));
    // While playing, the same button only pauses; the solos are not touched again.
    EXPECT_EQ(tap(panel->previewButton()), QStringList{"pause"});
    EXPECT_EQ(panel->previewButton()->text(), QStringLiteral("Preview"));
}

TEST_F(ClipMetadataPanelTest, CloseClearsTheSolosAndTheClipSelection) {
    const Project project = speechSession();
    show(project, refOf(project.tracks().at(0)));
    // Closing makes a single player call. The selection is cleared in the visualizer, so it does
    // not show up in this list.
    EXPECT_EQ(tap(panel->closeButton()), QStringList{"clearAllSolos"});
    EXPECT_TRUE(context->visualizer().value().selectedClipRefs().isEmpty());
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(ClipMetadataPanelTest, EditTrimsAndEmptiesToNone) {
    const Project project = speechSession();
    show(project, refOf(project.tracks().at(0)));
    ClipMetadataEditDialog* dialog = panel->openEditDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->sceneField().text(), QStringLiteral("12"));
    EXPECT_EQ(dialog->takeField().text(), QString());
    saveForReview(*dialog, QStringLiteral("clip-panel-edit-dialog"));
    // Cancel changes nothing.
    dialog->sceneField().setText(QStringLiteral("99"));
    // The typed "99" must not reach the clip. The dialog is opened anew afterwards and the pointer
    // replaced, as the cancelled one is finished with.
    tap(buttonLabelled(*dialog, QStringLiteral("Cancel")));
    EXPECT_EQ(line->scene(), QStringLiteral("12"));

    dialog = panel->openEditDialog();
    // Blanks alone trim to nothing and are stored as no value, not as an empty string, which is
    // what the check against nullopt tells apart.
    dialog->sceneField().setText(QStringLiteral("   "));
    dialog->takeField().setText(QStringLiteral("  3B "));
    QTest::keyClick(&dialog->takeField(), Qt::Key_Return); // Enter saves
    settle();
    EXPECT_EQ(line->scene(), std::nullopt);
    EXPECT_EQ(line->take(), QStringLiteral("3B"));
    // The panel is rebuilt from the new values: scene now missing.
    EXPECT_TRUE(panel->rowTexts().contains({QStringLiteral("SCENE"), missingMark}));
    EXPECT_TRUE(panel->rowTexts().contains({QStringLiteral("TAKE"), "3B"}));
    // The full stop is part of the check: it shows that the scene ends the list and that the take,
    // now filled in, is no longer named after it.
    EXPECT_TRUE(panel->warningText().contains(QStringLiteral("missing scene.")));
}

TEST_F(ClipMetadataPanelTest, MoveOffersTheCandidatesAndMovesTheClip) {
    const Project project = speechSession();
    show(project, refOf(project.tracks().at(0)));
    MoveToTrackDialog* dialog = panel->openMoveDialog();
    ASSERT_NE(dialog, nullptr);
    QStringList offered;
    for (const PanelActionButton* button : dialog->candidateButtons())
        offered.append(button->text());
    EXPECT_EQ(offered, QStringList{"Spare"}); // MX is stereo and busy
    EXPECT_EQ(dialog->emptyText(), QString());
    saveForReview(*dialog, QStringLiteral("clip-panel-move-dialog"));
    // Choosing a candidate carries out the move at once, with no further confirmation.
    tap(dialog->candidateButtons().first());

    EXPECT_TRUE(trackNamed(QStringLiteral("Dlg A")).clips().isEmpty());
    ASSERT_EQ(trackNamed(QStringLiteral("Spare")).clips().size(), 1);
    // The move is both logged as a clip movement and open to undo.
    EXPECT_EQ(context->project().project.clipMovements().size(), 1);
    EXPECT_TRUE(context->project().project.canUndo());
    // The panel follows the moved placement.
    EXPECT_TRUE(panel->rowTexts().contains({QStringLiteral("TRACK"), "Spare"}));
}

TEST_F(ClipMetadataPanelTest, MoveWithoutCandidatesSaysSo) {
    Session session;
    const auto clip = session.clip(QStringLiteral("Only"), 2);
    session.track(QStringLiteral("Picture"), Category::video, 1, {}, {}, MediaType::video);
    session.track(QStringLiteral("Dlg"), Category::speech, 1, {{clip, 0}});
    const Project project = session.build();
    // Index 1 is "Dlg"; the picture track at index 0 has no clip for refOf() to take.
    show(project, refOf(project.tracks().at(1)));
    MoveToTrackDialog* dialog = panel->openMoveDialog();
    ASSERT_NE(dialog, nullptr);
    // The picture track is video and "Dlg" already holds the clip, which leaves no candidates. The
    // dialog still opens, with a text in place of the buttons.
    EXPECT_TRUE(dialog->candidateButtons().isEmpty());
    EXPECT_EQ(dialog->emptyText(), QStringLiteral("No compatible audio tracks for this clip."));
    saveForReview(*dialog, QStringLiteral("clip-panel-move-dialog-empty"));
}

// One clip placed on two tracks: the panel shows, and moves, the placement that is selected,
// not the first track that holds the clip.
TEST_F(ClipMetadataPanelTest, ActsOnTheSelectedPlacement) {
    Session session;
    const auto shared = session.clip(QStringLiteral("Room tone"), 2);
    session.track(QStringLiteral("Dlg A"), Category::speech, 1, {{shared, 0}});
    // The second placement lies at 20–22 s, clear of the first at 0–2 s, so the position also
    // tells which of the two the panel works from.
    session.track(QStringLiteral("Music bed"), Category::music, 1, {{shared, 20}});
    session.track(QStringLiteral("Spare"), Category::others, 1);
    const Project project = session.build();
    show(project, refOf(project.tracks().at(1)));
    EXPECT_TRUE(panel->rowTexts().contains({QStringLiteral("TRACK"), "Music bed"}));
    EXPECT_TRUE(panel->rowTexts().contains({QStringLiteral("CATEGORY"), "Music"}));
    EXPECT_EQ(panel->warningText(), QString()); // the music placement misses nothing

    MoveToTrackDialog* dialog = panel->openMoveDialog();
    ASSERT_NE(dialog, nullptr);
    QStringList offered;
    for (const PanelActionButton* button : dialog->candidateButtons())
        offered.append(button->text());
    // Dlg A is free where the selected placement lies (20 s); the clip's own track is not.
    EXPECT_EQ(offered, (QStringList{"Dlg A", "Spare"}));
    // The last candidate is "Spare". Choosing "Dlg A" instead would leave two placements of the
    // clip on one track.
    tap(dialog->candidateButtons().last());
    // Still one clip: the placement at 0 s, the first a search by clip id would find, was left
    // where it was.
    EXPECT_EQ(trackNamed(QStringLiteral("Dlg A")).clips().size(), 1);
    EXPECT_TRUE(trackNamed(QStringLiteral("Music bed")).clips().isEmpty());
    ASSERT_EQ(trackNamed(QStringLiteral("Spare")).clips().size(), 1);
    // The moved placement keeps its own start of 20 s and does not take on that of the other one.
    EXPECT_EQ(trackNamed(QStringLiteral("Spare")).clips().first().timelineStartSamples,
              seconds(20));
}

} // namespace
} // namespace mirelo
