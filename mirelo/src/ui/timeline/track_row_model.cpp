/*
 * Computes what a row shows and how it answers the pointer, from its arguments alone, without
 * keeping state. For painting, the scroll offset and zoom become a window of samples, the
 * placements are resolved against the project once, and the list builder keeps those meeting the
 * window, marking selection through the shared clip keys. A list may stand while its key stays
 * close to the next one. For input, each gesture yields a command list whose order matters; move
 * and click lists assume the commands of the preceding press have already run.
 */
#include "ui/timeline/track_row_model.h"

#include "core/operations/project_utils.h"
#include "ui/common/track_colors.h"

#include <algorithm>
#include <cmath>

namespace mirelo::track_row {

namespace {
using Kind = RowCommand::Kind;

// Goes through fromRgba because QColor's constructor from a packed value ignores the alpha byte.
QColor qColour(Color colour) {
    return QColor::fromRgba(colour.argb);
}
} // namespace

double overscanSamples(int sampleRate) {
    return double(sampleRate) * 0.5;
}

SampleWindow visibleWindow(double scrollOffset, double pixelsPerSample, double viewportWidth,
                           int sampleRate) {
    // Without a zoom there is nothing to divide by; the default window from -1 to -1 then holds no
    // clip that starts at sample 0 or later.
    if (pixelsPerSample <= 0)
        return {};
    const double overscan = overscanSamples(sampleRate);
    const double left = scrollOffset / pixelsPerSample;
    // Example: at 48000 Hz, zoom 0.01, offset 1000 and width 800, left is 100000 and the overscan
    // 24000, so the window runs from 76000 to 204000.
    return {std::max(0.0, left - overscan), viewportWidth / pixelsPerSample + left + overscan};
}

bool clipInWindow(Samples start, Samples duration, const SampleWindow& window) {
    return !(double(start + duration) < window.start || double(start) > window.end);
}

QString clipKey(const TrackId& trackId, const ClipId& clipId, Samples start) {
    // The start is part of the key so that one clip placed twice on a track can be selected at one
    // place only.
    return trackId.text() + QLatin1Char('|') + clipId.text() + QLatin1Char('|') +
           QString::number(start);
}

QSet<QString> selectedClipKeys(const ClipRefSet& refs) {
    QSet<QString> keys;
    keys.reserve(refs.size());
    for (const SelectedClipRef& ref : refs)
        keys.insert(clipKey(ref.trackId, ref.clipId, ref.timelineStartSamples));
    return keys;
}

bool canReuseClipList(const ClipListKey& last, const ClipListKey& next, double overscan) {
    // At 48000 Hz the overscan is 24000 and the margin 12000: an edge moved by 11999 keeps the
    // list, one moved by 12000 does not. Staying below the overscan means the old list still
    // covers the view. An overscan of 0 never allows reuse, even for equal keys.
    const double margin = overscan * 0.5;
    return last.moveMode == next.moveMode && last.highlight == next.highlight &&
           last.settingsGeneration == next.settingsGeneration &&
           last.selectedKeys == next.selectedKeys &&
           std::abs(next.window.start - last.window.start) < margin &&
           std::abs(next.window.end - last.window.end) < margin;
}

Color rowColor(const Track& track, const ImportSettings& settings) {
    // Tested before the style, so no colour setting changes a video row.
    if (track.mediaType() == MediaType::video)
        return videoTrackColor;
    switch (settings.colorStyle) {
    case ColorStyle::colorPalette:
        return settings.categorySettings.colorOf(track.category());
    case ColorStyle::defaultColoryStyle:
        return defaultStyleTrackColor;
    case ColorStyle::none:
        return noStyleTrackColor;
    }
    return defaultStyleTrackColor;
}

std::vector<ClipSpan> resolveClipSpans(const Track& track, const Project& project) {
    std::vector<ClipSpan> spans;
    spans.reserve(std::size_t(track.clips().size()));
    for (const PlacedClip& placed : track.clips()) {
        std::shared_ptr<const Clip> clip = project.getClip(placed.clipId);
        const Samples duration = clip ? clip->durationSamples() : 0;
        // The duration is read above, before the pointer is moved into the span.
        spans.push_back({placed, duration, std::move(clip)});
    }
    return spans;
}

std::vector<VisibleClip> buildVisibleClips(const VisibleClipInputs& in) {
    const Track& track = in.track;
    const bool video = track.mediaType() == MediaType::video;
    const bool palette = !video && in.settings.colorStyle == ColorStyle::colorPalette;
    const QColor row = qColour(rowColor(track, in.settings));
    std::vector<VisibleClip> built;
    for (const ClipSpan& span : in.spans) {
        const PlacedClip& placed = span.placed;
        const Samples duration = span.duration;
        const Clip* clip = span.clip.get();
        // Skipping here, before the look is filled, spares names and waveforms of clips out of
        // view.
        if (!clipInWindow(placed.timelineStartSamples, duration, in.window))
            continue;
        ClipLook look;
        look.durationSamples = duration;
        look.pixelsPerSample = in.pixelsPerSample;
        look.trackHeight = in.height;
        look.isSelected = in.selectedKeys.contains(
            clipKey(track.id(), placed.clipId, placed.timelineStartSamples));
        if (clip) {
            look.name = clip->clipName();
            look.waveform = clip->customWaveform();
            look.isIncomplete =
                in.highlight && !missingMetadataFields(*clip, track.category()).isEmpty();
        }
        // Only the palette style colours clips one by one, by subcategory; a clip the project
        // lacks asks with no tag. Otherwise the row colour worked out before the loop serves every
        // clip.
        look.color =
            palette ? qColour(in.settings.categorySettings.colorOfClipTag(
                          track.category(), clip ? clip->subcategory() : std::optional<QString>()))
                    : row;
        built.push_back({placed, std::move(look), in.moveMode && !video});
    }
    return built;
}

Samples pxToSample(double x, double pixelsPerSample) {
    return pixelsPerSample > 0 ? Samples(std::llround(x / pixelsPerSample)) : 0;
}

std::optional<PlacedClip> hitTestClip(const Track& track, const Project& project,
                                      double pixelsPerSample, double x) {
    for (const PlacedClip& placed : track.clips()) {
        const Samples duration = project.getDurationSamplesClipById(placed.clipId);
        const double start = double(placed.timelineStartSamples) * pixelsPerSample;
        const double end = double(placed.timelineStartSamples + duration) * pixelsPerSample;
        // Half-open, so where two clips meet the shared pixel belongs to the one that starts
        // there, and a clip of length 0 covers nothing.
        if (start <= x && x < end)
            return placed;
    }
    return std::nullopt;
}

ClipGeometry clipGeometry(Samples durationSamples, double pixelsPerSample, double trackHeight) {
    ClipGeometry geometry;
    geometry.width = std::max(1.0, double(durationSamples) * pixelsPerSample);
    // Row height 60 gives a box of 51 with a header of 16 and a waveform of 35; row height 20
    // gives 12, no header and a waveform of 12.
    geometry.height = std::max(12.0, trackHeight - 9);
    geometry.headerHeight = trackHeight >= 40 ? 16 : 0;
    geometry.waveformHeight = std::max(8.0, geometry.height - geometry.headerHeight);
    return geometry;
}

QPainterPath waveformPath(const QList<double>& peaks, double width, double height) {
    QPainterPath path;
    if (peaks.isEmpty() || width <= 0 || height <= 0)
        return path;
    const qsizetype count = peaks.size();
    const qsizetype n = std::min<qsizetype>(count, qsizetype(std::ceil(width)));
    const double mid = height / 2;
    const double amp = height * 0.45;
    const double step = width / double(n);
    std::vector<double> levels(std::size_t(n), 0.0);
    for (qsizetype i = 0; i < n; ++i) {
        // Picks one peak per point rather than the largest of a group: 10 peaks over a width of 4
        // give 4 points, from peaks 0, 2, 5 and 7. The clamp below keeps a rounding error from
        // reading past the end.
        const auto k = qsizetype(std::floor(double(count) / double(n) * double(i)));
        levels[std::size_t(i)] = peaks.at(std::clamp<qsizetype>(k, 0, count - 1));
    }
    path.moveTo(0, mid);
    for (qsizetype i = 0; i < n; ++i)
        path.lineTo(double(i) * step, mid - levels[std::size_t(i)] * amp);
    path.lineTo(width, mid);
    // Runs back from right to left so that the outline goes round once instead of crossing itself.
    for (qsizetype i = n - 1; i >= 0; --i)
        path.lineTo(double(i) * step, mid + levels[std::size_t(i)] * amp);
    path.closeSubpath();
    return path;
}

QRectF ghostRect(Samples start, Samples duration, double pixelsPerSample, double rowHeight) {
    return {double(start) * pixelsPerSample, 10, std::max(1.0, double(duration) * pixelsPerSample),
            rowHeight - 18};
}

GhostStyle ghostStyle(bool active) {
    return active ? GhostStyle{55, 220, 2} : GhostStyle{20, 110, 1.5};
}

std::vector<RowCommand> pressCommands(const PressGesture& press) {
    // Compares the whole button set, so only the right button alone stops here.
    if (press.buttons == Qt::RightButton)
        return {};
    if (press.buttons == Qt::LeftButton && press.command) {
        if (!press.clipUnderPointer)
            return {};
        return {{Kind::toggleClip, 0, 0, press.clipUnderPointer},
                {Kind::clearSelection},
                {Kind::clearSelectionEnd}};
    }
    // The press leaves several selected clips alone; the click that may follow clears them.
    if (press.multiClipSelection)
        return {};
    // Both ends start at the pressed sample, giving an empty selection that moves then stretch: a
    // press at 4800 and a move to 9600 set 4800 to 9600.
    return {{Kind::closeMenu},
            {Kind::selectTrack},
            {Kind::setSelection, press.sample, press.sample},
            {press.playing ? Kind::seekAndPlay : Kind::seek, press.sample}};
}

std::vector<RowCommand> moveCommands(const MoveGesture& move) {
    if (move.buttons == Qt::NoButton || move.buttons == Qt::RightButton ||
        move.multiClipSelection || !move.hasSelectionStart)
        return {};
    // The ends are not sorted: dragging left from 9600 to 4800 passes 9600 first.
    return {{Kind::setSelection, move.anchor, move.sample}};
}

std::vector<RowCommand> clickCommands(const ClickGesture& click) {
    // The Command-press has already toggled its clip; going on could clear the clip selection it
    // just changed.
    if (click.pressedWithCommand)
        return {};
    if (click.multiClipSelection)
        return {{Kind::closeMenu}, {Kind::clearClipSelection}};
    std::vector<RowCommand> commands{
        {Kind::closeMenu}, {Kind::clearSelectionEnd}, {Kind::clearSelection}};
    // While playing, the press has already sent seekAndPlay, so the click leaves playback running.
    if (!click.playing) {
        commands.push_back({Kind::stop});
        commands.push_back({Kind::seek, click.sample});
    }
    return commands;
}

std::vector<RowCommand> doubleClickCommands(const DoubleClickGesture& click) {
    if (click.pressedWithCommand || !click.clipUnderPress)
        return {};
    const Samples start = click.clipUnderPress->timelineStartSamples;
    std::vector<RowCommand> commands{{Kind::selectTrack},
                                     {Kind::setSelection, start, click.clipEnd},
                                     {Kind::selectClip, 0, 0, click.clipUnderPress}};
    // For a clip from 1000 to 5000, a running player plays just that range; a stopped one only
    // moves to 1000.
    if (click.playing)
        commands.push_back({Kind::playSelection, start, click.clipEnd});
    else
        commands.push_back({Kind::seek, start});
    return commands;
}

} // namespace mirelo::track_row
