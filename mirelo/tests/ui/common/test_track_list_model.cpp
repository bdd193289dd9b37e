// The track list model against Qt's model checker, through the real project notifier:
// every edit must come out as row signals that keep selections on the same tracks and
// clips, and the rows must always show exactly the published project.

#include "core/state/project_notifier.h"
#include "test_support.h"
#include "ui/common/track_colors.h"
#include "ui/common/track_list_model.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace mirelo {
namespace {

using testing_support::ProjectBuilder;
using testing_support::SmallSession;

// Turns what Qt's model checker reports into test failures.
class ModelCheckerFailures {
public:
    // The list is static and outlives each test, so it is emptied before the handler goes in. The
    // handler that was installed before is kept for the destructor to put back.
    ModelCheckerFailures() {
        messages().clear();
        previous_ = qInstallMessageHandler(&record);
    }
    ~ModelCheckerFailures() { qInstallMessageHandler(previous_); }
    ModelCheckerFailures(const ModelCheckerFailures&) = delete;
    ModelCheckerFailures& operator=(const ModelCheckerFailures&) = delete;

    // Qt takes a plain function as message handler, with no place for an object pointer, so the
    // messages live in a static list that record can reach.
    static QStringList& messages() {
        static QStringList list;
        return list;
    }

private:
    // Keeps warnings and worse from the model checker's category and drops everything else while
    // the handler is installed. The category may be null, so it is replaced by an empty text
    // before the comparison.
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg &&
            QByteArray(context.category ? context.category : "") == "qt.modeltest")
            messages().append(text);
    }
    QtMessageHandler previous_ = nullptr;
};

// The rows as lines, and the project as the lines the rows must show.
QString valuesOf(const QModelIndex& index) {
    // The colour is written as hexadecimal ARGB, so 0xFF112233 ends the line as #ff112233. A
    // clip's line goes on with its start and length: the Door clip, at 1000 and 1000 long, ends in
    // @1000+1000.
    QString line =
        QStringLiteral("%1 %2 %3 #%4")
            .arg(index.data(TrackListModel::IdRole).toString(),
                 index.data(TrackListModel::NameRole).toString(),
                 categoryName(index.data(TrackListModel::CategoryRole).value<Category>()))
            .arg(index.data(TrackListModel::ColorRole).value<QColor>().rgba(), 8, 16);
    // A valid parent is what tells a clip row from a track row. Tracks have no start or length to
    // print.
    if (index.parent().isValid())
        line += QStringLiteral(" @%1+%2")
                    .arg(index.data(TrackListModel::StartRole).toLongLong())
                    .arg(index.data(TrackListModel::LengthRole).toLongLong());
    return line;
}

// Lists each track followed by its clips, indented by two spaces, so a clip under the wrong track
// or in the wrong order makes the lists differ.
QStringList rowsOf(const QAbstractItemModel& model) {
    QStringList lines;
    for (int t = 0; t < model.rowCount(); ++t) {
        const QModelIndex track = model.index(t, 0);
        lines << valuesOf(track);
        for (int c = 0; c < model.rowCount(track); ++c)
            lines << QStringLiteral("  ") + valuesOf(model.index(c, 0, track));
    }
    return lines;
}

// Builds the expected lines from the project and the colour functions without asking the model.
// The format must stay the same as in valuesOf, or the comparison fails for rows that are right.
// No project gives no lines, as a model without rows does.
QStringList rowsOf(const Project* project, const ImportSettings& settings) {
    QStringList lines;
    if (!project)
        return lines;
    for (const Track& track : project->tracks()) {
        // One entry per placed clip, in clip order and empty for a clip without a subcategory: a
        // track's colour depends on the tags of all its clips.
        std::vector<std::optional<QString>> tags;
        for (const PlacedClip& placed : track.clips())
            tags.push_back(project->getClip(placed.clipId)->subcategory());
        lines << QStringLiteral("%1 %2 %3 #%4")
                     .arg(track.id().text(), track.name(), categoryName(track.category()))
                     .arg(trackColor(track.mediaType(), track.category(), tags, settings).argb, 8,
                          16);
        for (const PlacedClip& placed : track.clips()) {
            // The result is used without a check, so each placed clip must exist in the project.
            // The category shown for a clip is that of its track, not one of its own.
            const auto clip = project->getClip(placed.clipId);
            lines << QStringLiteral("  %1 %2 %3 #%4 @%5+%6")
                         .arg(placed.clipId.text(), clip->clipName(),
                              categoryName(track.category()))
                         .arg(clipColor(track.mediaType(), track.category(), clip->subcategory(),
                                        settings)
                                  .argb,
                              8, 16)
                         .arg(placed.timelineStartSamples)
                         .arg(clip->durationSamples());
        }
    }
    return lines;
}

bool isPlaced(const Project& project, const ClipId& id) {
    for (const Track& track : project.tracks()) {
        for (const PlacedClip& placed : track.clips()) {
            if (placed.clipId == id)
                return true;
        }
    }
    return false;
}

// Compares ids as text and returns the first match from the top, or an invalid index. For a clip
// placed twice that is the upper of its rows.
QModelIndex findClip(const QAbstractItemModel& model, const ClipId& id) {
    for (int t = 0; t < model.rowCount(); ++t) {
        const QModelIndex track = model.index(t, 0);
        for (int c = 0; c < model.rowCount(track); ++c) {
            const QModelIndex clip = model.index(c, 0, track);
            if (clip.data(TrackListModel::IdRole).toString() == id.text())
                return clip;
        }
    }
    return {};
}

// The signals of one edit, counted.
struct Signals {
    // Counting starts at construction, so this is built after the setup and just before the edit.
    // It counts signals, not rows: two neighbouring tracks removed together count as one.
    explicit Signals(const QAbstractItemModel& model)
        : inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved),
          moved(&model, &QAbstractItemModel::rowsMoved),
          changed(&model, &QAbstractItemModel::dataChanged),
          reset(&model, &QAbstractItemModel::modelReset) {}

    QSignalSpy inserted, removed, moved, changed, reset;
};

// The small session through the real notifier, with the model and Qt's checker attached.
class TrackListModelTest : public ::testing::Test, public SmallSession {
public:
    void load() { notifier.update({builder.build(), std::nullopt}, MovementLog::clear); }
    // Returns the track's position in the published project, or -1 when it is gone, which is how
    // the random test tells the tracks that survived an edit.
    qsizetype rowOf(const TrackId& id) const {
        const auto& tracks = notifier.project()->tracks();
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            if (tracks[i].id() == id)
                return i;
        }
        return -1;
    }
    // Besides the rows, this checks that Qt's checker has reported nothing since the list was last
    // cleared, so a broken signal order fails even when the rows end up right.
    void expectRowsShowTheProject() const {
        EXPECT_EQ(rowsOf(model), rowsOf(notifier.project(), settings.value()));
        EXPECT_EQ(ModelCheckerFailures::messages(), QStringList());
    }

    // The order of these members matters. The handler is in place before the checker starts and
    // stays until it is gone, and the settings, notifier and model each exist before whatever
    // takes them by reference. Destruction runs the other way.
    ModelCheckerFailures failures;
    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ProjectNotifier notifier{settings, [](const QString&) {}};
    TrackListModel model{notifier, settings};
    // In this mode the checker logs its findings as warnings, which the handler above collects,
    // where the fatal mode would end the whole program.
    QAbstractItemModelTester tester{&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning};
};

TEST_F(TrackListModelTest, ShowsTracksAndClipsWithTheirValues) {
    load();
    expectRowsShowTheProject();
    const QModelIndex fx = model.index(1, 0);
    const QModelIndex doorRow = model.index(0, 0, fx);
    EXPECT_EQ(fx.data(TrackListModel::CategoryRole).value<Category>(), Category::sfx);
    EXPECT_EQ(doorRow.data(TrackListModel::CategoryRole).value<Category>(), Category::sfx);
    EXPECT_EQ(doorRow.data(Qt::DisplayRole).toString(), "Door");
    EXPECT_EQ(doorRow.data(TrackListModel::StartRole).toLongLong(), 1000);
    EXPECT_EQ(doorRow.data(TrackListModel::LengthRole).toLongLong(), 1000);
    // A track answers the start role with an invalid value rather than zero, so it can't be
    // mistaken for a clip at the beginning.
    EXPECT_FALSE(fx.data(TrackListModel::StartRole).isValid());

    const CategorySettings& categories = settings.value().categorySettings;
    EXPECT_EQ(doorRow.data(TrackListModel::ColorRole).value<QColor>().rgba(),
              categories.colorOfClipTag(Category::sfx, QString("fx-hard-effects")).argb);
    // The track's colour is worked out from the tags of both its clips, while the clip above uses
    // just its own.
    EXPECT_EQ(
        fx.data(TrackListModel::ColorRole).value<QColor>().rgba(),
        categories
            .colorOfTrackClips(Category::sfx, {QString("fx-hard-effects"), QString("fx-ambience")})
            .argb);
}

// Each edit through the notifier, the signals it must give, and a clip selected before it
// that must still be selected afterwards.
struct EditCase {
    const char* name;
    // Runs before the signals are counted, to give undo and redo something to work on. The clip to
    // select is looked up after it, so the selection starts from the prepared state.
    std::function<void(TrackListModelTest&)> prepare;
    std::function<void(TrackListModelTest&)> edit;
    std::function<ClipId(TrackListModelTest&)> selected;
    int inserted, removed, moved;
    std::optional<int> changed; // unset: at least one
};

TEST_F(TrackListModelTest, EditsComeOutAsRowSignalsAndKeepTheSelection) {
    using T = TrackListModelTest;
    const auto none = [](T&) {};
    const EditCase cases[] = {
        {"rename a track", none, [](T& t) { t.notifier.updateTrackName(t.fxTrack, "Effects"); },
         [](T& t) { return t.door->id(); }, 0, 0, 0, 1},
        {"move a clip to another track", none,
         [](T& t) { t.notifier.moveClipToTrack(t.door->id(), t.fxTrack, t.dlgTrack); },
         [](T& t) { return t.door->id(); }, 0, 0, 1, std::nullopt},
        {"reorder tracks", none, [](T& t) { t.notifier.reorderTrackByFullIndex(0, 3); },
         [](T& t) { return t.dlg2->id(); }, 0, 0, 1, std::nullopt},
        {"move the last track first", none, [](T& t) { t.notifier.reorderTrackByFullIndex(3, 0); },
         [](T& t) { return t.song->id(); }, 0, 0, 1, std::nullopt},
        {"delete a track", none, [](T& t) { t.notifier.deleteTracks({t.dlgTrack}); },
         [](T& t) { return t.wind->id(); }, 0, 1, 0, 0},
        {"delete two neighbouring tracks", none,
         [](T& t) {
             // Neighbouring rows must go in one rowsRemoved, so the case expects 1 and not 2.
             t.notifier.deleteTracks({t.fxTrack, t.dlgTrack});
         },
         [](T& t) { return t.song->id(); }, 0, 1, 0, 0},
        {"add a track", none,
         [](T& t) {
             t.notifier.addTrackInPosition(Track("New", Category::sfx, MediaType::audio, 1), 1);
         },
         [](T& t) { return t.song->id(); }, 1, 0, 0, 0},
        {"change a track's category", none,
         [](T& t) { t.notifier.updateTrackCategory(t.dlgTrack, Category::music); },
         [](T& t) { return t.dlg1->id(); }, 0, 0, 0, std::nullopt},
        {"undo a clip move",
         [](T& t) { t.notifier.moveClipToTrack(t.door->id(), t.fxTrack, t.musicTrack); },
         [](T& t) { t.notifier.undo(); }, [](T& t) { return t.door->id(); }, 0, 0, 1, std::nullopt},
        {"undo a delete", [](T& t) { t.notifier.deleteTracks({t.fxTrack}); },
         [](T& t) { t.notifier.undo(); }, [](T& t) { return t.song->id(); }, 1, 0, 0, 0},
        {"redo a reorder",
         [](T& t) {
             // Reordering and undoing here leaves one step to redo, so the counted edit is the
             // redo alone: one move.
             t.notifier.reorderTrackByFullIndex(1, 3);
             t.notifier.undo();
         },
         [](T& t) { t.notifier.redo(); }, [](T& t) { return t.wind->id(); }, 0, 0, 1, std::nullopt},
        {"edit scene and take (not shown)", none,
         [](T& t) { t.notifier.updateClipMetadata(t.dlg1->id(), QString("1"), QString("2")); },
         [](T& t) { return t.dlg1->id(); }, 0, 0, 0, 0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one model and one message list. Clearing both the messages and the
        // notifier before loading keeps an earlier case's edits and failures out of this one.
        ModelCheckerFailures::messages().clear();
        notifier.clear();
        load();
        c.prepare(*this);

        QItemSelectionModel selection(&model);
        const ClipId selectedId = c.selected(*this);
        // A persistent index is carried along by the model's row signals. If the model moved rows
        // without telling, it would stay behind and point at another item or at nothing.
        const QPersistentModelIndex selected(findClip(model, selectedId));
        ASSERT_TRUE(selected.isValid());
        selection.select(selected, QItemSelectionModel::ClearAndSelect);

        // Built after loading and preparing, whose own signals, such as the reset of a fresh
        // project, must not count towards the edit.
        Signals seen(model);
        c.edit(*this);

        expectRowsShowTheProject();
        EXPECT_EQ(seen.reset.count(), 0);
        EXPECT_EQ(seen.inserted.count(), c.inserted);
        EXPECT_EQ(seen.removed.count(), c.removed);
        EXPECT_EQ(seen.moved.count(), c.moved);
        if (c.changed)
            EXPECT_EQ(seen.changed.count(), *c.changed);
        else
            EXPECT_GT(seen.changed.count(), 0);

        ASSERT_TRUE(selected.isValid());
        // A valid index alone could have landed on a neighbour, so the id is compared too. The
        // selection must then hold that row and no other.
        EXPECT_EQ(selected.data(TrackListModel::IdRole).toString(), selectedId.text());
        EXPECT_EQ(selection.selectedIndexes(), QModelIndexList{QModelIndex(selected)});
    }
}

TEST_F(TrackListModelTest, AMovedClipSitsUnderItsNewTrack) {
    load();
    const QPersistentModelIndex doorRow(findClip(model, door->id()));
    notifier.moveClipToTrack(door->id(), fxTrack, dlgTrack);
    ASSERT_TRUE(doorRow.isValid());
    EXPECT_EQ(doorRow.parent().data(TrackListModel::IdRole).toString(), dlgTrack.text());
    // Dlg 1 at 0, Door at 1000, Dlg 2 at 4000.
    EXPECT_EQ(doorRow.row(), 1);
    // It takes the colour of its new track's category.
    EXPECT_EQ(doorRow.data(TrackListModel::CategoryRole).value<Category>(), Category::speech);
    // The clip keeps its own subcategory and is coloured as that subcategory under the speech
    // category of its new track.
    EXPECT_EQ(
        doorRow.data(TrackListModel::ColorRole).value<QColor>().rgba(),
        clipColor(MediaType::audio, Category::speech, door->subcategory(), settings.value()).argb);
}

TEST_F(TrackListModelTest, OnlyADifferentProjectResetsTheRows) {
    // The spies are attached while the model is still empty, so the first load is the first of the
    // resets counted below.
    Signals seen(model);
    load();
    EXPECT_EQ(seen.reset.count(), 1);

    // The same session published again after an analysis step: an edit, not a reset.
    notifier.update({notifier.project()->copyWith(), std::nullopt});
    EXPECT_EQ(seen.reset.count(), 1);

    // A separate builder gives a project that is not an edit of the shown one, so its rows can't
    // be matched to the old ones and the count goes from 1 to 2.
    ProjectBuilder other;
    auto clip = other.clip("Other");
    other.track("Other", Category::sfx, {{clip, 0}});
    notifier.update({other.build(), std::nullopt});
    EXPECT_EQ(seen.reset.count(), 2);
    expectRowsShowTheProject();

    notifier.update({std::nullopt, QString("The AAF could not be read")});
    EXPECT_EQ(seen.reset.count(), 3);
    EXPECT_EQ(model.rowCount(), 0);
    notifier.clear();
    // The failed import had already emptied the model, so clearing again has no rows to drop and
    // must not signal another reset.
    EXPECT_EQ(seen.reset.count(), 3);
}

// A clip placed twice breaks the project's rules; the rows still show what was published.
TEST_F(TrackListModelTest, AClipPlacedTwiceIsShownAsPublished) {
    load();
    QList<Track> tracks = notifier.project()->tracks();
    QList<PlacedClip> twice = tracks[2].clips();
    // The clip also stays on its first track, so two rows under different parents now carry the
    // same id, and the model can't rely on an id leading to a single row.
    twice.append({door->id(), 9000});
    tracks[2] = tracks[2].copyWith({.clips = twice});
    notifier.update({notifier.project()->copyWith({.tracks = tracks}), std::nullopt});
    expectRowsShowTheProject();

    // These run in order on the same project, each starting from what the last one left, and the
    // rows are compared after every step. The two undos walk back through states that hold the
    // duplicate as well.
    const std::function<void()> edits[] = {
        [&] { notifier.moveClipToTrack(door->id(), fxTrack, emptyTrack); },
        [&] { notifier.moveClipToTrack(song->id(), musicTrack, fxTrack); },
        [&] { notifier.reorderTrackByFullIndex(2, 0); },
        [&] { notifier.undo(); },
        [&] { notifier.undo(); },
    };
    for (const auto& edit : edits) {
        edit();
        expectRowsShowTheProject();
    }
}

// A view that edits the project while the model tells it about an edit: the second edit is
// applied once the first is told.
TEST_F(TrackListModelTest, AnEditMadeWhileAnotherIsToldFollowsIt) {
    load();
    bool edited = false;
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] {
        // Setting the flag while testing it lets the handler edit once, even if a later edit
        // should move rows again.
        if (!std::exchange(edited, true))
            notifier.deleteTracks({musicTrack});
    });
    Signals seen(model);
    notifier.moveClipToTrack(door->id(), fxTrack, dlgTrack);
    // No event loop runs between the move and these checks, so the nested delete must be applied
    // and told before moveClipToTrack returns.
    EXPECT_TRUE(edited);
    EXPECT_EQ(seen.moved.count(), 1);
    EXPECT_EQ(seen.removed.count(), 1);
    EXPECT_EQ(seen.reset.count(), 0);
    expectRowsShowTheProject();
}

TEST_F(TrackListModelTest, ColoursFollowTheColourStyle) {
    load();
    // The video track is added so that both expected colours occur, and before the spies so that
    // its insertion is not counted.
    notifier.addTrackInPosition(Track("Picture", Category::video, MediaType::video, 0), 0);
    Signals seen(model);
    ImportSettings blackTracks = settings.value();
    blackTracks.colorStyle = ColorStyle::none;
    settings.setValue(blackTracks);

    // Counts can't be negative, so a sum of zero means that none of the four kinds of signal came:
    // a change of style may be told by dataChanged alone.
    EXPECT_EQ(
        seen.inserted.count() + seen.removed.count() + seen.moved.count() + seen.reset.count(), 0);
    EXPECT_GT(seen.changed.count(), 0);
    for (int t = 0; t < model.rowCount(); ++t) {
        const QModelIndex track = model.index(t, 0);
        const bool video =
            track.data(TrackListModel::CategoryRole).value<Category>() == Category::video;
        // Without a style the category no longer matters, except that video keeps its own colour.
        // Clips must show the same colour as their track.
        const Color expected = video ? videoTrackColor : noStyleTrackColor;
        EXPECT_EQ(track.data(TrackListModel::ColorRole).value<QColor>().rgba(), expected.argb);
        for (int c = 0; c < model.rowCount(track); ++c)
            EXPECT_EQ(
                model.index(c, 0, track).data(TrackListModel::ColorRole).value<QColor>().rgba(),
                expected.argb);
    }
}

// Long random runs of edits, undo and redo. After each: the rows show the project; every
// track and clip that lived through the edit is still found by the index taken before it;
// and every value that changed on such a row was told by dataChanged.
TEST_F(TrackListModelTest, RandomEditsKeepEveryIndexOnItsItem) {
    // The fixed seed makes a failing step come up again on the next run with the same standard
    // library.
    std::mt19937 random(49);
    // Gives a number from 0 to count - 1. The count must be at least 1: for 0 the subtraction
    // wraps to the largest size and the result would index far outside a list.
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    // Buckets with colours of their own, so moves and category changes recolour clips.
    ImportSettings bucketColours = settings.value();
    bucketColours.categorySettings.subColorOverride.set("fx-ambience", Color{0xFF112233});
    bucketColours.categorySettings.subColorOverride.set("mx-instrumental", Color{0xFF445566});
    settings.setValue(bucketColours);
    // The null entry stands for a clip without a subcategory, so untagged clips take part as well.
    const char* const tags[] = {"fx-hard-effects", "fx-ambience", "mx-instrumental", nullptr};
    for (int t = 0; t < 5; ++t) {
        Track& track = builder.track(QStringLiteral("T%1").arg(t), allCategories[1 + t % 5]);
        QList<PlacedClip> clips;
        for (int c = 0; c < 4; ++c) {
            const char* tag = tags[pick(std::size(tags))];
            auto clip = builder.clip(QStringLiteral("%1-%2").arg(t).arg(c), 1,
                                     tag ? std::optional<QString>(tag) : std::nullopt);
            // Clip c starts between c * 1000 and c * 1000 + 899: clip 2 with a pick of 450 starts
            // at 2450. The starts therefore rise along the track and never coincide.
            clips.append({clip->id(), Samples(c) * 1000 + Samples(pick(900))});
        }
        track = track.copyWith({.clips = clips});
    }
    load();

    // The ids of the rows dataChanged told about, taken when it was emitted.
    QSet<QString> told;
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& first, const QModelIndex& last) {
            // One signal may cover a range of rows under one parent, so each row from first to
            // last is recorded. Ids are kept because row numbers may mean other items once the
            // edit is over.
            for (int row = first.row(); row <= last.row(); ++row)
                told.insert(
                    model.index(row, 0, first.parent()).data(TrackListModel::IdRole).toString());
        });

    for (int step = 0; step < 500; ++step) {
        // What is known of a row before the edit: an index that should follow it, whether to look
        // for it among clips or tracks afterwards, and its printed values.
        struct Before {
            QPersistentModelIndex index;
            bool isClip;
            QString values;
        };
        std::map<QString, Before> before;
        for (int t = 0; t < model.rowCount(); ++t) {
            const QModelIndex track = model.index(t, 0);
            before[track.data(TrackListModel::IdRole).toString()] = {track, false, valuesOf(track)};
            for (int c = 0; c < model.rowCount(track); ++c) {
                const QModelIndex clip = model.index(c, 0, track);
                before[clip.data(TrackListModel::IdRole).toString()] = {clip, true, valuesOf(clip)};
            }
        }
        told.clear();

        // This copy keeps a and b valid while the notifier replaces its project. The two may be
        // the same track, so moves onto the own track and deletes naming one id twice are tried
        // too.
        const QList<Track> tracks = notifier.project()->tracks();
        const Track& a = tracks[static_cast<qsizetype>(pick(tracks.size()))];
        const Track& b = tracks[static_cast<qsizetype>(pick(tracks.size()))];
        QString what;
        // Deleting and adding are drawn with more than two tracks. A delete takes at most two, so
        // from three tracks one is left and the picks above always have a track to choose.
        switch (pick(tracks.size() > 2 ? 9 : 7)) {
        case 0:
            what = "move a clip";
            // An empty track has no clip to pick, and pick must not be called with 0.
            if (!a.clips().isEmpty())
                notifier.moveClipToTrack(
                    a.clips()[static_cast<qsizetype>(pick(a.clips().size()))].clipId, a.id(),
                    b.id());
            break;
        case 1: {
            what = "move a track's clips";
            QList<ClipMoveRequest> requests;
            for (const PlacedClip& placed : a.clips())
                requests.append({placed.clipId, a.id()});
            notifier.moveClipsToTrack(requests, b.id());
            break;
        }
        case 2:
            what = "reorder";
            // The source is an existing row, but the target may also equal the number of tracks,
            // the place after the last one.
            notifier.reorderTrackByFullIndex(static_cast<qsizetype>(pick(tracks.size())),
                                             static_cast<qsizetype>(pick(tracks.size() + 1)));
            break;
        case 3:
            what = "rename";
            notifier.updateTrackName(a.id(), QStringLiteral("R%1").arg(step));
            break;
        case 4:
            what = "undo";
            notifier.undo();
            break;
        case 5:
            what = "redo";
            notifier.redo();
            break;
        case 6:
            what = "change category";
            // Takes one of the categories at positions 1 to 5, leaving out position 0, as the
            // tracks built above do. It may be the one the track already has.
            notifier.updateTracksCategory({a.id()}, allCategories[1 + pick(5)]);
            break;
        case 7:
            what = "delete";
            notifier.deleteTracks({a.id(), b.id()});
            break;
        case 8:
            what = "add a track";
            notifier.addTrackInPosition(
                Track(QStringLiteral("N%1").arg(step), Category::others, MediaType::audio, 1),
                static_cast<qsizetype>(pick(tracks.size() + 1)));
            break;
        }

        SCOPED_TRACE(QStringLiteral("step %1: %2").arg(step).arg(what).toStdString());
        // A mismatch ends the test here, because later steps would build on rows that are already
        // wrong.
        ASSERT_EQ(rowsOf(model), rowsOf(notifier.project(), settings.value()));
        ASSERT_EQ(ModelCheckerFailures::messages(), QStringList());
        for (const auto& [id, was] : before) {
            // Items that the edit removed are skipped, since their indexes have nothing left to
            // follow. A clip counts as alive while any track holds it, a track while it has a row
            // in the project.
            if (was.isClip ? !isPlaced(*notifier.project(), ClipId(id)) : rowOf(TrackId(id)) < 0)
                continue;
            ASSERT_TRUE(was.index.isValid()) << id.toStdString();
            ASSERT_EQ(was.index.data(TrackListModel::IdRole).toString(), id);
            // A changed row, such as a clip recoloured by a move, must have been told. The reverse
            // is allowed: dataChanged may name rows whose values stayed the same.
            if (valuesOf(was.index) != was.values) {
                ASSERT_TRUE(told.contains(id)) << valuesOf(was.index).toStdString();
            }
        }
    }
}

} // namespace
} // namespace mirelo
