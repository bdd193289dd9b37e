/*
 * Loads the template track list, works out where each row goes and applies the user's choices to
 * the project. A fetch empties `fetched_`, which stands for loading, then fills it from the cache
 * or from a live read. Rows and destinations are derived from the partners' current values on each
 * call, so only the selection's keys are kept between calls. Choices pass through `assignToKeys`
 * to `assign`, which writes the route and may then change a category and sort the project. A live
 * read suspends, so the code after it checks `detached_` before it touches a partner.
 */
#include "ui/session_data/match_template_model.h"

#include "core/operations/sort_project.h"
#include "services/protools/pstl_service.h"
#include "ui/settings/template_track_picker.h"

#include <QStringList>

#include <exception>

namespace mirelo {
namespace {

QString namesOf(const std::vector<TemplateTrack>& tracks) {
    QStringList names;
    for (const TemplateTrack& track : tracks)
        names << track.name;
    return names.join(QStringLiteral(", "));
}

} // namespace

// The reader holds `pstl` by reference, so the service must outlive both the reader and a read it
// has begun.
TemplateTrackReader liveTemplateTracks(PstlService& pstl) {
    return [&pstl]() -> QCoro::Task<std::vector<TemplateTrack>> {
        co_return templateTracksOf(co_await pstl.getProToolsTracks(false));
    };
}

MatchTemplateModel::MatchTemplateModel(MatchTemplatePartners partners, MatchMode mode)
    : partners_(std::move(partners)), mode_(mode) {}

void MatchTemplateModel::changed() const {
    if (shown_ && changed_)
        changed_();
}

// Organise mode returns at once, because its list comes from `templateTracks()` and needs no
// fetch; its stored routes stay. Import mode clears the routes here, so the fetch is told not to
// clear them a second time.
QCoro::Task<> MatchTemplateModel::firstShow() {
    if (mode_ != MatchMode::import)
        co_return;
    if (auto cleared = partners_.sessionData.clearAllTrackRoutings(); !cleared)
        partners_.print(QStringLiteral("[MatchTemplate] routes not cleared: ") + cleared.error());
    co_await fetchTracks(false, false);
}

QCoro::Task<> MatchTemplateModel::refresh() {
    co_await fetchTracks(true, true);
}

QCoro::Task<> MatchTemplateModel::fetchTracks(bool clearRoutings, bool forceRefresh) {
    // The column may close while Pro Tools answers; the model lives until the read ends.
    const std::shared_ptr<MatchTemplateModel> self = shared_from_this();
    // From here until `fetched_` is set again `loading()` is true in import mode, and the redraw
    // shows that before the read suspends.
    fetched_.reset();
    changed();
    if (clearRoutings) {
        if (auto cleared = partners_.sessionData.clearAllTrackRoutings(); !cleared)
            partners_.print(QStringLiteral("[MatchTemplate] routes not cleared: ") +
                            cleared.error());
    }
    if (!forceRefresh) {
        const auto& cached = partners_.templateTracks.value();
        // An empty cached list counts as no cache and leads to a live read.
        if (cached && !cached->empty()) {
            partners_.print(QStringLiteral("[MatchTemplate] using CACHED template tracks (%1): %2")
                                .arg(cached->size())
                                .arg(namesOf(*cached)));
            fetched_ = *cached;
            changed();
            co_return;
        }
        partners_.print(QStringLiteral("[MatchTemplate] cache empty \u2192 LIVE session read"));
    }
    std::vector<TemplateTrack> read;
    // Both the call of the reader and the wait for it stand inside the try, so a standard
    // exception from either ends as an empty list.
    try {
        QCoro::Task<std::vector<TemplateTrack>> reading = partners_.readLive();
        read = co_await std::move(reading);
    } catch (const std::exception& error) {
        if (detached_)
            co_return;
        partners_.print(QStringLiteral("[MatchTemplate] Failed to fetch tracks: ") +
                        QString::fromUtf8(error.what()));
        // An empty list, unlike none, ends the loading state. It is not written to the cache, so a
        // failed read leaves the cached list as it was.
        fetched_ = std::vector<TemplateTrack>{};
        changed();
        co_return;
    }
    if (detached_)
        co_return;
    partners_.print(QStringLiteral("[MatchTemplate] Fetched %1 PT tracks: [%2]")
                        .arg(read.size())
                        .arg(namesOf(read)));
    // The copy is taken before `read` is moved into the cache.
    fetched_ = read;
    if (auto cached = partners_.templateTracks.setTracks(std::move(read)); !cached)
        partners_.print(QStringLiteral("[MatchTemplate] template tracks not cached: ") +
                        cached.error());
    changed();
}

std::optional<std::vector<TemplateTrack>> MatchTemplateModel::templateTracks() const {
    if (mode_ == MatchMode::organize)
        return templateTracksFromSettings(partners_.templateTracks.value(),
                                          partners_.importSettings.value().categorySettings);
    return fetched_;
}

bool MatchTemplateModel::isTemplateFileDerived() const {
    const auto& path = partners_.templatePath.value();
    return path && path->contains(QStringLiteral("/tarvo_templates/"));
}

std::vector<EffectiveTrack> MatchTemplateModel::rows() const {
    return effectiveTracks(partners_.project.project(), partners_.importSettings.value());
}

std::optional<QString> MatchTemplateModel::destinationOf(const EffectiveTrack& row) const {
    return resolveDestination(row, partners_.sessionData.value().trackRoutings, mode_,
                              templateTracks());
}

void MatchTemplateModel::click(const QString& key, RowSelection::Modifiers modifiers) {
    QStringList keys;
    for (const EffectiveTrack& row : rows())
        keys << row.key;
    selection_.click(key, keys, modifiers);
    changed();
}

// With rows A and B selected, a choice in A's menu goes to both, while a choice in C's menu goes
// to C alone and leaves the selection as it is.
void MatchTemplateModel::chooseOnRow(const QString& key, const std::optional<QString>& choice) {
    if (selection_.contains(key) && selection_.size() > 1)
        assignToKeys(selection_.keys(), choice);
    else
        assignToKeys({key}, choice);
}

void MatchTemplateModel::chooseForSelection(const std::optional<QString>& choice) {
    assignToKeys(selection_.keys(), choice);
}

void MatchTemplateModel::assignToKeys(const QStringList& keys,
                                      const std::optional<QString>& choice) {
    for (const QString& key : keys) {
        // Rows are derived again for each key: a category change re-sorts the project.
        const std::vector<EffectiveTrack> current = rows();
        const auto row = std::find_if(current.begin(), current.end(),
                                      [&](const EffectiveTrack& r) { return r.key == key; });
        // A key without a row is skipped: the selection is not pruned when tracks go, and an
        // earlier key's category change can fold a track into its partner's row.
        if (row != current.end())
            assign(row->routingKey, choice);
    }
}

// The route is stored first, and a failure there is only printed: the category change below is
// still tried.
void MatchTemplateModel::assign(const QString& routingKey, const std::optional<QString>& choice) {
    if (auto stored = partners_.sessionData.setTrackRouting(routingKey, choice); !stored)
        partners_.print(QStringLiteral("[MatchTemplate] route not stored: ") + stored.error());
    const CategorySettings& settings = partners_.importSettings.value().categorySettings;
    const auto change =
        categoryChangeForRouting(partners_.project.project(), settings, routingKey, choice);
    if (!change)
        return;
    partners_.project.updateTrackCategory(change->first, change->second);
    // The project is asked for again after the category update, so the sort does not work from a
    // pointer taken before it.
    const Project* project = partners_.project.project();
    if (!project)
        return;
    const auto& manifest = partners_.manifest.value();
    // `blockOf` stays empty unless the manifest preserves the imported AAFs. The function owns a
    // copy of the manifest, so it does not depend on the notifier's value staying unchanged.
    TrackBlockFn blockOf;
    if (manifest && manifest->importMode == MultiAafImportMode::preserved)
        blockOf = [manifest = *manifest](const Track& track) {
            return manifest.entryOfTrack(track);
        };
    partners_.project.update(
        {sortProject(*project, settings.order, settings, blockOf), std::nullopt});
}

} // namespace mirelo
