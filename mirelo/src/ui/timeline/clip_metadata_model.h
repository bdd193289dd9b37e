// What the clip metadata panel shows of the selected clip placement, worked out from the
// project, the settings and whether the project came from an AAF; and which tracks its clip
// may move to. The panel is rebuilt from this on every change.
#pragma once

#include "core/model/color.h"
#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/state/visualizer_ui_properties.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mirelo {

// A value the panel marks when it is empty: "⚠ missing" where the import needs it, a dim "—"
// where it is only informative.
enum class EmptyMark { missing, dash };

struct MetadataRow {
    QString label;
    QString value; // empty: the mark shows
    EmptyMark whenEmpty = EmptyMark::dash;

    friend bool operator==(const MetadataRow&, const MetadataRow&) = default;
};

inline const QString missingMark = QStringLiteral("⚠ missing");
inline const QString dashMark = QStringLiteral("—");

// The text a row shows: its value, or its mark when the value is empty.
QString shownValue(const MetadataRow& row);

struct ClipMetadataView {
    SelectedClipRef ref;
    std::shared_ptr<Clip> clip;
    Track track;
    Samples durationSamples = 0;
    bool fromAaf = true;
    Color categoryColour;
    // Fields an import needs that the clip lacks (scene and take of a speech clip).
    QStringList missingFields;
    // The "METADATA" section: empty for a project read from Pro Tools.
    QList<MetadataRow> metadata;
    QString trackName;    // "—" when the track has none
    QString categoryText; // "Dialogue · Interview"

    Samples start() const { return ref.timelineStartSamples; }
    Samples end() const { return ref.timelineStartSamples + durationSamples; }
    // The warning above the sections, or none.
    std::optional<QString> warning() const;
};

// The selected placement as the panel shows it: that clip on that track at that start. None
// when the project lacks the clip, the track or the placement.
std::optional<ClipMetadataView> resolveClipMetadata(const Project& project,
                                                    const SelectedClipRef& ref,
                                                    const ImportSettings& settings, bool fromAaf);

// "6 ch" from three channels up, "Stereo" for two (or a track marked stereo), else "Mono".
QString channelsText(const Track& track);
// The fixed label of a category; the custom names of the settings do not apply here.
QString categoryLabel(Category category);
// The category's label, then " · " and the sub-category's label (or its raw id when the
// catalogue lacks it) when the clip has one.
QString clipCategoryText(Category category, const std::optional<QString>& subcategory);

// The display tracks the placement's clip may move to, in display order: audio tracks other
// than its own, empty or of the clip's channel count, with room for it where it stands.
QList<Track> moveCandidates(const Project& project, const ClipMetadataView& view,
                            const ImportSettings& settings);

} // namespace mirelo
