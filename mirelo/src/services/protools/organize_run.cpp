/*
 * Reworks the open Pro Tools session through one coroutine, run(), which awaits its stages one
 * after another: clip movements, stereo combining, template routing, colours, names. Before each
 * stage it copies the project afresh, so a stage is not disturbed when the notifier's project
 * changes during an await. The static list builders turn that copy into ordered lists of track
 * names and share the Pairing rule, so that a left and right pair counts as one track. A stage
 * that throws becomes a failed step and the next stage still runs; a failed health check, a replay
 * that threw or a missing project ends the run early.
 */
#include "services/protools/organize_run.h"

#include "core/operations/import_track_lists.h"
#include "core/support/enum_names.h"

#include <QCoroTimer>

#include <algorithm>
#include <exception>
#include <map>

namespace mirelo {

namespace {

using namespace std::chrono_literals;

// The left and right tracks of a stereo category whose partner is among the project's tracks;
// each is known under its base.
struct Pairing {
    // A track whose partner is missing also gets none, so the list builders treat it as a single
    // track under its own name.
    enum class Role { none, left, right };
    // Lower-cased names of all the project's tracks, so that "Amb_L" finds its partner in "amb_r".
    std::set<QString> lowerNames;
    // Only a reference: the set must outlive the Pairing. The list builders keep theirs as a local
    // beside the set they were given.
    const std::set<Category>& stereo;

    Pairing(const Project& project, const std::set<Category>& stereoCategories)
        : stereo(stereoCategories) {
        for (const Track& t : project.tracks())
            lowerNames.insert(t.name().toLower());
    }
    // Splits off the last two characters and looks for the same base with the opposite ending.
    // "Boom_L" gives base "boom" and end "_l", and is left only if "boom_r" exists. The separator
    // has to agree: "boom.r" is no partner for "boom_l".
    Role roleOf(const Track& track) const {
        if (!stereo.contains(track.category()))
            return Role::none;
        const QString lower = track.name().toLower();
        // Too short to hold a separator and a side letter. Because of this check baseOf may cut
        // two characters from any track that has a role.
        if (lower.size() < 2)
            return Role::none;
        const QString base = lower.left(lower.size() - 2);
        const QString end = lower.right(2);
        // Ending of a track -> its role and the ending its partner must have. The keys are lower
        // case because the name was lowered before the lookup.
        static const std::map<QString, std::pair<Role, QString>> partners{
            {QStringLiteral("_l"), {Role::left, QStringLiteral("_r")}},
            {QStringLiteral(".l"), {Role::left, QStringLiteral(".r")}},
            {QStringLiteral("_r"), {Role::right, QStringLiteral("_l")}},
            {QStringLiteral(".r"), {Role::right, QStringLiteral(".l")}}};
        const auto it = partners.find(end);
        if (it == partners.end() || !lowerNames.contains(base + it->second.second))
            return Role::none;
        return it->second.first;
    }
    // Cuts the original name, not the lowered one, so the base keeps its case: "Boom_L" gives
    // "Boom". Meaningful only for a track that roleOf found to be left or right.
    static QString baseOf(const Track& track) { return track.name().left(track.name().size() - 2); }
    static QString mergedNameOf(const Track& track, const QMap<QString, QString>& merged) {
        const QString base = baseOf(track);
        return merged.value(base, base);
    }
};

// Sets `key` in an insertion-ordered list of pairs: a key seen before keeps its place.
template <class V>
void setOrdered(std::vector<std::pair<std::string, V>>& map, const std::string& key, V value) {
    // A linear search over the keys: the vector keeps project order, which a sorted map would
    // lose.
    const auto it = std::ranges::find(map, key, &std::pair<std::string, V>::first);
    if (it != map.end())
        it->second = std::move(value);
    else
        map.emplace_back(key, std::move(value));
}

QString joined(const std::set<Category>& categories) {
    QStringList names;
    for (Category c : categories)
        names << categoryName(c);
    return QLatin1Char('{') + names.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

OrganizeRun::OrganizeRun(Partners partners, Settings settings)
    : partners_(partners), settings_(std::move(settings)),
      steps_(initialSteps(partners.importSettings.value().anyMonoToStereo())) {}

RunSteps OrganizeRun::initialSteps(bool anyMonoToStereo) {
    // The titles are also the keys by which the run finds its steps again through indexOf, so they
    // must be the class's constants. The movements step has to come first, as abortRemaining skips
    // what follows it.
    RunSteps steps{
        RunStepsNotifier::step(applyingMovements, QStringLiteral("Moving clips to target tracks"))};
    if (anyMonoToStereo)
        steps << RunStepsNotifier::step(
            combiningStereo, QStringLiteral("Merging L/R mono pairs into stereo tracks"));
    steps << RunStepsNotifier::step(matchingTemplate,
                                    QStringLiteral("Duplicating template tracks and routing clips"))
          << RunStepsNotifier::step(coloringTracks, QStringLiteral("Coloring tracks in Pro Tools"))
          << RunStepsNotifier::step(applyingNames,
                                    QStringLiteral("Renaming tracks with naming style"));
    return steps;
}

void OrganizeRun::print(const QString& line) const {
    if (settings_.print)
        settings_.print(line);
}

// The fallback timer suspends the coroutine rather than blocking the thread, so the event loop
// keeps running during the wait.
QCoro::Task<void> OrganizeRun::pause(std::chrono::milliseconds wait) const {
    if (settings_.pause)
        co_await settings_.pause(wait);
    else
        co_await QCoro::sleepFor(wait);
}

void OrganizeRun::focusApp() const {
    if (settings_.focusApp)
        settings_.focusApp();
}

// Prints in any case, but sends the usage event only when setError accepted the error. The ended
// steps are counted after that, on the updated list.
void OrganizeRun::fail(const QString& title, const QString& error) {
    print(QStringLiteral("[Organize] \"%1\" error: %2").arg(title, error));
    if (!steps_.setError(steps_.indexOf(title), error))
        return;
    partners_.events.organizeFail({.completedSteps = endedCount(steps_.value()),
                                   .error = error,
                                   .failedStep = title,
                                   .totalSteps = static_cast<int>(steps_.value().size())});
}

void OrganizeRun::abortRemaining() {
    // The + 1 leaves the movements step alone: after a failed health check or replay it already
    // shows its own error.
    steps_.abortRemaining(steps_.indexOf(applyingMovements) + 1);
}

QCoro::Task<void> OrganizeRun::run() {
    print(QStringLiteral("[Organize] _organize() started"));
    // Checked before the started event, so a run without a project leaves no usage event at all.
    if (!partners_.project.project()) {
        print(QStringLiteral("[Organize] project is null, aborting"));
        co_return;
    }
    {
        // This reference into the notifier lives only in a block without awaits. Later stages read
        // the settings again instead of holding it across a suspension, during which the value
        // could be replaced.
        const ImportSettings& settings = partners_.importSettings.value();
        QStringList stereoNames;
        for (Category c : settings.stereoCategories())
            stereoNames << categoryName(c);
        partners_.events.organizeStarted(
            {.colorStyle = enumName(settings.colorStyle),
             .hasTemplateRouting = !partners_.sessionData.value().trackRoutings.empty(),
             .namingStyle = enumName(settings.namingStyle),
             .stereoCategories = stereoNames,
             .stereoEnabled = settings.anyMonoToStereo()});
    }

    // Each step works on the project as it stands when the step starts; a project dropped
    // meanwhile (a new flow started while the run goes on without its dialog) ends the run.
    const auto project = [this]() -> std::optional<Project> {
        // A copy, since the notifier may replace its project while a stage is suspended.
        if (const Project* current = partners_.project.project())
            return *current;
        print(QStringLiteral("[Organize] project is gone, stopping"));
        abortRemaining();
        return std::nullopt;
    };
    // Refilled before each stage. When it comes back empty the remaining steps are already
    // aborted, so the caller only has to return.
    std::optional<Project> now;

    // Asked before anything else touches the session, as every later stage needs Pro Tools to
    // answer.
    if (!co_await partners_.proTools.healthCheck(settings_.healthRounds)) {
        fail(applyingMovements, QStringLiteral("Pro Tools not responding"));
        abortRemaining();
        focusApp();
        co_return;
    }

    // Read here for the import only. matchTemplate asks again when its turn comes, so a toggle
    // changed in between counts there.
    const bool withTemplate = settings_.importTemplateTracks();
    const std::optional<QString> templatePath = partners_.templatePath.value();
    // The template's tracks are imported before the matching stage, which routes clips to them by
    // name. The answer of the import is not looked at.
    if (withTemplate && templatePath && !templatePath->isEmpty())
        (void)co_await partners_.proTools.importTemplateSessionAtTop(templatePath->toStdString());

    if (!(now = project()))
        co_return;
    // False means that the replay threw. A replay that carried out only some movements marks its
    // step failed but answers true, and the later stages go on.
    if (!co_await replayMovements(*now)) {
        abortRemaining();
        focusApp();
        co_return;
    }

    // Copied once and handed to all the later stages, so that they agree on which tracks form
    // pairs even if the settings change meanwhile.
    const std::set<Category> stereo = partners_.importSettings.value().stereoCategories();
    print(QStringLiteral("[Organize] stereoCategories=") + joined(stereo));
    if (!(now = project()))
        co_return;
    {
        QStringList names;
        for (const Track& t : now->tracks())
            names << t.name();
        print(QStringLiteral("[Organize] tracks: [") + names.join(QStringLiteral(", ")) +
              QLatin1Char(']'));
    }
    // Without a stereo category no track has a partner role, so both the combining and the
    // reordering after it are left out.
    if (!stereo.empty()) {
        if (!(now = project()))
            co_return;
        co_await combineStereo(*now, stereo);
    }
    if (!(now = project()))
        co_return;
    co_await matchTemplate(*now, stereo);
    if (!(now = project()))
        co_return;
    co_await colorTracks(*now, stereo);
    if (!(now = project()))
        co_return;
    co_await applyNames(*now);
    focusApp();
}

QCoro::Task<bool> OrganizeRun::replayMovements(Project project) {
    // A snapshot: the outcome names movements by their index in this very list, so the same list
    // must go to the replay and to settleReplay, even if the project's log changes in between.
    const QList<ClipMovement> movements = partners_.project.clipMovements();
    // Holds what the try block caught, to be turned into a step error afterwards instead of
    // leaving the coroutine. The other stages do the same.
    std::exception_ptr failure;
    ClipMovementOutcome outcome;
    try {
        ApplyMovementOptions options;
        options.onStep = [this](std::string_view title, bool done) {
            // A string view need not end in a null character, so its length is passed along.
            const qsizetype at = steps_.indexOf(QString::fromUtf8(title.data(), title.size()));
            if (done)
                steps_.setCompleted(at);
            else
                steps_.setProcessing(at);
        };
        outcome = co_await partners_.proTools.applyClipMovements(movements, project, false,
                                                                 std::move(options));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(applyingMovements, text(errorText(failure)));
        co_return false;
    }
    if (const auto error = settleReplay(partners_.project, movements, outcome))
        fail(applyingMovements, *error);
    else
        setCompleted(applyingMovements);
    co_return true;
}

std::optional<QString> OrganizeRun::settleReplay(ProjectNotifier& project,
                                                 const QList<ClipMovement>& movements,
                                                 const ClipMovementOutcome& outcome) {
    QList<ClipMovement> replayed;
    for (std::size_t index : outcome.replayed)
        if (index < static_cast<std::size_t>(movements.size()))
            replayed << movements[static_cast<qsizetype>(index)];
    // Only what the replay carried out leaves the log; the rest waits for another run.
    project.clearMovements(replayed);
    // With 5 movements and replayed indexes 0, 1 and 3, the log loses those three, left is 2 and
    // the text begins "2 of 5 movement(s)". An empty log leaves 0 and no error.
    const qsizetype left = movements.size() - replayed.size();
    if (left <= 0)
        return std::nullopt;
    return QStringLiteral("%1 of %2 movement(s) could not be replayed; they stay recorded for "
                          "the next run")
        .arg(left)
        .arg(movements.size());
}

QCoro::Task<void> OrganizeRun::combineStereo(Project project, std::set<Category> stereo) {
    setProcessing(combiningStereo);
    std::exception_ptr failure;
    try {
        (void)co_await partners_.proTools.combineStereoTracks(project, stereo);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed merge does not end the stage: the pause and the reordering below follow either way.
    if (failure)
        fail(combiningStereo, text(errorText(failure)));
    else
        setCompleted(combiningStereo);
    co_await pause(500ms);

    // Cleared so that a merge failure, already shown on the step, is not printed a second time as
    // a reorder failure.
    failure = nullptr;
    try {
        (void)co_await partners_.proTools.reorderTracksInProTools(orderList(project, stereo));
    } catch (...) {
        failure = std::current_exception();
    }
    // Only printed: the stereo step has been settled by the merge, and a wrong track order does
    // not change that.
    if (failure)
        print(QStringLiteral("[Reorder] post-merge reorder failed: ") + text(errorText(failure)));
}

QCoro::Task<void> OrganizeRun::matchTemplate(Project project, std::set<Category> stereo) {
    if (!settings_.importTemplateTracks()) {
        print(QStringLiteral("[Organize] Matching template skipped \u2014 toggle off"));
        // Switched off counts as completed, so the step list still comes to its end.
        setCompleted(matchingTemplate);
        co_return;
    }
    setProcessing(matchingTemplate);
    std::exception_ptr failure;
    try {
        // Built inside the try, so an exception while the map is put together fails this step as
        // one from Pro Tools would.
        auto routing = routingMap(project, stereo, partners_.sessionData.value().trackRoutings,
                                  partners_.importSettings.value().categorySettings);
        // With nothing to route Pro Tools is not asked, and the step still completes.
        if (!routing.empty())
            co_await partners_.proTools.applyTemplateMatching(std::move(routing));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        fail(matchingTemplate, text(errorText(failure)));
    else
        setCompleted(matchingTemplate);
}

QCoro::Task<void> OrganizeRun::colorTracks(Project project, std::set<Category> stereo) {
    setProcessing(coloringTracks);
    // No merged names are passed, so a stereo pair is coloured under its base: "Amb_L" and "Amb_R"
    // as "Amb".
    const auto colors =
        colorMap(project, stereo, partners_.importSettings.value().categorySettings);
    std::exception_ptr failure;
    try {
        co_await colorTracksInGroups(
            partners_.proTools, colors,
            [this](std::chrono::milliseconds wait) { return pause(wait); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        fail(coloringTracks, text(errorText(failure)));
    else
        setCompleted(coloringTracks);
}

QCoro::Task<void> OrganizeRun::colorTracksInGroups(
    PstlService& pt, std::vector<std::pair<std::string, ProToolsColor>> colors,
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause) {
    bool warmedUp = false;
    try {
        if (!colors.empty()) {
            const std::string name = colors.front().first;
            // The first track's own colour, which its group gives it again below, so it does not
            // matter whether the palette takes this one.
            const ProToolsColor color = colors.front().second;
            co_await pt.selectAllClipsOnTrack(name);
            std::vector<std::string> one(1, name);
            co_await pt.selectTracks(std::move(one));
            co_await pt.ui().colorTrackProTools(color.row, color.column);
            co_await pause(500ms);
            co_await pt.ui().closeColorPaletteProTools();
            // Set only once the palette has closed. A failure at any point above, or an empty
            // colour list, therefore leads to the extra attempt to close it.
            warmedUp = true;
        }
    } catch (...) {
        // The warm-up only helps the groups below; its failure is theirs to show.
    }
    if (!warmedUp) {
        try {
            co_await pt.ui().closeColorPaletteProTools();
        } catch (...) {
            // The palette is closed again after the groups.
        }
    }
    // One palette choice serves a whole group: 30 tracks in 4 colours need 4 choices, not 30.
    for (const ColorGroup& group : colorGroups(colors)) {
        // Protects the front() below; colorGroups itself puts a name into each group it makes.
        if (group.names.empty())
            continue;
        co_await pt.selectAllClipsOnTrack(group.names.front());
        co_await pt.selectTracks(group.names);
        co_await pt.ui().colorTrackProTools(group.color.row, group.color.column);
    }
    // Not caught here, unlike the closing before the groups: a failure reaches colorTracks and
    // fails the step.
    co_await pt.ui().closeColorPaletteProTools();
}

QCoro::Task<void> OrganizeRun::applyNames(Project project) {
    setProcessing(applyingNames);
    const NamingStyle style = partners_.importSettings.value().namingStyle;
    std::exception_ptr failure;
    QStringList failures;
    // Pro Tools name before -> name after. Filled as each rename succeeds and handed to the
    // project even if the loop ends in an exception, so that renames already made are not lost.
    QMap<QString, QString> renamed;
    try {
        // Only tracks in the session are renamed: stereo combining replaced its left and
        // right tracks, and asking for them would only fail.
        std::set<std::string> inSession;
        for (const ProToolsTrack& t : co_await partners_.proTools.getProToolsTracks(false))
            inSession.insert(t.name);
        const QList<Track> tracks = project.tracks();
        for (const Track& track : tracks) {
            // The style is applied to the project's name for the track, while the session is
            // searched by its Pro Tools name. A track that already carries the styled name is
            // skipped, so a repeated run does not rename it again.
            const QString styled = applyNamingStyle(style, track.name());
            const std::string current = track.proToolsName().toStdString();
            if (styled == track.proToolsName() || !inSession.contains(current))
                continue;
            std::exception_ptr renameFailure;
            bool done = false;
            try {
                // There are two ways to fail: an exception, reported with its text, and a plain
                // false, reported as "refused".
                done = co_await partners_.proTools.renameTracks(current, styled.toStdString());
            } catch (...) {
                renameFailure = std::current_exception();
            }
            // One refusal does not keep the other tracks from their names.
            if (renameFailure)
                failures << QStringLiteral("%1 (%2)").arg(track.proToolsName(),
                                                          text(errorText(renameFailure)));
            else if (!done)
                failures << QStringLiteral("%1 (refused)").arg(track.proToolsName());
            else
                renamed.insert(track.proToolsName(), styled);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The project names its tracks as the session now does, so a later run finds them.
    partners_.project.reconcileTrackNames(renamed);
    // An exception that stopped the loop takes precedence over the list of single refusals, since
    // the step can show one error.
    if (failure)
        fail(applyingNames, text(errorText(failure)));
    else if (!failures.isEmpty())
        fail(applyingNames, QStringLiteral("Could not rename %1 track(s): %2")
                                .arg(failures.size())
                                .arg(failures.join(QStringLiteral(", "))));
    else
        setCompleted(applyingNames);
}

std::vector<std::string> OrganizeRun::orderList(const Project& project,
                                                const std::set<Category>& stereo,
                                                const MergedPairs& merged) {
    // Tracks "Amb_L", "Amb_R", "Vox" of a stereo category give {"Amb", "Vox"}. With merged holding
    // "Amb" -> "Amb.1" the first entry becomes "Amb.1".
    const Pairing pairing(project, stereo);
    std::vector<std::string> order;
    for (const Track& t : project.tracks()) {
        if (t.mediaType() == MediaType::video)
            continue;
        const Pairing::Role role = pairing.roleOf(t);
        // The left track stands for the pair. None is lost by this, as a track is right only when
        // its left partner exists.
        if (role == Pairing::Role::right)
            continue;
        const std::string name =
            (role == Pairing::Role::left ? Pairing::mergedNameOf(t, merged) : t.name())
                .toStdString();
        // The first occurrence fixes the place; a later track of the same name adds nothing.
        if (std::ranges::find(order, name) == order.end())
            order.push_back(name);
    }
    return order;
}

std::vector<std::pair<std::string, std::string>>
OrganizeRun::routingMap(const Project& project, const std::set<Category>& stereo,
                        const TrackRoutings& routings, const CategorySettings& categories) {
    const Pairing pairing(project, stereo);
    std::vector<std::pair<std::string, std::string>> map;
    for (const Track& t : project.tracks()) {
        const Pairing::Role role = pairing.roleOf(t);
        if (role == Pairing::Role::right)
            continue;
        // A pair is looked up by its base, so routings for combined tracks must be stored under
        // "Amb", not "Amb_L". Its fallback target comes from the left track's category and clips
        // alone.
        const QString key = role == Pairing::Role::left ? Pairing::baseOf(t) : t.proToolsName();
        std::optional<QString> target;
        // An entry found here is final even when it is empty: the fallback is not tried, and the
        // check below drops the track.
        if (const QString* routed = routings.find(key))
            target = *routed;
        else
            target =
                categories.templateTrackOfTrackClips(t.category(), clipSubcategories(project, t));
        if (!target || target->isEmpty())
            continue;
        // Two tracks with one key give one entry, at the first track's place but with the second
        // one's target.
        setOrdered(map, key.toStdString(), target->toStdString());
    }
    return map;
}

std::vector<std::pair<std::string, ProToolsColor>>
OrganizeRun::colorMap(const Project& project, const std::set<Category>& stereo,
                      const CategorySettings& categories, const MergedPairs& merged) {
    const Pairing pairing(project, stereo);
    std::vector<std::pair<std::string, ProToolsColor>> map;
    for (const Track& t : project.tracks()) {
        const Pairing::Role role = pairing.roleOf(t);
        if (role == Pairing::Role::right)
            continue;
        const QString key =
            role == Pairing::Role::left ? Pairing::mergedNameOf(t, merged) : t.name();
        // A pair takes the colour of its left track's category and clips. If a key comes up twice,
        // the later colour wins in the earlier place.
        setOrdered(
            map, key.toStdString(),
            categories.proToolsColorOfTrackClips(t.category(), clipSubcategories(project, t)));
    }
    return map;
}

std::vector<OrganizeRun::ColorGroup>
OrganizeRun::colorGroups(const std::vector<std::pair<std::string, ProToolsColor>>& colors) {
    // Groups stand in the order in which their colours first appear: A red, B blue, C red gives
    // red {A, C}, then blue {B}.
    std::vector<ColorGroup> groups;
    for (const auto& [name, color] : colors) {
        auto it = std::ranges::find(groups, color, &ColorGroup::color);
        // insert may move the vector's storage, so the iterator it returns replaces the old one
        // before the name is added.
        if (it == groups.end())
            it = groups.insert(groups.end(), ColorGroup{color, {}});
        it->names.push_back(name);
    }
    return groups;
}

} // namespace mirelo
