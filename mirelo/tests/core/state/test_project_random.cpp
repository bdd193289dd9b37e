// Long random runs of edits, undo and redo. After every step the project and the notifier
// must keep their invariants, and every undo and redo must return exactly to the state
// (tracks, movement log, clip fields) that the step left or found.

#include "project_invariants.h"
#include "core/state/project_notifier.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace mirelo {
namespace {

using testing_support::checkNotifierInvariants;
using testing_support::fingerprint;
using testing_support::ProjectBuilder;

// Drives one notifier with seeded random steps and keeps a second history beside it, made of
// fingerprints. An edit pushes the fingerprint from before it onto undoModel_; undo and redo pop
// one stack and push the current fingerprint onto the other. The notifier's history is so checked
// against plain snapshots, not against itself.
class RandomEditRun {
public:
    // The seed decides the starting project and all later steps, so a failing seed can be run
    // again with the same build. The settings are filled before the project is loaded, so the
    // first update already sees them.
    explicit RandomEditRun(unsigned seed) : random_(seed) {
        ImportSettings withHomes;
        withHomes.categorySettings.tagHome.set("fx-risers", "fx-impacts");
        withHomes.categorySettings.tagHome.set("fx-drones", "");
        settings_.setValue(withHomes);

        // The tags cover one with a home, one with an empty home and two without an entry. The
        // empty string and nullptr are separate cases: the first becomes an optional holding "",
        // the second becomes nullopt.
        const char* tags[] = {"fx-risers", "fx-impacts", "fx-drones", "fx-foley", "", nullptr};
        const struct {
            const char* name;
            Category category;
        } tracks[] = {{"Dlg_L", Category::speech}, {"Dlg_R", Category::speech},
                      {"FX", Category::sfx},       {"FX 2", Category::sfx},
                      {"MX", Category::music},     {"Spare", Category::others}};
        for (size_t t = 0; t < std::size(tracks); ++t) {
            Track& track = builder_.track(tracks[t].name, tracks[t].category);
            QList<PlacedClip> placed;
            for (int c = 0; c < 3; ++c) {
                const char* tag = tags[pick(std::size(tags))];
                auto clip = builder_.clip(QStringLiteral("%1-%2").arg(t).arg(c), 1 + int(pick(2)),
                                          tag ? std::optional<QString>(tag) : std::nullopt);
                // Clip c starts between c * 1000 and c * 1000 + 899, for example 1000 to 1899 for
                // the second, so the starts on a track are in rising order.
                placed.append({clip->id(), Samples(c) * 1000 + Samples(pick(900))});
                clipIds_.append(clip->id());
            }
            // The assignment goes through the reference that the builder returned; without it the
            // built project would lack these placements.
            track = track.copyWith({.clips = placed});
        }
        // This load must not leave an undo step: undoModel_ is still empty, and an undo as the
        // first random step is expected to change nothing.
        notifier_.update({builder_.build(), std::nullopt}, MovementLog::clear);
    }

    // Runs the steps; returns the first broken rule, empty when none broke.
    QString run(int steps) {
        for (int step = 0; step < steps; ++step) {
            const QString what = randomStep();
            // The invariants are checked before failure_, so when a step breaks both, the
            // invariant is the one reported.
            const QStringList broken = checkNotifierInvariants(notifier_);
            if (!broken.isEmpty())
                return QStringLiteral("after step %1 (%2): %3")
                    .arg(step)
                    .arg(what, broken.join("; "));
            if (!failure_.isEmpty())
                return QStringLiteral("at step %1 (%2): %3").arg(step).arg(what, failure_);
        }
        return {};
    }

private:
    // Gives 0 to count - 1. The count must be at least 1, since 0 - 1 wraps round to the largest
    // size_t.
    size_t pick(size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random_);
    }

    // Dereferences without a check, so it relies on the update at the end of the constructor.
    const Project& project() const { return *notifier_.project(); }
    TrackId anyTrack() {
        // Now and then an id that no track has.
        if (pick(12) == 0)
            return TrackId("gone");
        return project().tracks().at(qsizetype(pick(size_t(project().tracks().size())))).id();
    }
    ClipId anyClip() { return clipIds_.at(qsizetype(pick(size_t(clipIds_.size())))); }
    // The track that holds the clip, or a random one.
    TrackId sourceOf(const ClipId& clip) {
        for (const Track& track : project().tracks()) {
            for (const PlacedClip& placed : track.clips()) {
                // A hit is returned seven times in eight. Otherwise the search runs on and ends in
                // anyTrack(), which gives the move a source that usually does not hold the clip.
                if (placed.clipId == clip && pick(8) != 0)
                    return track.id();
            }
        }
        return anyTrack();
    }

    // An undoable edit either adds one step (and drops redo) or changes nothing at all. A
    // move that adds a step must have moved something.
    void edit(const std::function<void()>& change, bool stepMeansChange = false) {
        const QString before = fingerprint(notifier_);
        const size_t depth = notifier_.undoDepth();
        const size_t redoDepth = notifier_.redoDepth();
        change();
        // With undo depth 4 and redo depth 2, a step must give 5 and 0, while a call without
        // effect must leave 4 and 2. At the history cap the depth would stop growing and a real
        // step would look like a failure.
        if (notifier_.undoDepth() == depth + 1 && !notifier_.canRedo()) {
            // Only the two kinds of move ask for this; for other edits a step with an unchanged
            // fingerprint is accepted.
            if (stepMeansChange && fingerprint(notifier_) == before)
                failure_ = QStringLiteral("an undo step for a move that moved nothing");
            undoModel_.push_back(before);
            redoModel_.clear();
        } else if (notifier_.undoDepth() != depth || notifier_.redoDepth() != redoDepth) {
            // This also catches a new step that left redo entries behind, because the first
            // condition needs canRedo() to be false.
            failure_ = QStringLiteral("history changed without a step");
        } else if (fingerprint(notifier_) != before) {
            failure_ = QStringLiteral("state changed without an undo step");
        }
    }

    QString randomStep() {
        const qsizetype trackCount = project().tracks().size();
        // Moves take two of the twelve values and default is reached only by 11, the redo.
        switch (pick(12)) {
        case 0:
        case 1: {
            const ClipId clip = anyClip();
            const TrackId from = sourceOf(clip);
            // The target is drawn freely, so it can equal the source or be an unknown id. Such a
            // move must not add a step unless something changed.
            edit([&] { notifier_.moveClipToTrack(clip, from, anyTrack()); }, true);
            return QStringLiteral("move");
        }
        case 2: {
            QList<ClipMoveRequest> requests;
            // Draws one to three requests. The same clip can come up twice, even with different
            // sources.
            for (size_t i = 0, n = 1 + pick(3); i < n; ++i) {
                const ClipId clip = anyClip();
                requests.append({clip, sourceOf(clip)});
            }
            const TrackId target = anyTrack();
            // Callers leave out records whose source is the target.
            requests.removeIf([&](const ClipMoveRequest& r) { return r.fromTrackId == target; });
            // The filter above may have removed every request, so the notifier also gets empty
            // lists.
            edit([&] { notifier_.moveClipsToTrack(requests, target); }, true);
            return QStringLiteral("batch move");
        }
        case 3: {
            // With 6 tracks, from runs from -1 to 5 and to from -1 to 6, so indexes outside the
            // list are tried as well.
            const auto from = qsizetype(pick(size_t(trackCount) + 1)) - 1;
            const auto to = qsizetype(pick(size_t(trackCount) + 2)) - 1;
            edit([&] { notifier_.reorderTrackByFullIndex(from, to); });
            return QStringLiteral("reorder %1 -> %2").arg(from).arg(to);
        }
        case 4: {
            // The upper end equals trackCount, which places the new track after the last one.
            const auto at = qsizetype(pick(size_t(trackCount) + 1));
            edit([&] {
                notifier_.addTrackInPosition(Track(QStringLiteral("Added %1").arg(++added_),
                                                   allCategories[pick(6)], MediaType::audio, 1),
                                             at);
            });
            return QStringLiteral("add");
        }
        case 5:
            edit([&] {
                // Just four names exist, so renames to a name already in use come up often.
                notifier_.updateTrackName(anyTrack(), QStringLiteral("Renamed %1").arg(pick(4)));
            });
            return QStringLiteral("rename");
        case 6:
            edit([&] {
                // One name in three is blank and the others carry outer spaces, for example " R2
                // ".
                notifier_.renameTracks(
                    {{anyTrack(),
                      pick(3) == 0 ? QStringLiteral("  ") : QStringLiteral(" R%1 ").arg(pick(4))}});
            });
            return QStringLiteral("batch rename");
        case 7:
            // Deleting one track only when there are more than three keeps the list from running
            // empty, which pick() in anyTrack() could not handle. With fewer tracks the step does
            // nothing, but its checks still run.
            if (trackCount > 3)
                edit([&] { notifier_.deleteTracks({anyTrack()}); });
            return QStringLiteral("delete");
        case 8:
            edit([&] {
                // Both ids are drawn separately, so the list may name one track twice or hold an
                // unknown id.
                notifier_.updateTracksCategory({anyTrack(), anyTrack()}, allCategories[pick(6)]);
            });
            return QStringLiteral("category");
        case 9: {
            // A third of the values are null and the rest are "0", "1" or "2", so setting a value
            // that is already there is common.
            const auto value = [&]() -> std::optional<QString> {
                return pick(3) == 0 ? std::nullopt
                                    : std::optional<QString>(QString::number(pick(3)));
            };
            edit([&] { notifier_.updateClipMetadata(anyClip(), value(), value()); });
            return QStringLiteral("metadata");
        }
        case 10: {
            const QString before = fingerprint(notifier_);
            notifier_.undo();
            // The undo is called even without history, and then has to leave the fingerprint as it
            // was.
            if (undoModel_.empty()) {
                if (fingerprint(notifier_) != before)
                    failure_ = QStringLiteral("undo without history changed the state");
            } else {
                if (fingerprint(notifier_) != undoModel_.back())
                    failure_ = QStringLiteral("undo did not restore the state before the step");
                undoModel_.pop_back();
                // The state just left is what the next redo must bring back. If an edit turned A
                // into B, undo must show A and stores B here.
                redoModel_.push_back(before);
            }
            return QStringLiteral("undo");
        }
        // Mirrors the undo case. Since edit() clears redoModel_ on each new step, a redo right
        // after one must change nothing.
        default: {
            const QString before = fingerprint(notifier_);
            notifier_.redo();
            if (redoModel_.empty()) {
                if (fingerprint(notifier_) != before)
                    failure_ = QStringLiteral("redo without history changed the state");
            } else {
                if (fingerprint(notifier_) != redoModel_.back())
                    failure_ = QStringLiteral("redo did not restore the state after the step");
                redoModel_.pop_back();
                undoModel_.push_back(before);
            }
            return QStringLiteral("redo");
        }
        }
    }

    std::mt19937 random_;
    // Members are built in declaration order, so settings_ has to stand before notifier_, whose
    // initializer uses it.
    ValueNotifier<ImportSettings> settings_{ImportSettings{}};
    ProjectNotifier notifier_{settings_, [](const QString&) {}};
    ProjectBuilder builder_;
    // Filled once by the constructor and never shortened, so later steps can name clips whose
    // track has been deleted.
    QList<ClipId> clipIds_;
    // The newest entry is at the back, in both models.
    std::vector<QString> undoModel_;
    std::vector<QString> redoModel_;
    // Set by edit() and by the undo and redo cases, and read by run() after each step; run() stops
    // at the first text it finds.
    QString failure_;
    int added_ = 0;
};

TEST(ProjectRandomEdits, InvariantsHoldAndHistoryRestoresExactly) {
    // Runs stay below the 50-step cap so the model history matches the notifier's; the cap
    // itself has its own test.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomEditRun run(seed);
        // Even if each of the 45 steps were an edit, the undo depth would reach 45 at most. The
        // assertion below ends the test at the first failing seed and prints it.
        const QString failure = run.run(45);
        ASSERT_TRUE(failure.isEmpty()) << "seed " << seed << ' ' << failure.toStdString();
    }
}

} // namespace
} // namespace mirelo
