/*
 * Turns a project and its loosely typed metadata into label and value rows, and paints two buttons
 * with hover animation. Metadata is looked up by key, and a missing or null value either falls
 * back on the project's own or leaves its row out. SourceInfoButton::setProject joins the two
 * halves: it sets the shortened name and gives the card a builder that holds a copy of the
 * project, so a changed project shows only after another setProject. In both buttons the enter and
 * leave handlers only set a target, and paintEvent blends its colours from the progress reached.
 */
#include "ui/timeline/source_info.h"

#include "ui/common/look.h"

#include <QPainter>

#include <cmath>

namespace mirelo {

namespace {

constexpr int nameLength = 14;
constexpr int buttonHeight = 28;
// The paddings, the icon side and the gap are used by both sizeHint and paintEvent of the source
// button, so a change here moves the two together.
constexpr int paddingX = 10;
constexpr int iconSide = 14;
constexpr int iconGap = 6;
constexpr int hoverMs = 150;
constexpr int popupGap = 4;
constexpr int popupWidth = 280;
const QString infoIcon = QStringLiteral("assets/tile_icons/info.svg");
const QString wandIcon = QStringLiteral("assets/tile_icons/magic-wand.svg");

// A missing key, or a value that is not a map, gives an empty map. Nested groups can therefore be
// read in a chain without checks: every lookup in an absent group simply finds nothing.
QVariantMap group(const QVariantMap& map, const char* key) {
    return map.value(QLatin1String(key)).toMap();
}

// The value of `key` in `map`, absent for a missing key and for null.
std::optional<QVariant> valueOf(const QVariantMap& map, const char* key) {
    const auto it = map.find(QLatin1String(key));
    // Zero and false are values like any other here, so they are shown and do not trigger a
    // fallback.
    if (it == map.end() || it->isNull() || !it->isValid())
        return std::nullopt;
    return *it;
}

// The text of a JSON value: numbers as written (a whole double without its fraction), texts
// as they are.
QString jsonText(const QVariant& value) {
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // The bound keeps the conversion to qint64 within range, and the finite test turns away
        // infinity and NaN. So 48000.0 gives "48000", while 29.97 goes on to the line below and
        // gives "29.97".
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 15);
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

QString orFallback(const QVariantMap& map, const char* key, const QString& fallback) {
    const auto value = valueOf(map, key);
    return value ? jsonText(*value) : fallback;
}

QString durationText(const Project& project) {
    const double s =
        project.sampleRate() > 0 ? double(project.durationSamples()) / project.sampleRate() : 0.0;
    // Part seconds are cut off, not rounded. At 48000 Hz, 178800000 samples are 3725 s, which
    // gives 01:02:05. Two digits are a minimum width, so 100 hours show as 100:00:00, and a sample
    // rate of zero gives 00:00:00.
    const auto whole = qint64(std::trunc(s));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The pointing hand over the button, and its taps to `onTap` when there is one.
void tapsTo(QAbstractButton& button, std::function<void()> onTap) {
    // Pointer only, as the other toolbar buttons: a focused button would take Space for itself.
    button.setFocusPolicy(Qt::NoFocus);
    button.setCursor(Qt::PointingHandCursor);
    // The button is also the connection's context, so the connection ends with it. The check is
    // needed because calling an empty std::function throws.
    QObject::connect(&button, &QAbstractButton::clicked, &button, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

} // namespace

QString frameRateText(double fps) {
    // The same bound as in jsonText guards the cast to qint64. An infinite or NaN rate fails the
    // condition and is written by the second branch.
    const QString number = fps == std::trunc(fps) && std::abs(fps) < 1e15
                               ? QString::number(qint64(fps))
                               : QString::number(fps, 'f', 3);
    return number + QStringLiteral(" fps");
}

QString sourceButtonName(const QString& name) {
    // The dots come on top of the limit: "My Long Session 01" becomes "My Long Sessio...", 17
    // characters, while a name of exactly 14 stays whole.
    return name.size() > nameLength ? name.left(nameLength) + QStringLiteral("...") : name;
}

// The rows appear in the order they are added here. Rows with a fallback are always present; those
// added by addPresent or under a condition are left out when there is nothing to show.
QList<InfoRow> sourceInfoRows(const Project& project) {
    const QVariantMap metadata = project.metadata().value_or(QVariantMap());
    const QVariantMap session = group(metadata, "session_info");
    const QVariantMap tiers = group(metadata, "aaf_metadata");
    const QVariantMap tier1 = group(tiers, "tier_1");
    const QVariantMap tier2 = group(tiers, "tier_2");
    const QVariantMap tier3 = group(tiers, "tier_3");
    const QVariantMap summary = group(metadata, "summary");

    QList<InfoRow> rows;
    const auto add = [&rows](const char* label, const QString& value) {
        rows.append({QString::fromUtf8(label), value});
    };
    const auto addPresent = [&](const char* label, const QVariantMap& map, const char* key) {
        if (const auto value = valueOf(map, key))
            add(label, jsonText(*value));
    };
    add("Name", orFallback(session, "name", project.name()));
    add("Sample rate", orFallback(session, "sample_rate", QString::number(project.sampleRate())) +
                           QStringLiteral(" Hz"));
    if (const auto depth = valueOf(session, "bit_depth"))
        add("Bit depth", jsonText(*depth) + QStringLiteral("-bit"));
    // A text that reads as a number counts as one: "29.97" becomes 29.970 fps, whereas "30 drop"
    // fails the conversion and is shown as "30 drop fps". Without a session value the project's
    // own rate is formatted.
    const auto fps = valueOf(session, "timeline_fps");
    // A rate that is not a number is shown as it is written.
    bool isNumber = false;
    const double rate = fps ? fps->toDouble(&isNumber) : project.fps();
    add("Frame rate",
        fps && !isNumber ? jsonText(*fps) + QStringLiteral(" fps") : frameRateText(rate));
    add("Start TC", orFallback(session, "timecode_start", project.timecodeStart()));
    add("Duration", orFallback(session, "duration_timecode", durationText(project)));
    addPresent("Type", tier1, "type");
    addPresent("Media", tier1, "media_status");
    if (const auto software = valueOf(tier2, "source_software")) {
        const auto version = valueOf(tier2, "source_software_version");
        // The space is added even when there is no version, and trimmed() then removes it.
        add("Source",
            (jsonText(*software) + u' ' + (version ? jsonText(*version) : QString())).trimmed());
    }
    addPresent("Format", tier3, "version_format");
    addPresent("Created", tier3, "creation_date");
    add("Audio tracks",
        orFallback(summary, "total_audio_tracks", QString::number(project.tracks().size())));
    add("Clips", orFallback(summary, "total_clips", QString::number(project.clips().size())));
    // Boundary markers are not counted, so a project that has no others gets no row at all.
    qsizetype markers = 0;
    for (const Marker& marker : project.markers())
        markers += marker.isBoundary() ? 0 : 1;
    if (markers > 0)
        add("Markers", QString::number(markers));
    return rows;
}

SourceInfoButton::SourceInfoButton(std::function<void()> onTap, PlaybackClock& clock,
                                   QWidget* parent)
    : QAbstractButton(parent), hover_(*this, hoverMs), card_(*this, popupGap, {}, clock),
      icon_(infoIcon) {
    setFixedHeight(buttonHeight);
    tapsTo(*this, std::move(onTap));
}

void SourceInfoButton::setProject(const Project& project) {
    project_ = project;
    // The text must be set before the tooltip, which compares the full name with it: only a
    // shortened name needs a tooltip. The preferred width depends on the text too, hence the
    // updateGeometry call that makes the layout ask for it again.
    setText(sourceButtonName(project.name()));
    setToolTip(project.name() == text() ? QString() : project.name());
    updateGeometry();
    // Built from the project each time it opens, so it follows the current one.
    card_.setBuild([project](QWidget* window) {
        InfoCardLook look;
        look.border = look::white(0.12);
        look.width = popupWidth;
        look.title = QStringLiteral("Source info");
        look.titleColour = look::primaryText();
        look.titleGap = 8;
        look.labelWidth = 96;
        look.wrapValues = false;
        look.dividers = true;
        look.rowPadding = 5;
        look.labelColour = look::white(0.5);
        look.valueColour = look::white(0.85);
        return buildInfoCard(window, look, sourceInfoRows(project));
    });
}

// Must add up the same parts, with the same fonts and lead text, as paintEvent lays out. With a
// lead of 52 and a name of 90 pixels the width is 10 + 52 + 90 + 6 + 14 + 10 = 182.
QSize SourceInfoButton::sizeHint() const {
    const int lead =
        QFontMetrics(look::font(12, QFont::Bold)).horizontalAdvance(QStringLiteral("Source: "));
    const int name = QFontMetrics(look::font(12)).horizontalAdvance(text());
    return {paddingX + lead + name + iconGap + iconSide + paddingX, buttonHeight};
}

void SourceInfoButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hover_.setTarget(true);
}

void SourceInfoButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hover_.setTarget(false);
}

void SourceInfoButton::paintEvent(QPaintEvent*) {
    const qreal t = hover_.value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::mix(look::white(0.16), QColor::fromRgba(look::accent), t), 1));
    painter.setBrush(look::white(0.04));
    // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the whole border
    // inside the widget and on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QFont lead = look::font(12, QFont::Bold);
    const QString leadText = QStringLiteral("Source: ");
    qreal x = paddingX;
    painter.setFont(lead);
    painter.setPen(look::white(0.8));
    painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, leadText);
    x += QFontMetricsF(lead).horizontalAdvance(leadText);
    const QFont name = look::font(12);
    painter.setFont(name);
    painter.setPen(look::mix(look::white(0.7), look::primaryText(), t));
    // What is left between the lead text and the icon. At a width of 182 with a lead of 52, x is
    // 62 and the room is 90, just the name's width; a narrower button elides the name further.
    const qreal nameRoom = width() - x - iconGap - iconSide - paddingX;
    painter.drawText(QRectF(x, 0, nameRoom, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(name).elidedText(text(), Qt::ElideRight, nameRoom));
    icon_.paint(
        painter,
        QRectF(width() - paddingX - iconSide, (height() - iconSide) / 2.0, iconSide, iconSide),
        look::mix(look::white(0.54), look::primaryText(), t));
}

OriginalToggleButton::OriginalToggleButton(std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), hover_(*this, hoverMs), lit_(*this, hoverMs), icon_(wandIcon) {
    setFixedSize(side, side);
    tapsTo(*this, std::move(onTap));
    showingOriginal_ = true; // so that the first call sets the tooltip
    // Differs from the value set just before, so the call passes its early return. It also starts
    // the lit animation, which jumpTo then brings to its end, so that the button first appears lit
    // instead of fading in.
    setShowingOriginal(false);
    lit_.jumpTo(true);
}

void OriginalToggleButton::setShowingOriginal(bool showingOriginal) {
    if (showingOriginal == showingOriginal_)
        return;
    showingOriginal_ = showingOriginal;
    // The tooltip names the view a tap leads to, not the one showing, so it is the opposite of the
    // new state.
    setToolTip(showingOriginal ? QStringLiteral("Show AI analysis (⇧ ⌘ G)")
                               : QStringLiteral("Show original session (⇧ ⌘ G)"));
    lit_.setTarget(!showingOriginal);
}

void OriginalToggleButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hover_.setTarget(true);
}

void OriginalToggleButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hover_.setTarget(false);
}

void OriginalToggleButton::paintEvent(QPaintEvent*) {
    // The stronger of the two wins: while the analysed project shows, the button stays fully lit
    // whatever the pointer does, and while the original shows, hovering alone lights it.
    const qreal t = std::max(hover_.value(), lit_.value());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::mix(look::white(0.16), look::withOpacity(look::accent, 0.8), t), 1));
    painter.setBrush(look::white(0.04));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    icon_.paint(painter, QRectF(rect()).adjusted(6, 6, -6, -6),
                look::mix(look::white(0.45), QColor::fromRgba(look::accent), t));
}

} // namespace mirelo
