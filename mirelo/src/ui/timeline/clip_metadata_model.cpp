/*
 * Turns a selected placement into the values a panel can show without asking the project again.
 * resolveClipMetadata checks that the placement exists, then fills a view with the help of the
 * text functions and the list of missing fields. The rows keep raw values together with the mark
 * to use when empty, and shownValue picks between them only at display time. moveCandidates takes
 * such a view and tests every display track for room at the placement's start.
 */
#include "ui/timeline/clip_metadata_model.h"

#include "core/model/subcategory_catalog.h"
#include "core/operations/clip_group_move.h"
#include "core/operations/project_utils.h"
#include "core/time/sample_conversion_operations.h"

namespace mirelo {

QString shownValue(const MetadataRow& row) {
    if (!row.value.isEmpty())
        return row.value;
    return row.whenEmpty == EmptyMark::missing ? missingMark : dashMark;
}

std::optional<QString> ClipMetadataView::warning() const {
    // missingFields is filled for any project, so the AAF check here is what keeps the warning
    // away from the others.
    if (!fromAaf || missingFields.isEmpty())
        return std::nullopt;
    return QStringLiteral("Incomplete metadata: missing ") +
           missingFields.join(QStringLiteral(", ")) +
           QStringLiteral(". Fix in your AAF or fill values here before organize.");
}

QString channelsText(const Track& track) {
    const int count = track.channelCount();
    if (count >= 3)
        return QString::number(count) + QStringLiteral(" ch");
    // The track's own channel name only matters when the count is below two; a count of 6 has
    // already returned "6 ch".
    if (count == 2 || track.channel() == QStringLiteral("stereo"))
        return QStringLiteral("Stereo");
    return QStringLiteral("Mono");
}

QString categoryLabel(Category category) {
    // There is no default case, so a compiler can point out a new category without a label. A
    // value outside these cases gives an empty string.
    switch (category) {
    case Category::video:
        return QStringLiteral("Video");
    case Category::others:
        return QStringLiteral("Others");
    case Category::unknown:
        return QStringLiteral("Unknown");
    case Category::sfx:
        return QStringLiteral("SFX");
    case Category::music:
        return QStringLiteral("Music");
    case Category::speech:
        return QStringLiteral("Dialogue");
    }
    return {};
}

QString clipCategoryText(Category category, const std::optional<QString>& subcategory) {
    QString text = categoryLabel(category);
    if (!subcategory || subcategory->isEmpty())
        return text;
    // An unknown id is shown as it is. A known entry with an empty label adds nothing, so no
    // separator is left dangling after the category.
    const SubCategory* entry = subcategoryById(*subcategory);
    const QString label = entry ? entry->tagLabel : *subcategory;
    if (!label.isEmpty())
        text += QStringLiteral(" · ") + label;
    return text;
}

std::optional<ClipMetadataView> resolveClipMetadata(const Project& project,
                                                    const SelectedClipRef& ref,
                                                    const ImportSettings& settings, bool fromAaf) {
    const auto clip = project.getClip(ref.clipId);
    if (!clip)
        return std::nullopt;
    // The selected placement itself: the same clip may lie on other tracks too.
    const auto track = std::ranges::find(project.tracks(), ref.trackId, &Track::id);
    // Track, clip and start must all match, so a reference to a place the clip has since left
    // resolves to nothing.
    if (track == project.tracks().end() ||
        std::ranges::none_of(track->clips(), [&](const PlacedClip& placed) {
            return placed.clipId == ref.clipId &&
                   placed.timelineStartSamples == ref.timelineStartSamples;
        }))
        return std::nullopt;

    // The view holds its own Track and a share in the clip, so it keeps no reference into the
    // project's track list. Designated initialisers have to follow the order in which the struct
    // declares its fields.
    ClipMetadataView view{.ref = ref,
                          .clip = clip,
                          .track = *track,
                          .durationSamples = project.getDurationSamplesClipById(ref.clipId),
                          .fromAaf = fromAaf,
                          .categoryColour = settings.categorySettings.colorOf(track->category()),
                          .missingFields = missingMetadataFields(*clip, track->category()),
                          .metadata = {},
                          .trackName = track->name().isEmpty() ? dashMark : track->name(),
                          .categoryText = clipCategoryText(track->category(), clip->subcategory())};
    if (fromAaf) {
        // A clip without a source in point leaves this empty, and its row then shows the missing
        // mark.
        const QString sourceTimecode =
            clip->sourceInSamples()
                ? samplesToTimecode(*clip->sourceInSamples(), project.sampleRate(), project.fps())
                      .format()
                : QString();
        // Scene, take and source timecode are flagged as missing when empty; the others get the
        // dim dash. channelsText always returns some text, so the mark of its row never shows.
        view.metadata = {
            {QStringLiteral("SCENE"), clip->scene().value_or(QString()), EmptyMark::missing},
            {QStringLiteral("TAKE"), clip->take().value_or(QString()), EmptyMark::missing},
            {QStringLiteral("CHANNELS"), channelsText(*track), EmptyMark::dash},
            {QStringLiteral("SOURCE TC"), sourceTimecode, EmptyMark::missing},
            {QStringLiteral("ORIGINATOR"), clip->originator().value_or(QString()), EmptyMark::dash},
            {QStringLiteral("ORIGINAL AAF"), project.name(), EmptyMark::dash},
            {QStringLiteral("ORIGINAL TRACK NAME"), track->proToolsName(), EmptyMark::dash},
        };
    }
    return view;
}

QList<Track> moveCandidates(const Project& project, const ClipMetadataView& view,
                            const ImportSettings& settings) {
    // The clip is passed as a group of one, at its present start, because a move to another track
    // does not shift it in time.
    const QList<GroupMoveClip> moving{{.fromTrackId = view.track.id(),
                                       .startSamples = view.start(),
                                       .durationSamples = view.durationSamples,
                                       .channelCount = view.clip->channelCount()}};
    QList<Track> candidates;
    for (const Track& track : stereoDisplayTracks(project.tracks(), settings.stereoCategories())) {
        if (track.mediaType() == MediaType::video)
            continue;
        // A clip at 2000 that lasts 500 samples occupies 2000 to 2500. The ranges are rebuilt for
        // each track from the project's durations, since a placement stores only its start.
        QList<OccupiedRange> occupied;
        for (const PlacedClip& placed : track.clips()) {
            occupied.append({.end = placed.timelineStartSamples +
                                    project.getDurationSamplesClipById(placed.clipId),
                             .start = placed.timelineStartSamples});
        }
        // The own track is refused there: its clip would not move.
        if (trackFitsClipGroup(moving, occupied, track.channelCount(), track.clips().isEmpty(),
                               track.id()))
            candidates.append(track);
    }
    return candidates;
}

} // namespace mirelo
